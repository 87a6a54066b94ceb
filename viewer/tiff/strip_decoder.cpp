// viewer/tiff/strip_decoder.cpp — the strip cursor, the picture's description and row
// assembly.
#include "viewer/tiff/strip_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_description.h"
#include "viewer/picture_input.h"
#include "viewer/picture_rows.h"
#include "viewer/tiff/segment_decoder.h"
#include "viewer/tiff/tiff_directory.h"
#include "viewer/viewer_main.h"
#include "viewer/viewer_settings.h"

namespace viewer {

InputBuffer input{};
RowAssembly rowAssembly{};

namespace {

const char* const kAccessError = "An error occured whilst accessing the Graphic file.";

struct StripCursor {
    uint32_t stripsRead;
    uint32_t offset;    // next byte of the current strip (from the start of the TIFF data)
    uint32_t bytesLeft; // in the current strip
    bool endOfStrips;
    uint32_t offsetArray; // next element of the StripOffsets array in the file
    uint32_t countArray;  // next element of the StripByteCounts array in the file
};
StripCursor cursor{};

uint32_t readElement(uint32_t& arrayPosition, uint16_t elementSize) {
    uint8_t bytes[4] = {};
    seekTiff(arrayPosition, kAccessError);
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadAbort;
    readPictureBytes(elementSize, bytes);
    shortReadMode = saved;
    arrayPosition += elementSize;
    return elementSize == 2 ? tiffGet16(bytes) : tiffGet32(bytes);
}

// Element `index` of a strip field whose values are held in the IFD entry itself.
uint32_t valueInEntry(const StripField& field, uint32_t index) {
    if (field.elementSize == 4)
        return field.value;
    return index == 0 ? (field.value & 0xFFFF) : (field.value >> 16);
}

// Each byte with its bits in reverse order, for strips stored low bit first.
constexpr auto kBitsReversed = [] {
    std::array<uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value)
        for (int bit = 0; bit < 8; ++bit)
            if (value & (1 << bit))
                table[size_t(value)] = uint8_t(table[size_t(value)] | (0x80 >> bit));
    return table;
}();

bool startNextStrip() {
    const StripField& offsets = tiffInfo.stripOffsets;
    const StripField& counts = tiffInfo.stripByteCounts;
    if (cursor.stripsRead >= offsets.count) {
        cursor.endOfStrips = true;
        return false;
    }
    const uint32_t strip = cursor.stripsRead;
    cursor.offset = offsets.inFile ? readElement(cursor.offsetArray, offsets.elementSize)
                                   : valueInEntry(offsets, strip);
    if (counts.value == noStripByteCounts && !counts.inFile)
        cursor.bytesLeft = noStripByteCounts;
    else if (counts.inFile)
        cursor.bytesLeft = readElement(cursor.countArray, counts.elementSize);
    else
        cursor.bytesLeft = valueInEntry(counts, strip);
    ++cursor.stripsRead;
    return true;
}

void startStrips() {
    cursor = StripCursor{};
    cursor.offsetArray = tiffInfo.stripOffsets.value;
    cursor.countArray = tiffInfo.stripByteCounts.value;
    input.bytes = readBuffer;
    input.length = 0;
    input.position = 0;
}

// Hands the assembled row to the row path; decoding ends when it says so.
void deliverRow() {
    rowAssembly.filled = 0;
    if (!putPictureRow(rowAssembly.bytes))
        rowAssembly.finished = true;
}

// The picture as the viewer core sees it: size, samples and the colour map in force.
void describePicture() {
    applyDefaultColourMap();
    picture.width = uint32_t(tiffInfo.lastColumn) + 1;
    picture.height = uint32_t(tiffInfo.lastRow) + 1;
    picture.bitsPerSample = tiffInfo.bitsPerSample;
    picture.samplesPerPixel = tiffInfo.samplesPerPixel;
    picture.colourSpace = ColourRgb;
    std::memcpy(picture.palette, tiffInfo.palette.entries, sizeof picture.palette);
}

} // namespace

namespace {

// readDataChunk into `destination`.
uint16_t readDataChunkTo(uint32_t& offset, uint32_t& bytesLeft, uint8_t* destination) {
    seekTiff(offset, kAccessError);
    const auto want = uint16_t(std::min<uint32_t>(inputChunkBytes, bytesLeft));
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadCount;
    uint16_t got = readPictureBytes(want, destination);
    shortReadMode = saved;
    if (got > want)
        got = want;
    if (got == 0) {
        bytesLeft = 0; // the file ends inside this strip or tile
        return 0;
    }
    offset += got;
    bytesLeft -= got;
    if (tiffInfo.fillOrder == fillOrderLowBitFirst)
        for (uint16_t i = 0; i < got; ++i)
            destination[i] = kBitsReversed[destination[i]];
    return got;
}

} // namespace

