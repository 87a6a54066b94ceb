// pc/hardware/video_modes.cpp — register values of the standard BIOS video modes, the
// default DAC tables, and the table of the VESA modes.
#include "pc/hardware/video_modes.h"

#include <cstring>
#include <iterator>

namespace pc::video {

namespace {

// Copies constant register images of the BIOS modes into the caller's VideoState, computes the
// default DAC tables, and answers size questions about the VESA modes from a second table.
// Registers and DAC entries are loaded by separate calls that write different fields, so neither
// relies on the other having run. The VESA functions change no video state: they look an entry up
// and derive the line size or geometry from it. Unknown modes are reported through the return
// value.
struct ModeRegisters {
    uint8_t mode;
    uint8_t miscOutput;
    uint8_t sequencer[5];
    uint8_t crtc[25];
    uint8_t graphics[9];
    // The 16 palette registers come first, then five more; KAV_PALETTE_64 fills exactly those 16.
    uint8_t attribute[21];
};

// Palette registers of every 16-colour mode: the 16 colours in the 64-colour space (brown at
// 14h, the bright colours at 38h-3Fh). The 200-line modes 0Dh and 0Eh use this space too,
// with the 64-colour DAC table, because the programs load them with two-bits-per-component
// register values (rgbRGB) and expect every one of the 64 colours to show.
#define KAV_PALETTE_64                                                                             \
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F

// Rows are found by their mode byte, so their order is free. A list that is too short would
// compile and be padded with zeros, so keep 5, 25, 9 and 21 values per row.
constexpr ModeRegisters kModes[] = {
    {0x00,
     0x67,
     {0x03, 0x08, 0x03, 0x00, 0x02},
     {0x2D, 0x27, 0x28, 0x90, 0x2B, 0xA0, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x0F, 0xFF},
     {KAV_PALETTE_64, 0x0C, 0x00, 0x0F, 0x08, 0x00}},
    {0x03,
     0x67,
     {0x03, 0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x0F, 0xFF},
     {KAV_PALETTE_64, 0x0C, 0x00, 0x0F, 0x08, 0x00}},
    {0x0D,
     0x63,
     {0x03, 0x09, 0x0F, 0x00, 0x06},
     {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {KAV_PALETTE_64, 0x01, 0x00, 0x0F, 0x00, 0x00}},
    {0x0E,
     0x63,
     {0x03, 0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {KAV_PALETTE_64, 0x01, 0x00, 0x0F, 0x00, 0x00}},
    {0x10,
     0xA3,
     {0x03, 0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x40, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x83, 0x85, 0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {KAV_PALETTE_64, 0x01, 0x00, 0x0F, 0x00, 0x00}},
    {0x12,
     0xE3,
     {0x03, 0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {KAV_PALETTE_64, 0x01, 0x00, 0x0F, 0x00, 0x00}},
    {0x13,
     0x63,
     {0x03, 0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
      0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}},
};

#undef KAV_PALETTE_64

// Nothing is clamped here: callers keep the components within the DAC's 6 bits, 0 to 63, and the
// index within 0 to 255.
void setDac(VideoState& state, int index, int red, int green, int blue) {
    state.dac[index][0] = uint8_t(red);
    state.dac[index][1] = uint8_t(green);
    state.dac[index][2] = uint8_t(blue);
}

// Entry i of the 64-colour space: bits 2, 1, 0 give two thirds of red, green, blue;
// bits 5, 4, 3 one third.
void load64Colours(VideoState& state) {
    // For example, entry 14h has bits 4 and 2 set: red 42, green 21, blue 0, which is brown.
    for (int i = 0; i < 64; ++i)
        setDac(state, i, ((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21,
               ((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21, (i & 1) * 42 + ((i >> 3) & 1) * 21);
}

// Colour c of the 16 colours (bit 3 intensity) into DAC entry `index`; colour 6 is brown.
void set16Colour(VideoState& state, int index, int c) {
    // Intensity adds 21 to all three components, so colour 14 is 63, 63, 21. Colour 6 would come
    // out as dark yellow (42, 42, 0); halving its green makes it brown.
    int intensity = (c & 8) ? 21 : 0;
    int green = c == 6 ? 21 : ((c >> 1) & 1) * 42 + intensity;
    setDac(state, index, ((c >> 2) & 1) * 42 + intensity, green, (c & 1) * 42 + intensity);
}

// Entries 0-15 are the 16 colours, 16-31 the greys, 32-247 the colour wheel, and 248-255 black.
void load256Colours(VideoState& state) {
    for (int c = 0; c < 16; ++c)
        set16Colour(state, c, c);
    constexpr int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i)
        setDac(state, 16 + i, greys[i], greys[i], greys[i]);
    // 24 hues from blue through magenta, red, yellow, green and cyan, at three
    // intensities (brightest component) and three saturations (dimmest component).
    constexpr int brightest[3] = {63, 28, 16};
    // One row per intensity, one column per saturation. A higher floor gives a paler colour: the
    // last column of the first row runs only from 45 to 63.
    constexpr int dimmest[3][3] = {{0, 31, 45}, {0, 14, 20}, {0, 8, 11}};
    int index = 32;
    for (int level = 0; level < 3; ++level) {
        for (int saturation = 0; saturation < 3; ++saturation) {
            int high = brightest[level], low = dimmest[level][saturation];
            // Quarter steps from low to high; the + 2 rounds to nearest. From 0 to 63 the steps 0
            // to 4 give 0, 16, 32, 47 and 63.
            auto ramp = [&](int step) { return low + ((high - low) * step + 2) / 4; };
            for (int hue = 0; hue < 24; ++hue) {
                // Each segment moves one component and holds the other two. Falling ramps use 4 -
                // step, so they start at full height and leave their end point to the next
                // segment, which avoids repeating a corner. Hue 5 is segment 1, step 1: 63, 0, 47
                // at the first level and saturation.
                int segment = hue / 4, step = hue % 4;
                int r, g, b;
                switch (segment) {
                case 0:
                    r = ramp(step), g = low, b = high;
                    break; // blue to magenta
                case 1:
                    r = high, g = low, b = ramp(4 - step);
                    break; // magenta to red
                case 2:
                    r = high, g = ramp(step), b = low;
                    break; // red to yellow
                case 3:
                    r = ramp(4 - step), g = high, b = low;
                    break; // yellow to green
                case 4:
                    r = low, g = high, b = ramp(step);
                    break; // green to cyan
                default:
                    r = low, g = ramp(4 - step), b = high;
                    break; // cyan to blue
                }
                // The loop nesting fixes the layout: the index is 32 + 72 * level + 24 *
                // saturation + hue.
                setDac(state, index++, r, g, b);
            }
        }
    }
    // The wheel has 3 * 3 * 24 = 216 entries, so index is 248 here.
    for (; index < 256; ++index)
        setDac(state, index, 0, 0, 0);
}

} // namespace

// Nothing is written before a row matches, so an unlisted mode leaves the state untouched.
bool loadModeRegisters(VideoState& state, uint8_t mode) {
    for (const ModeRegisters& r : kModes) {
        if (r.mode != mode)
            continue;
        state.miscOutput = r.miscOutput;
        // Clearing each whole array first keeps values of the previous mode out of registers
        // beyond the table's row, which the ports can still read.
        std::memset(state.sequencer, 0, sizeof state.sequencer);
        std::memcpy(state.sequencer, r.sequencer, sizeof r.sequencer);
        std::memset(state.crtc, 0, sizeof state.crtc);
        std::memcpy(state.crtc, r.crtc, sizeof r.crtc);
        std::memset(state.graphics, 0, sizeof state.graphics);
        std::memcpy(state.graphics, r.graphics, sizeof r.graphics);
        std::memset(state.attribute, 0, sizeof state.attribute);
        std::memcpy(state.attribute, r.attribute, sizeof r.attribute);
        state.attributeIndex = 0x20; // palette address source: the screen is on
        // The next write to 3C0h is taken as an index, even if the program had stopped between
        // index and data.
        state.attributeFlipFlop = 0;
        state.dacPelMask = 0xFF;
        return true;
    }
    return false;
}

void loadDefaultDac(VideoState& state, uint8_t mode) {
    // The 64-colour table fills only entries 0 to 63; without this the rest would keep the
    // previous mode's colours.
    std::memset(state.dac, 0, sizeof state.dac);
    if (mode == 0x13)
        load256Colours(state);
    else
        load64Colours(state);
}

} // namespace pc::video

namespace pc::vesa {

namespace {

constexpr ModeEntry kModeTable[] = {
    {0x100, 640, 400, 8},    {0x101, 640, 480, 8},    {0x102, 800, 600, 4},
    {0x103, 800, 600, 8},    {0x104, 1024, 768, 4},   {0x105, 1024, 768, 8},
    {0x106, 1280, 1024, 4},  {0x107, 1280, 1024, 8},  {0x108, 80, 60, 0},
    {0x109, 132, 25, 0},     {0x10A, 132, 43, 0},     {0x10B, 132, 50, 0},
    {0x10C, 132, 60, 0},     {0x10D, 320, 200, 15},   {0x10E, 320, 200, 16},
    {0x10F, 320, 200, 24},   {0x110, 640, 480, 15},   {0x111, 640, 480, 16},
    {0x112, 640, 480, 24},   {0x113, 800, 600, 15},   {0x114, 800, 600, 16},
    {0x115, 800, 600, 24},   {0x116, 1024, 768, 15},  {0x117, 1024, 768, 16},
    {0x118, 1024, 768, 24},  {0x119, 1280, 1024, 15}, {0x11A, 1280, 1024, 16},
    {0x11B, 1280, 1024, 24},
};
// 11Bh - 100h + 1 = 28 rows. Only the first number and the count are checked, so keep the numbers
// between them consecutive by hand.
static_assert(kModeTable[0].mode == kFirstMode &&
              std::size(kModeTable) == size_t(kLastMode - kFirstMode + 1));

} // namespace

// The pointer refers to the constant table, so it stays valid and must not be freed. The match is
// exact: flag bits have to be masked off by the caller.
const ModeEntry* modeEntry(uint16_t mode) {
    for (const ModeEntry& entry : kModeTable)
        if (entry.mode == mode)
            return &entry;
    return nullptr;
}

uint32_t lineBytes(const ModeEntry& entry) {
    switch (entry.bitsPerPixel) {
    case 0:
        return entry.width * 2u;
    // Eight pixels share a byte in each plane, so 800 pixels take 100 bytes. The 4-bit widths in
    // the table all divide by 8.
    case 4:
        return entry.width / 8u;
    case 8:
        return entry.width;
    case 24:
        return entry.width * 3u;
    // Both 15 and 16 bits per pixel occupy two bytes: 640 pixels take 1280.
    default:
        return entry.width * 2u;
    }
}

bool geometry(uint16_t mode, ModeGeometry& out) {
    // Drops the flag bits above the mode number, so 4101h finds 101h.
    const ModeEntry* entry = modeEntry(mode & 0x1FF);
    // Text modes count as failure too, as their sizes are in characters; out is then left
    // unchanged.
    if (!entry || entry->bitsPerPixel == 0)
        return false;
    out = {entry->width, entry->height, entry->bitsPerPixel};
    return true;
}

uint32_t bytesPerScanLine(uint16_t mode) {
    const ModeEntry* entry = modeEntry(mode & 0x1FF);
    // Text modes do get a value here, unlike in geometry(): 109h gives 264. An unknown mode gives
    // 0, so check before dividing by it.
    return entry ? lineBytes(*entry) : 0;
}

} // namespace pc::vesa
