// viewer/tiff/strip_decoder.cpp — the strip cursor, row assembly, the row hand-off and the
// decoder start of each bit depth.
#include "viewer/tiff/strip_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc/bios.h"
#include "viewer/colour_convert.h"
#include "viewer/display_output.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_input.h"
#include "viewer/quantize_one_pass.h"
#include "viewer/quantize_two_pass.h"
#include "viewer/quantizer.h"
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

using RowHandler = void (*)(uint8_t* row);

// Row assembly.
uint8_t* sampleRow = nullptr; // 1 and 4-bit rows unpacked to one byte a pixel
uint32_t rowsDelivered = 0;
bool aborted = false;
RowHandler rowHandler = nullptr;
ColorMap expansionMap{}; // the palette used to expand indices to colours
bool quantizing = false;
// Columns of each row that anything looks at: the whole row for a quantizer or a
// thumbnail, else up to the last column the screen shows.
uint32_t usedColumns = 0;

uint32_t readElement(uint32_t& arrayPosition, uint16_t elementSize) {
    uint8_t bytes[4] = {};
    seekTiff(arrayPosition, kAccessError);
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadAbort;
    readPictureBytes(elementSize, bytes);
    shortReadMode = saved;
    arrayPosition += elementSize;
    if (elementSize == 2)
        return uint32_t(bytes[0] | (bytes[1] << 8));
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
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

// Each byte of a 1-bit row as its eight pixels, one byte each, highest bit first.
constexpr auto kBitsAsBytes = [] {
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (int value = 0; value < 256; ++value)
        for (int bit = 0; bit < 8; ++bit)
            table[size_t(value)][size_t(bit)] = uint8_t((value >> (7 - bit)) & 1);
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
    input.bytes = inputBuffer;
    input.length = 0;
    input.position = 0;
}

// Unpacks the assembled row into one byte per pixel, or turns RGB into blue, green, red.
uint8_t* unpackRow() {
    const uint32_t width = usedColumns;
    switch (tiffInfo.bitsPerSample) {
    case 1: {
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8)
            std::memcpy(sampleRow + x, kBitsAsBytes[rowAssembly.bytes[x >> 3]].data(), 8);
        for (; x < width; ++x)
            sampleRow[x] = (rowAssembly.bytes[x >> 3] >> (7 - (x & 7))) & 1;
        return sampleRow;
    }
    case 4:
        for (uint32_t x = 0; x < width; ++x)
            sampleRow[x] =
                (x & 1) ? (rowAssembly.bytes[x >> 1] & 15) : (rowAssembly.bytes[x >> 1] >> 4);
        return sampleRow;
    default:
        if (tiffInfo.samplesPerPixel == 3)
            for (uint32_t x = 0; x < 3 * width; x += 3)
                std::swap(rowAssembly.bytes[x], rowAssembly.bytes[x + 2]);
        return rowAssembly.bytes;
    }
}

void pollEscape() {
    uint16_t key = 0;
    if (!pc::bios::peekKey(key))
        return;
    key = pc::bios::readKey();
    if ((key >> 8) == 1 || (key & 0xFF) == 27) {
        aborted = true;
        rowAssembly.finished = true;
    }
}

void deliverRow() {
    // A row that goes straight to the screen and lands nowhere on it is only counted.
    if (!quantizing && settings.thumbnailRun == 0 && !rowWillShow())
        skipRow();
    else
        rowHandler(unpackRow());
    rowAssembly.filled = 0;
    ++rowsDelivered;
    if (rowsDelivered > tiffInfo.lastRow)
        rowAssembly.finished = true;
    else
        pollEscape();
}

// Row hand-offs.
void handIndices(uint8_t* row) {
    showRow(row);
}

void expandToColours(const uint8_t* indices, uint8_t* blueGreenRed) {
    const uint32_t width = usedColumns;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* colour = expansionMap.entries[indices[x]];
        blueGreenRed[3 * x] = colour[2];
        blueGreenRed[3 * x + 1] = colour[1];
        blueGreenRed[3 * x + 2] = colour[0];
    }
}

void handPaletteColours(uint8_t* row) {
    expandToColours(row, output.rowBuffer);
    showRow(output.rowBuffer);
}

void handRgb(uint8_t* row) {
    showRow(row);
}

void handRgbAsGrey(uint8_t* row) {
    const uint32_t width = usedColumns;
    for (uint32_t x = 0; x < 3 * width; x += 3) {
        const auto grey = uint8_t((row[x] + row[x + 1] + row[x + 2]) / 4);
        row[x] = row[x + 1] = row[x + 2] = grey;
    }
    showRow(row);
}

uint8_t* colourRow = nullptr; // palette pictures on their way to a quantizer

void quantizePaletteColours(uint8_t* row) {
    expandToColours(row, colourRow);
    quantizeRow(colourRow);
}

void quantizeRgb(uint8_t* row) {
    quantizeRow(row);
}

void greyExpansionMap(uint16_t entries) {
    for (uint16_t i = 0; i < entries; ++i) {
        uint8_t* colour = expansionMap.entries[i];
        colour[0] = colour[1] = colour[2] = greyOf(colour[0], colour[1], colour[2]);
    }
}

