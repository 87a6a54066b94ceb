// viewer/pcx/pcx_header.cpp — the PCX header, its checks and the picture's palette.
#include "viewer/pcx/pcx_header.h"

#include <cstring>

#include "viewer/errors.h"
#include "viewer/picture_input.h"

namespace viewer {

// Reads the fixed header at the start of the picture file, refuses layouts that the decoder cannot
// unpack, and builds the palette for the accepted ones. The header must be read first, because the
// palette's source depends on its depth, planes, version and palette info. Both steps move the
// position of the shared picture handle, so the caller seeks to the scan lines afterwards.
const char* const notPcxMessage = "File is not a PCX picture.";
const char* const pcxKindMessage = "PCX type not supported yet by this program.";
const char* const pcxCorruptMessage = "PCX header corrupt, aborting...";

const uint8_t defaultPcxPalette[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

namespace {

constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kVersionWithoutPalette = 3;
constexpr uint8_t kPaletteMarker = 0x0C;
constexpr uint16_t kPaletteBytes = 768;
constexpr uint16_t kGreyPalette = 2;

// Low byte first: 0x40, 0x01 gives 0x0140, which is 320.
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

bool knownVersion(uint8_t version) {
    return version == 0 || version == 2 || version == 3 || version == 4 || version == 5;
}

// The layouts the viewer reads: 1 bit in 1 to 4 planes, 2, 4 or 8 bits in one plane, and
// 8 bits in three planes (red, green, blue).
bool readableLayout(uint8_t bits, uint8_t planes) {
    // The decoder gives each pixel four bits, one per plane, so a fifth plane would not fit.
    if (bits == 1)
        return planes >= 1 && planes <= 4;
    if (bits == 2 || bits == 4)
        return planes == 1;
    return bits == 8 && (planes == 1 || planes == 3);
}

// The 256 colours after the marker at the end of the file; false when it has none.
bool readTrailingPalette(uint8_t palette[256][3]) {
    const uint32_t size = pictureSize();
    // Keeps the subtraction in the seek below from wrapping on a short file, and the palette from
    // overlapping the header.
    if (size < uint32_t(pcxHeaderBytes) + 1 + kPaletteBytes)
        return false;
    uint8_t bytes[1 + kPaletteBytes] = {};
    seekFile(pictureHandle, size - sizeof bytes);
    const uint16_t saved = shortReadMode;
    // In this mode a short read comes back as a count to compare; the mode is shared, so it is put
    // back before any return.
    shortReadMode = shortReadCount;
    const uint16_t got = readPictureBytes(sizeof bytes, bytes);
    shortReadMode = saved;
    if (got != sizeof bytes || bytes[0] != kPaletteMarker)
        return false;
    std::memcpy(palette, bytes + 1, kPaletteBytes);
    return true;
}

} // namespace

void readPcxHeader(PcxHeader& header) {
    uint8_t bytes[pcxHeaderBytes] = {};
    seekFile(pictureHandle, 0);
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadCount;
    const uint16_t got = readPictureBytes(pcxHeaderBytes, bytes);
    shortReadMode = saved;
    if (got != pcxHeaderBytes || bytes[0] != kManufacturer || !knownVersion(bytes[1]))
        errorExit(notPcxMessage);
    header = PcxHeader{};
    header.version = bytes[1];
    header.encoding = bytes[2];
    header.bitsPerPixel = bytes[3];
    header.xMin = get16(bytes + 4);
    header.yMin = get16(bytes + 6);
    header.xMax = get16(bytes + 8);
    header.yMax = get16(bytes + 10);
    std::memcpy(header.headerPalette, bytes + 16, sizeof header.headerPalette);
    header.planes = bytes[65];
    header.bytesPerLine = get16(bytes + 66);
    header.paletteInfo = get16(bytes + 68);

    // The decoder treats every non-zero encoding as run-length, so values above 1 must stop here.
    if (header.encoding > 1 || !readableLayout(header.bitsPerPixel, header.planes))
        errorExit(pcxKindMessage);
    if (header.xMax < header.xMin || header.yMax < header.yMin)
        errorExit(pcxCorruptMessage);
    // Both edges are inclusive: 0 to 319 is 320 pixels.
    const uint32_t width = uint32_t(header.xMax - header.xMin) + 1;
    // Compares bits per plane, as pictureRow reads a full width from each plane. At 8 bits, 320
    // bytes for 321 pixels fails: 2560 < 2568.
    if (uint32_t(header.bytesPerLine) * 8 < width * header.bitsPerPixel)
        errorExit(pcxCorruptMessage);
}

void readPcxPalette(const PcxHeader& header, uint8_t palette[256][3]) {
    std::memset(palette, 0, 256 * 3);
    // Two colours from the header, or black and white when the header has no palette to
    // use: version 3 says so, and writers that leave the palette empty give one colour twice.
    if (header.bitsPerPixel == 1 && header.planes == 1 &&
        (header.version == kVersionWithoutPalette ||
         std::memcmp(header.headerPalette[0], header.headerPalette[1], 3) == 0)) {
        std::memset(palette[1], 255, 3);
        return;
    }
    if (header.bitsPerPixel == 8 && header.planes == 1) {
        if (readPaletteCopy(&palette[0][0]) || readTrailingPalette(palette))
            return;
        if (header.paletteInfo == kGreyPalette) {
            for (int i = 0; i < 256; ++i)
                palette[i][0] = palette[i][1] = palette[i][2] = uint8_t(i);
            return;
        }
    }
    if (header.version == kVersionWithoutPalette)
        std::memcpy(palette, defaultPcxPalette, sizeof defaultPcxPalette);
    else
        std::memcpy(palette, header.headerPalette, sizeof header.headerPalette);
}

} // namespace viewer
