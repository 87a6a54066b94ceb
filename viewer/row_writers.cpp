// viewer/row_writers.cpp — rows into video memory for every display class.
#include "viewer/row_writers.h"

#include <algorithm>

#include "common/vga_io.h"
#include "pc/bios/vesa.h"
#include "pc/hardware/vga.h"
#include "pc/registers.h"
#include "viewer/display_output.h"

namespace viewer {

namespace {

// Bytes of video memory reachable in the modes below 100h, where no window is switched:
// writeScreenBytes drops whatever would land at or beyond this offset.
constexpr uint32_t kBiosWindowBytes = 0x10000;

void selectPlanes(uint8_t mask) {
    kav::setSequencer(pc::sequencer::kMapMask, mask);
}

// Pixels of the row at their displayed columns: pixel i of the result is source column
// sourceColumn(i).
template <typename Put> void forEachDisplayed(uint16_t count, Put put) {
    // The column table is read only while selecting; otherwise displayed and source columns are
    // the same.
    if (!output.selecting) {
        for (uint16_t i = 0; i < count; ++i)
            put(i, i);
        return;
    }
    for (uint16_t i = 0; i < count; ++i)
        put(i, output.columnTable[i]);
}

} // namespace

// Call this once per source row, since a listed row moves nextTableRow on while selecting. A
// negative listedRow means the row has no place on the screen.
bool displayedRow(uint16_t& y) {
    const int32_t row = listedRow();
    if (row < 0)
        return false;
    // Advances before the screen check, so a listed row that falls below the screen still uses up
    // its table entry.
    if (output.selecting)
        ++output.nextTableRow;
    if (uint32_t(row) + output.centreY >= output.screenHeight)
        return false;
    y = uint16_t(row + output.centreY);
    return true;
}

// The subtraction is made only when centreX lies on the screen, as it would wrap otherwise. With
// screenWidth 640, centreX 600 and 100 columns to show, the result is 40.
uint16_t displayedColumns(uint16_t width) {
    const uint16_t available =
        output.centreX < output.screenWidth ? uint16_t(output.screenWidth - output.centreX) : 0;
    const uint16_t columns = output.selecting ? output.columnCount : width;
    return std::min(available, columns);
}

uint16_t sourceColumn(uint16_t displayed) {
    return output.selecting ? output.columnTable[displayed] : displayed;
}

namespace {

// Screen line and displayed pixel count of the current row; false when nothing of it shows.
bool placeRow(uint16_t& y, uint16_t& count) {
    if (!displayedRow(y))
        return false;
    count = displayedColumns(output.rowWidth);
    return count != 0;
}

} // namespace

// In modes from 100h up, the run is cut at window borders. With 65536-byte windows, 1000 bytes at
// offset 65000 become 536 at the end of window 0 and 464 at the start of window 1.
void writeScreenBytes(uint32_t offset, const uint8_t* bytes, uint32_t count) {
    if (output.videoMode < 0x100) {
        if (offset >= kBiosWindowBytes)
            return;
        pc::vga::writeBlock(offset, bytes, std::min<uint32_t>(count, kBiosWindowBytes - offset));
        return;
    }
    while (count > 0) {
        const auto window = int32_t(offset / output.windowBytes);
        // The window is set only when it changes, so currentWindow must match what the card has
        // selected.
        if (window != output.currentWindow) {
            // setWindow is given a position in granules: with 16 granules per window, window 2
            // starts at granule 32.
            pc::vesa::setWindow(output.window, uint16_t(window * output.granulesPerWindow));
            output.currentWindow = window;
        }
        const uint32_t within = offset % output.windowBytes;
        const uint32_t take = std::min(count, output.windowBytes - within);
        pc::vga::writeBlock(within, bytes, take);
        bytes += take;
        offset += take;
        count -= take;
    }
}

void writePlanarRow(const uint8_t* indices) {
    uint16_t y = 0;
    uint16_t count = 0;
    if (!placeRow(y, count))
        return;
    const uint16_t shift = output.centreX & 7;
    // Counts the partly used bytes at both ends. For centreX 13 and 10 pixels, shift is 5 and (5 +
    // 10 + 7) / 8 gives 2 bytes.
    const uint32_t planeBytes = (uint32_t(shift) + count + 7) / 8;
    uint8_t* planes[4];
    // The four planes lie one after another in planeBuffer, which must hold 4 * planeBytes. They
    // are cleared because the pixels are OR-ed in, so the unused bits of the end bytes are written
    // as 0.
    for (int p = 0; p < 4; ++p) {
        planes[p] = output.planeBuffer + p * planeBytes;
        std::fill(planes[p], planes[p] + planeBytes, uint8_t(0));
    }
    forEachDisplayed(count, [&](uint16_t i, uint16_t column) {
        const uint8_t index = indices[column];
        const uint32_t bit = uint32_t(shift) + i;
        // The leftmost pixel of a byte is its highest bit.
        const auto mask = uint8_t(0x80 >> (bit & 7));
        for (int p = 0; p < 4; ++p)
            if (index & (1 << p))
                planes[p][bit >> 3] |= mask;
    });
    const uint32_t offset = uint32_t(y) * output.bytesPerLine + output.centreX / 8;
    for (int p = 0; p < 4; ++p) {
        selectPlanes(uint8_t(1 << p));
        writeScreenBytes(offset, planes[p], planeBytes);
    }
    // Leaves all four planes enabled again for whatever writes next.
    selectPlanes(0x0F);
}

void writeUnchainedRow(const uint8_t* indices) {
    uint16_t y = 0;
    uint16_t count = 0;
    if (!placeRow(y, count))
        return;
    const uint32_t lineStart = uint32_t(y) * output.bytesPerLine;
    // Plane p holds the pixels whose screen column is p modulo 4.
    uint8_t* gathered = output.planeBuffer;
    for (uint16_t p = 0; p < 4; ++p) {
        // First displayed pixel that falls in plane p. With centreX 6 and p 0 it is (0 - 2 + 4) %
        // 4 = 2, which is screen column 8; adding 4 before the remainder keeps it from going
        // negative.
        uint16_t first = uint16_t((p - output.centreX % 4 + 4) % 4);
        // A row of fewer than four pixels leaves some planes without any.
        if (first >= count)
            continue;
        uint16_t n = 0;
        for (uint16_t i = first; i < count; i = uint16_t(i + 4))
            gathered[n++] = indices[sourceColumn(i)];
        selectPlanes(uint8_t(1 << p));
        // Pixels four columns apart are neighbouring bytes in a plane, so one block write serves
        // the plane, starting at screen column / 4.
        writeScreenBytes(lineStart + (uint32_t(output.centreX) + first) / 4, gathered, n);
    }
    selectPlanes(0x0F);
}

void writeBankedRow(const uint8_t* indices) {
    uint16_t y = 0;
    uint16_t count = 0;
    if (!placeRow(y, count))
        return;
    // Without selection the caller's row is written directly; only selected columns need gathering
    // in planeBuffer.
    const uint8_t* bytes = indices;
    if (output.selecting) {
        forEachDisplayed(
            count, [&](uint16_t i, uint16_t column) { output.planeBuffer[i] = indices[column]; });
        bytes = output.planeBuffer;
    }
    writeScreenBytes(uint32_t(y) * output.bytesPerLine + output.centreX, bytes, count);
}

void writeDirectRow(const uint8_t* blueGreenRed) {
    uint16_t y = 0;
    uint16_t count = 0;
    if (!placeRow(y, count))
        return;
    uint8_t* pixels = output.planeBuffer;
    if (output.bytesPerPixel == 3) {
        forEachDisplayed(count, [&](uint16_t i, uint16_t column) {
            const uint8_t* source = blueGreenRed + 3 * uint32_t(column);
            pixels[3 * i] = source[0];
            pixels[3 * i + 1] = source[1];
            pixels[3 * i + 2] = source[2];
        });
    } else {
        const OutputState& o = output;
        forEachDisplayed(count, [&](uint16_t i, uint16_t column) {
            const uint8_t* source = blueGreenRed + 3 * uint32_t(column);
            // Each component keeps its top bits, so the field sizes must not exceed 8. With a
            // 5-bit red field at position 11, red 255 becomes 31 << 11 = F800h.
            const uint32_t value = (uint32_t(source[2] >> (8 - o.redSize)) << o.redPosition) |
                                   (uint32_t(source[1] >> (8 - o.greenSize)) << o.greenPosition) |
                                   (uint32_t(source[0] >> (8 - o.blueSize)) << o.bluePosition);
            // Low byte first, the order in which the 16-bit pixel lies in video memory.
            pixels[2 * i] = uint8_t(value);
            pixels[2 * i + 1] = uint8_t(value >> 8);
        });
    }
    // bytesPerLine is already in bytes, while centreX and count are in pixels and need scaling.
    writeScreenBytes(uint32_t(y) * output.bytesPerLine +
                         uint32_t(output.centreX) * output.bytesPerPixel,
                     pixels, uint32_t(count) * output.bytesPerPixel);
}

} // namespace viewer