uint16_t readDataChunk(uint32_t& offset, uint32_t& bytesLeft) {
    return readDataChunkTo(offset, bytesLeft, readBuffer);
}

namespace {

// Reads the next chunk of the current strip into the input buffer; false when nothing
// could be read (the file ends inside the strip, which then counts as used up).
bool readChunk() {
    const uint16_t got = readDataChunk(cursor.offset, cursor.bytesLeft);
    if (got == 0)
        return false;
    input.length = got;
    return true;
}

} // namespace

bool fillInputBuffer() {
    input.length = 0;
    input.position = 0;
    for (;;) {
        while (cursor.bytesLeft == 0) {
            if (!startNextStrip())
                return false;
        }
        if (readChunk())
            return true;
    }
}

bool stripLengthsKnown() {
    return tiffInfo.stripByteCounts.inFile || tiffInfo.stripByteCounts.value != noStripByteCounts;
}

uint32_t stripCount() {
    return tiffInfo.stripOffsets.count;
}

bool readWholeStrip(std::vector<uint8_t>& bytes, size_t& length) {
    length = 0;
    skipRestOfStrip();
    if (!startNextStrip())
        return false;
    // The chunks go straight into `bytes`, which grows as they come and is never shrunk, so
    // that the strips after the first seldom need it to grow again.
    while (cursor.bytesLeft > 0) {
        if (bytes.size() - length < inputChunkBytes)
            bytes.resize(std::max(2 * bytes.size(), length + inputChunkBytes));
        const uint16_t got =
            readDataChunkTo(cursor.offset, cursor.bytesLeft, bytes.data() + length);
        if (got == 0)
            break;
        length += got;
    }
    return true;
}

StripPosition stripPosition() {
    return {cursor.stripsRead, cursor.offsetArray, cursor.countArray};
}

void returnToStrip(const StripPosition& position) {
    cursor = StripCursor{};
    cursor.stripsRead = position.stripsRead;
    cursor.offsetArray = position.offsetArray;
    cursor.countArray = position.countArray;
    input.length = 0;
    input.position = 0;
}

bool endOfStrips() {
    return cursor.endOfStrips;
}

void skipRestOfStrip() {
    cursor.bytesLeft = 0;
    input.length = 0;
    input.position = 0;
}

bool putExpandedBytes(uint8_t* bytes, uint32_t count) {
    if (rowAssembly.filled > 0) {
        const uint32_t take = std::min(count, rowBytesLeft());
        if (!putDecodedBytesInRows(bytes, take))
            return false;
        bytes += take;
        count -= take;
    }
    for (; count >= rowAssembly.length && !rowAssembly.finished; count -= rowAssembly.length) {
        if (!putPictureRow(bytes))
            rowAssembly.finished = true;
        bytes += rowAssembly.length;
    }
    return putDecodedBytes(bytes, count);
}

bool putDecodedBytesInRows(const uint8_t* bytes, uint32_t count) {
    while (count > 0 && !rowAssembly.finished) {
        const uint32_t take = std::min(count, rowAssembly.length - rowAssembly.filled);
        std::memcpy(rowAssembly.bytes + rowAssembly.filled, bytes, take);
        rowAssembly.filled += take;
        bytes += take;
        count -= take;
        if (rowAssembly.filled == rowAssembly.length)
            deliverRow();
    }
    return !rowAssembly.finished;
}

void discardPartialRow() {
    rowAssembly.filled = 0;
}

void decodePicture() {
    if (usesSegments()) {
        decodeSegmentedPicture();
        return;
    }
    rowAssembly.filled = 0;
    rowAssembly.finished = false;
    describePicture();
    if (!startPictureRows())
        return;
    rowAssembly.length = pictureRowBytes();
    rowAssembly.bytes = static_cast<uint8_t*>(new_row(rowAssembly.length));
    std::memset(rowAssembly.bytes, 0, rowAssembly.length);
    startStrips();
    switch (tiffInfo.compression) {
    case compressionLzw:
        decodeLzw();
        break;
    case compressionPackBits:
        decodePackBits();
        break;
    default:
        decodeUncompressed();
        break;
    }
    // Strips that end early leave the last row as far as it came.
    if (!rowAssembly.finished && decodedRowCount() == tiffInfo.lastRow) {
        std::memset(rowAssembly.bytes + rowAssembly.filled, 0,
                    rowAssembly.length - rowAssembly.filled);
        deliverRow();
    }
    finishPictureRows();
}

} // namespace viewer
