// viewer/thumbnail_output.cpp — collecting the thumbnail during a thumbnail run.
#include "viewer/thumbnail_output.h"

#include <algorithm>
#include <cstring>

#include "common/file_replacement.h"
#include "common/thumbnail_format.h"
#include "common/vga_io.h"
#include "pc/hardware/vga.h"
#include "pc/machine.h"
#include "pc/registers.h"
#include "viewer/display_output.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_description.h"
#include "viewer/picture_rows.h"
#include "viewer/row_writers.h"
#include "viewer/viewer_settings.h"

namespace viewer {

namespace {

constexpr uint16_t kBufferBytes = 7500;
constexpr uint16_t kStoredRowLimit = thumbnail::largestSide;
constexpr uint16_t kProgressLength = 226;
constexpr uint16_t kProgressLeft = 206;
constexpr uint16_t kProgressTop = 238;
constexpr uint16_t kProgressBottom = 251;
constexpr uint8_t kProgressColour = 4;

uint8_t* buffer = nullptr; // header, then one byte a pixel
uint16_t storedWidth = 0;
uint16_t storedRows = 0;
bool rowsArrived = false;
uint16_t progress = 0;

// Fills x0..x1, y0..y1 of the 640 x 480 planar screen with one colour through set/reset,
// leaving every other pixel and the VGA registers as they were.
void fillPlanarRectangle(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t colour) {
    const pc::VideoState& vga = pc::machine().vga;
    using kav::setGraphics, kav::setSequencer, pc::sequencer::kMapMask;
    using pc::graphics::kBitMask, pc::graphics::kDataRotate, pc::graphics::kEnableSetReset,
        pc::graphics::kGraphicsMode, pc::graphics::kSetReset;
    const uint8_t graphicsIndexes[] = {kSetReset, kEnableSetReset, kDataRotate, kGraphicsMode,
                                       kBitMask};
    uint8_t savedGraphics[5];
    for (int i = 0; i < 5; ++i)
        savedGraphics[i] = vga.graphics[graphicsIndexes[i]];
    const uint8_t savedMapMask = vga.sequencer[kMapMask];
    setSequencer(kMapMask, 0x0F);
    setGraphics(kSetReset, colour);
    setGraphics(kEnableSetReset, 0x0F);
    setGraphics(kDataRotate, 0);
    setGraphics(kGraphicsMode, 0);
    for (uint16_t y = y0; y <= y1; ++y) {
        for (uint16_t byte = x0 / 8; byte <= x1 / 8; ++byte) {
            uint8_t mask = 0xFF;
            if (byte == x0 / 8)
                mask &= uint8_t(0xFF >> (x0 & 7));
            if (byte == x1 / 8)
                mask &= uint8_t(0xFF << (7 - (x1 & 7)));
            setGraphics(kBitMask, mask);
            const uint32_t offset = uint32_t(y) * 80 + byte;
            pc::vga::read(offset); // loads the latches, which keep the unmasked pixels
            pc::vga::write(offset, 0xFF);
        }
    }
    for (int i = 0; i < 5; ++i)
        setGraphics(graphicsIndexes[i], savedGraphics[i]);
    setSequencer(kMapMask, savedMapMask);
}

void advanceProgress() {
    const uint32_t rows = picture.height;
    const uint32_t per = std::max<uint32_t>(1, rows / kProgressLength);
    const auto p = uint16_t(std::min<uint32_t>(kProgressLength, (output.sourceRow + 1) / per));
    if (p == progress)
        return;
    progress = p;
    if (201 + p >= kProgressLeft)
        fillPlanarRectangle(kProgressLeft, kProgressTop, uint16_t(201 + p), kProgressBottom,
                            kProgressColour);
}

// Ends the run on a failed step of writing the file; the old thumbnail stays as it was.
[[noreturn]] void thumbnailFileFailure(kav::FileReplacement& file, const char* message,
                                       uint16_t error) {
    kav::abandonReplacement(file);
    messageNumber = error;
    errorExit(message);
}

void collectThumbnailRow(const uint8_t* indices) {
    rowsArrived = true;
    advanceProgress();
    uint16_t y = 0;
    if (!displayedRow(y) || storedRows >= kStoredRowLimit)
        return;
    const uint16_t count =
        std::min<uint16_t>(displayedColumns(output.rowWidth), thumbnail::largestSide);
    if (storedRows == 0)
        storedWidth = count;
    uint8_t* to = buffer + thumbnail::headerBytes + uint32_t(storedRows) * storedWidth;
    const bool oneBit = picture.bitsPerSample == 1;
    for (uint16_t i = 0; i < storedWidth; ++i) {
        const uint8_t index = i < count ? indices[sourceColumn(i)] : 0;
        to[i] = oneBit ? (picture.palette[index][0] != 0 ? 15 : 0) : uint8_t(index & 15);
    }
    ++storedRows;
    thumbnail::writeHeader(buffer, storedWidth, storedRows);
}

} // namespace

void thumbnailSize(uint16_t lastColumn, uint16_t lastRow, uint16_t& width, uint16_t& height) {
    uint32_t sx = lastColumn;
    uint32_t sy = lastRow;
    if (sx <= 85 && sy <= 85) {
        width = uint16_t(sx);
        height = uint16_t(sy);
        return;
    }
    while (!(sx < 86 && sy < 87)) {
        uint32_t a = std::max(sx, sy);
        uint32_t k = 0;
        while (a > 87) {
            a /= 2;
            ++k;
        }
        // A side of 86 or 87 needs no halving but must still shrink, or this never ends.
        k = std::max<uint32_t>(k, 1);
        sx /= 2 * k + 1;
        sy /= 2 * k + 1;
    }
    const uint32_t add = 87 - std::max(sx, sy);
    sx += add;
    sy += add;
    sx -= 1;
    sy -= 1;
    while (sx < 86 && sy < 87) {
        ++sx;
        ++sy;
    }
    width = uint16_t(sx);
    height = uint16_t(sy);
}

std::string thumbnailFileName(const char* pictureName) {
    std::string name = pictureName;
    const size_t length = name.size();
    const char first = length >= 3 ? name[length - 3] : 0;
    // The thumbnail extension of the picture's; any other extension follows its first
    // letter as the TIFF viewer's file kinds do.
    const char* extension =
        length >= 3 ? thumbnail::thumbnailExtension(name.c_str() + length - 3) : nullptr;
    if (extension == nullptr)
        extension = first == 't' ? "tft" : first == 's' ? "set" : "est";
    if (length >= 3)
        name.replace(length - 3, 3, extension);
    else
        name += std::string(".") + extension;
    return name;
}

void startThumbnail() {
    output.screenWidth = 640;
    output.screenHeight = 480;
    output.bytesPerLine = 640;
    settings.aspect = 1;
    writeRow = collectThumbnailRow;
    storedWidth = 0;
    storedRows = 0;
    rowsArrived = false;
    progress = 0;
    const auto lastColumn = uint16_t(pictureLastColumn());
    const auto lastRow = uint16_t(pictureLastRow());
    if (lastColumn > 85 || lastRow > 85) {
        uint16_t sx = 0;
        uint16_t sy = 0;
        thumbnailSize(lastColumn, lastRow, sx, sy);
        sx = std::min<uint16_t>(sx, thumbnail::largestSide);
        sy = std::min<uint16_t>(sy, thumbnail::largestSide);
        computeSteps(uint16_t(640 - sx), uint16_t(480 - sy));
    }
    buildSelectionTables();
    buffer = static_cast<uint8_t*>(new_small(kBufferBytes));
    std::memset(buffer, 0, kBufferBytes);
    thumbnail::writeHeader(buffer, 0, 0);
}

// The file is written only once the whole picture was read, beside the old thumbnail,
// and takes its place when complete: a picture that fails or ends half-way, Esc, or a
// full disk leave the old thumbnail as it was.
void finishThumbnail() {
    if (rowsArrived && pictureComplete()) {
        uint8_t* pixels = buffer + thumbnail::headerBytes;
        // Packing in place: byte i of the packed data only reads pixels 2i and 2i + 1.
        thumbnail::packPixels(pixels, storedWidth, storedRows, pixels);
        const uint32_t bytes = thumbnail::fileBytes(storedWidth, storedRows);
        const std::string name = thumbnailFileName(settings.fileName);
        kav::FileReplacement file{};
        if (uint16_t error = kav::beginReplacement(name.c_str(), file))
            thumbnailFileFailure(file, "Can't Open file Error Code %", error);
        if (uint16_t error = kav::writeReplacement(file, buffer, uint16_t(bytes)))
            thumbnailFileFailure(file, "Can't write to file Error Code %", error);
        if (uint16_t error = kav::finishReplacement(file))
            thumbnailFileFailure(file, "Can't close file Error Code %", error);
        rowsArrived = false;
    }
    release_all();
}

} // namespace viewer
