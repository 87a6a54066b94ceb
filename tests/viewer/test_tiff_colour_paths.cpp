// The row hand-off of each bit depth in each display class: palettes loaded and indices
// written in the 16 and 256-colour classes, palette and RGB pictures through the
// quantizers, grey output, and the direct class's grey rows.
#include "launcher/front_end/render.h"
#include "pc/machine.h"
#include "tests/viewer/tiff_machine.h"

namespace {

using namespace tiff_test;

// Each test runs the whole viewer on a built file, then checks raw video memory and the DAC where
// indices must survive unchanged, or the rendered screen where a quantizer is free to choose its
// own palette.
class ColourPaths : public TiffMachine {
  protected:
    static const pc::VideoState& vga() { return pc::machine().vga; }
};

// Laid out as a TIFF ColorMap: all reds, then all greens, then all blues, so channel c of entry i
// is at c * entries + i. The value sits in the high byte; entry 1 red is (53 + 7) << 8 = 0x3C00.
std::vector<uint16_t> colourMapOf(size_t entries) {
    std::vector<uint16_t> map(3 * entries);
    for (size_t i = 0; i < 3 * entries; ++i)
        map[i] = uint16_t(((i * 53 + 7) & 0xFF) << 8);
    return map;
}

TEST_F(ColourPaths, EightBitPaletteInA256ColourModeWritesIndices) {
    Picture p = makePicture(30, 6, 8, 1, 3, 12);
    p.colourMap = colourMapOf(256);
    ASSERT_EQ(view("pic.tif", p.file(1, 6).build(), "R 9 "), viewer_test::kReturned);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 30; ++x)
            ASSERT_EQ(*linear(y * 640 + x), p.value(x, y));
    // The DAC holds six bits a channel, so the map's high byte loses two more: 60 becomes 15.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(vga().dac[i][c], (p.colourMap[c * 256 + i] >> 8) >> 2) << i;
}

TEST_F(ColourPaths, FourBitPaletteInA16ColourModeWritesIndices) {
    // At 21 pixels of 4 bits a row ends in half a byte, and five rows at two a strip leave a short
    // last strip.
    Picture p = makePicture(21, 5, 4, 1, 3, 13);
    p.colourMap = colourMapOf(16);
    ASSERT_EQ(view("pic.tif", p.file(32773, 2).build(), "R 4 "), viewer_test::kReturned);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 21; ++x)
            ASSERT_EQ(planarPixel(x, y, 80), p.value(x, y));
    // Green starts at 16 in a 16-entry map. Index 21 gives (21 * 53 + 7) & 0xFF = 96, so the DAC
    // must hold 24.
    EXPECT_EQ(vga().dac[5][1], (p.colourMap[16 + 5] >> 8) >> 2);
}

TEST_F(ColourPaths, OneBitInAn256ColourModeUsesTheFirstTwoEntries) {
    Picture p = makePicture(12, 3, 1, 1, 1, 14);
    ASSERT_EQ(view("pic.tif", p.file(1, 3).build(), "R 5 "), viewer_test::kReturned);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 12; ++x)
            ASSERT_EQ(unchainedPixel(x, y, 80), p.value(x, y));
    EXPECT_EQ(vga().dac[0][0], 0);
    // 63 is full intensity in a six-bit DAC, so a set bit shows white.
    EXPECT_EQ(vga().dac[1][0], 63);
}

// The screen as a person sees it: the rendered colour of each pixel.
pc::Image screen() {
    return pc::render(pc::machine());
}

TEST_F(ColourPaths, RgbThroughTheTwoPassQuantizerInA256ColourMode) {
    // Four colours: the two-pass quantizer finds each of them.
    const uint8_t colours[4][3] = {{200, 30, 30}, {20, 180, 40}, {10, 20, 220}, {250, 250, 250}};
    Picture p = makePicture(32, 8, 8, 3, 2, 1, false);
    // The 8-pixel bands move one colour along per row: x = 8 in row 0 and x = 0 in row 1 both take
    // colour 1.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            std::memcpy(&p.rows[y][3 * x], colours[(x / 8 + y) % 4], 3);
    ASSERT_EQ(view("pic.tif", p.file(5, 8).build(), "R 9 /nodither "), viewer_test::kReturned)
        << screenRow(0);
    const pc::Image image = screen();
    // The rendered image may be wider than the picture, so its own width is the stride. The
    // tolerance of 8 leaves room for six-bit DAC rounding.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(image.rgb[3 * (y * image.width + x) + c], p.value(x, y, c), 8)
                    << x << ", " << y;
}

