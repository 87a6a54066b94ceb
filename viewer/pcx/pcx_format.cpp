// viewer/pcx/pcx_format.cpp — the PCX picture's description and its scan lines.
#include "viewer/pcx/pcx_format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/pcx/pcx_header.h"
#include "viewer/picture_description.h"
#include "viewer/picture_input.h"
#include "viewer/picture_rows.h"
#include "viewer/picture_stream.h"
#include "viewer/thumbnail_output.h"

namespace viewer {

namespace {

constexpr uint8_t kRunMark = 0xC0;   // the two high bits set: a run of the next byte
constexpr uint8_t kRunLength = 0x3F; // the run's count

PcxHeader header{};
uint8_t* scanLine = nullptr; // every plane of one scan line, bytesPerLine each
uint32_t scanLineBytes = 0;
uint8_t* row = nullptr; // the row in the picture's layout, when it differs from the planes
// A run that the previous scan line did not finish: it goes on in the next one.
uint8_t runValue = 0;
uint32_t runLeft = 0;

// Each byte of a 1-bit plane as its eight pixels, four bits each, the first pixel in the
// high four bits: bit k of a pixel's index comes from plane k.
constexpr auto kBitsAsNibbles = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t value = 0; value < 256; ++value)
        for (uint32_t bit = 0; bit < 8; ++bit)
            if (value & (0x80u >> bit))
                table[value] |= 1u << (28 - 4 * bit);
    return table;
}();

// `count` bytes of `value` at `to`: runs are short (63 at most), so a plain loop for the
// shortest saves the call.
void fillRun(uint8_t* to, uint8_t value, uint32_t count) {
    if (count <= 8) {
        for (uint32_t i = 0; i < count; ++i)
            to[i] = value;
    } else
        std::memset(to, value, count);
}

// The next scan line; false when the file ends before it is complete. The codes are read
// straight from the input buffer while a whole code (a run takes two bytes) is in it, the
// buffer's place kept in registers; a code split by the buffer's end goes byte by byte.
bool readScanLine() {
    if (header.encoding == 0)
        return readStreamBytes(scanLine, scanLineBytes) == scanLineBytes;
    uint8_t* const line = scanLine;
    const uint32_t size = scanLineBytes;
    uint32_t filled = 0;
    if (runLeft > 0) { // a run that the previous scan line did not finish
        const uint32_t take = std::min(runLeft, size);
        fillRun(line, runValue, take);
        filled = take;
        runLeft -= take;
    }
    while (filled < size) {
        const uint8_t* const bytes = pictureStream.bytes;
        const uint32_t length = pictureStream.length;
        uint32_t position = pictureStream.position;
        while (filled < size && position + 1 < length) {
            const uint8_t byte = bytes[position];
            if ((byte & kRunMark) != kRunMark) {
                line[filled++] = byte;
                ++position;
                continue;
            }
            const uint32_t count = byte & kRunLength;
            const uint8_t value = bytes[position + 1];
            position += 2;
            const uint32_t take = std::min(count, size - filled);
            fillRun(line + filled, value, take);
            filled += take;
            if (take < count) {
                runLeft = count - take;
                runValue = value;
            }
        }
        pictureStream.position = uint16_t(position);
        if (filled == size)
            break;
        // The buffer's last byte, or none: one code through the byte reader.
        uint8_t byte = 0;
        if (!nextPictureByte(byte))
            return false;
        if ((byte & kRunMark) != kRunMark) {
            line[filled++] = byte;
            continue;
        }
        uint8_t value = 0;
        if (!nextPictureByte(value))
            return false;
        const uint32_t count = byte & kRunLength;
        const uint32_t take = std::min(count, size - filled);
        fillRun(line + filled, value, take);
        filled += take;
        if (take < count) {
            runLeft = count - take;
            runValue = value;
        }
    }
    return true;
}

// The scan line in the picture's packed layout.
uint8_t* pictureRow() {
    const uint32_t width = picture.width;
    const uint32_t planeBytes = header.bytesPerLine;
    if (header.planes == 1)
        return scanLine;
    if (header.bitsPerPixel == 8) { // red, green and blue planes
        interleavePlanes(scanLine, scanLine + planeBytes, scanLine + 2 * planeBytes, row, width);
        return row;
    }
    const uint32_t bytes = (width + 7) / 8; // 1-bit planes into 4-bit indices
    for (uint32_t b = 0; b < bytes; ++b) {
        uint32_t nibbles = 0;
        for (uint32_t plane = 0; plane < header.planes; ++plane)
            nibbles |= kBitsAsNibbles[scanLine[plane * planeBytes + b]] << plane;
        uint8_t* to = row + 4 * b;
        for (int k = 0; k < 4; ++k)
            to[k] = uint8_t(nibbles >> (24 - 8 * k));
    }
    return row;
}

void describePicture() {
    picture = PictureDescription{};
    picture.width = uint32_t(header.xMax - header.xMin) + 1;
    picture.height = uint32_t(header.yMax - header.yMin) + 1;
    const bool colourPlanes = header.bitsPerPixel == 8; // red, green and blue
    picture.samplesPerPixel = colourPlanes ? header.planes : 1;
    picture.bitsPerSample = colourPlanes || header.planes == 1 ? header.bitsPerPixel : 4;
    picture.colourSpace = ColourRgb;
    readPcxPalette(header, picture.palette);
}

void decodePcx(FileKind) {
    readPcxHeader(header);
    describePicture();
    if (!startPictureRows())
        return;
    scanLineBytes = uint32_t(header.bytesPerLine) * header.planes;
    // Scan lines and rows of more than one chunk (three planes of more than 21,813 pixels)
    // take one larger block each.
    scanLine = static_cast<uint8_t*>(new_large_medium(scanLineBytes));
    if (header.planes != 1) // 1-bit planes combine 8 pixels at a time into 4 bytes
        row = static_cast<uint8_t*>(
            new_large_medium(std::max<uint32_t>(pictureRowBytes(), 4 * ((picture.width + 7) / 8))));
    runLeft = 0;
    seekFile(pictureHandle, pcxHeaderBytes);
    startPictureStream();
    for (uint32_t y = 0; y < picture.height; ++y)
        if (!readScanLine() || !putPictureRow(pictureRow()))
            break;
    finishPictureRows();
}

} // namespace

const PictureFormat pcxFormat = {'p', {"PCX", "PCC"}, decodePcx, finishThumbnail};

} // namespace viewer