// The quantized colour path: grey or colour output through the one-pass or two-pass
// quantizer.
void startQuantizedPath() {
    const bool grey = settings.greyscale != 0;
    settings.outColourSpace = grey ? ColourGreyscale : ColourRgb;
    settings.quantizeColours = 1;
    if (grey)
        settings.twoPassQuantize = 0;
    startOutput();
    output.greyQuantized = grey;
    if (settings.twoPassQuantize == 0) {
        selectOnePass();
        buildRangeLimitTable();
        selectColourConverter();
        converterStart();
    } else {
        selectTwoPass();
        selectColourConverter();
        converterStart();
        buildRangeLimitTable();
    }
    if (grey)
        settings.inColourSpace = ColourGreyscale;
    startQuantizer(uint16_t(tiffInfo.lastColumn + 1), uint16_t(tiffInfo.lastRow + 1));
    quantizing = true;
}

// Decoder start: colour path, palette and output start for the picture's bit depth.
bool startDecoder() {
    const uint16_t bits = tiffInfo.bitsPerSample;
    const uint16_t samples = tiffInfo.samplesPerPixel;
    const uint32_t width = uint32_t(tiffInfo.lastColumn) + 1;
    const bool rgb = bits == 8 && samples == 3;
    if (bits != 1 && bits != 4 && !(bits == 8 && (samples == 1 || samples == 3)))
        return false;

    applyDefaultColourMap();
    expansionMap = tiffInfo.palette;
    const uint16_t entries = bits == 8 ? 256 : 16;
    const uint16_t displayClass = settings.displayClass;

    if (bits == 1)
        settings.greyscale = 0; // 1-bit pictures keep their two colours
    if (rgb || (bits == 8 && displayClass == DisplaySixteen)) {
        if (!rgb) {
            if (3 * width > 0xFFFF)
                errorExit("Image too wide for this implementation");
            colourRow = static_cast<uint8_t*>(new_small(uint16_t(3 * width)));
            rowHandler = quantizePaletteColours;
        } else {
            rowHandler = quantizeRgb;
        }
        if (displayClass != DisplayDirect) {
            startQuantizedPath();
            return true;
        }
        settings.outColourSpace = ColourRgb;
        startOutput();
        rowHandler = settings.greyscale != 0 ? handRgbAsGrey : handRgb;
        return true;
    }

    settings.outColourSpace = settings.greyscale != 0 ? ColourGreyscale : ColourRgb;
    startOutput();
    if (displayClass == DisplayDirect) {
        if (settings.greyscale != 0)
            greyExpansionMap(entries);
        rowHandler = handPaletteColours;
    } else {
        loadPicturePalette(entries, tiffInfo.palette.entries);
        rowHandler = handIndices;
    }
    return true;
}

void allocateRows() {
    const uint32_t width = uint32_t(tiffInfo.lastColumn) + 1;
    switch (tiffInfo.bitsPerSample) {
    case 1:
        rowAssembly.length = (width + 7) / 8;
        break;
    case 4:
        rowAssembly.length = (width + 1) / 2;
        break;
    default:
        rowAssembly.length = width * tiffInfo.samplesPerPixel;
        break;
    }
    if (rowAssembly.length > 0xFFFF || width > 0xFFFF)
        errorExit("Image too wide for this implementation");
    rowAssembly.bytes = static_cast<uint8_t*>(new_small(uint16_t(rowAssembly.length)));
    std::memset(rowAssembly.bytes, 0, rowAssembly.length);
    sampleRow = rowAssembly.bytes;
    if (tiffInfo.bitsPerSample != 8)
        sampleRow = static_cast<uint8_t*>(new_small(uint16_t(width)));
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
        seekTiff(cursor.offset, kAccessError);
        const auto want = uint16_t(std::min<uint32_t>(inputChunkBytes, cursor.bytesLeft));
        const uint16_t saved = shortReadMode;
        shortReadMode = shortReadCount;
        uint16_t got = readPictureBytes(want, inputBuffer);
        shortReadMode = saved;
        if (got > want)
            got = want;
        if (got == 0) {
            cursor.bytesLeft = 0; // the file ends inside this strip
            continue;
        }
        cursor.offset += got;
        cursor.bytesLeft -= got;
        input.length = got;
        if (tiffInfo.fillOrder == fillOrderLowBitFirst)
            for (uint16_t i = 0; i < got; ++i)
                inputBuffer[i] = kBitsReversed[inputBuffer[i]];
        return true;
    }
}

bool endOfStrips() {
    return cursor.endOfStrips;
}

void skipRestOfStrip() {
    cursor.bytesLeft = 0;
    input.length = 0;
    input.position = 0;
}

uint32_t packedRowBytes() {
    return rowAssembly.length;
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

uint32_t decodedRowCount() {
    return rowsDelivered;
}

bool decodingAborted() {
    return aborted;
}

void decodePicture() {
    rowsDelivered = 0;
    rowAssembly.filled = 0;
    rowAssembly.finished = false;
    aborted = false;
    quantizing = false;
    colourRow = nullptr;
    if (!startDecoder())
        return;
    allocateRows();
    usedColumns = uint32_t(tiffInfo.lastColumn) + 1;
    if (!quantizing && settings.thumbnailRun == 0)
        usedColumns = std::min<uint32_t>(usedColumns, columnsShown());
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
    if (!rowAssembly.finished && rowsDelivered == tiffInfo.lastRow) {
        std::memset(rowAssembly.bytes + rowAssembly.filled, 0,
                    rowAssembly.length - rowAssembly.filled);
        deliverRow();
    }
    if (quantizing)
        finishQuantizer(aborted);
    // A thumbnail run keeps its buffer until the file is written.
    if (settings.thumbnailRun == 0)
        release_all();
}

} // namespace viewer