TEST_F(ColourPaths, PalettePictureInA16ColourModeGoesThroughAQuantizer) {
    Picture p = makePicture(16, 4, 8, 1, 3, 2, false);
    p.colourMap.assign(768, 0);
    // With 256 entries the channels of entry 0 are 256 apart.
    p.colourMap[0] = p.colourMap[256] = p.colourMap[512] = 0xFF00; // entry 0 white
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            p.rows[y][x] = x < 8 ? 0 : 1; // entry 1 stays black
    ASSERT_EQ(view("pic.tif", p.file(1, 4).build(), "R 4 /onepass "), viewer_test::kReturned)
        << screenRow(0);
    const pc::Image image = screen();
    for (uint32_t x = 0; x < 16; ++x)
        EXPECT_EQ(image.rgb[3 * x], x < 8 ? 255 : 0) << x;
}

TEST_F(ColourPaths, GreyOutputInMode1HasFourLevelsInOrder) {
    Picture p = makePicture(64, 2, 8, 1, 1, 1, false);
    // The division comes first: x = 40 gives 2 * 85 = 170.
    for (Bytes& row : p.rows)
        for (uint32_t x = 0; x < 64; ++x)
            row[x] = uint8_t(x / 16 * 85); // 0, 85, 170, 255
    ASSERT_EQ(view("pic.tif", p.file(1, 2).build(), "greyscale /R 1 /nodither "),
              viewer_test::kReturned)
        << screenRow(0);
    const pc::Image image = screen();
    // Starting below zero lets the black first band pass the strictly rising check.
    int previous = -1;
    for (uint32_t band = 0; band < 4; ++band) {
        // Sampled mid-band, at x = 8, 24, 40 and 56.
        const int level = image.rgb[3 * (band * 16 + 8)];
        EXPECT_GT(level, previous) << band;
        previous = level;
        EXPECT_EQ(image.rgb[3 * (band * 16 + 8)], image.rgb[3 * (band * 16 + 8) + 1]);
    }
    EXPECT_EQ(image.rgb[3 * 8], 0);
}

TEST_F(ColourPaths, RgbGreyInTheDirectClassIsTheQuarterSum) {
    Picture p = makePicture(5, 2, 8, 3, 2, 9);
    ASSERT_EQ(view("pic.tif", p.file(1, 2).build(), "R 31 /greyscale "), viewer_test::kReturned);
    for (uint32_t x = 0; x < 5; ++x) {
        // Dividing by 4 rather than 3 caps grey at 765 / 4 = 191, so the cast cannot overflow.
        const uint8_t grey = uint8_t((p.value(x, 1, 0) + p.value(x, 1, 1) + p.value(x, 1, 2)) / 4);
        // Row 1 starts at 3840, which is 1280 pixels of 3 bytes.
        const uint8_t* pixel = linear(3840 + 3 * x);
        EXPECT_EQ(pixel[0], grey);
        EXPECT_EQ(pixel[1], grey);
        EXPECT_EQ(pixel[2], grey);
    }
}

TEST_F(ColourPaths, PaletteGreyInTheDirectClassByWeighting) {
    Picture p = makePicture(4, 1, 8, 1, 3, 9);
    p.colourMap = colourMapOf(256);
    ASSERT_EQ(view("pic.tif", p.file(1, 1).build(), "R 31 /greyscale "), viewer_test::kReturned);
    for (uint32_t x = 0; x < 4; ++x) {
        const uint8_t i = p.value(x, 0);
        const int r = p.colourMap[i] >> 8, g = p.colourMap[256 + i] >> 8,
                  b = p.colourMap[512 + i] >> 8;
        // Each term is truncated separately, so the order of operations matters: 255 in all
        // channels gives 76 + 150 + 28 = 254, not 255.
        EXPECT_EQ(linear(3 * x)[0], r * 30 / 100 + g * 59 / 100 + b * 11 / 100);
    }
}

} // namespace
