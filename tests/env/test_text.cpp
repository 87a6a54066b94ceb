// Number formatting and the fonts' fixed facts.
#include <gtest/gtest.h>

#include "env/screen/fonts.h"
#include "env/screen/text.h"

namespace kav {
namespace {

// Checks number formatting, the three fonts' tables and the pixels that text drawing leaves on the
// screen. The font tests read the tables directly; the drawing tests set fields of the shared text
// request, call the draw functions and compare the screen with the font bitmap pixel by pixel.
// That comparison needs a known background, so the fixture paints the screen colour 7 before each
// drawing test, and a test that draws twice in one place repaints in between.
TEST(FormatNumber, DropsLeadingZerosButKeepsOneDigit) {
    EXPECT_EQ(formatNumber(0), "0");
    EXPECT_EQ(formatNumber(7), "7");
    EXPECT_EQ(formatNumber(1000000000), "1000000000");
    EXPECT_EQ(formatNumber(4294967295u), "4294967295");
    EXPECT_EQ(formatNumber(120), "120");
}

TEST(Fonts, CellsAndWidthTablesAreAsDrawn) {
    EXPECT_EQ(fixedFont.cellWidth, 8);
    EXPECT_EQ(fixedFont.rows, 12);
    EXPECT_EQ(mediumFont.cellWidth, 16);
    EXPECT_EQ(mediumFont.rows, 15);
    EXPECT_EQ(largeFont.cellWidth, 24);
    EXPECT_EQ(largeFont.rows, 21);
    // The width tables have 95 entries indexed by code - 32, so they start at the space. The
    // bitmaps are indexed by code - 33, since the space has no glyph there.
    for (int i = 0; i < 95; ++i) {
        EXPECT_EQ(fixedFont.widths[i], 8);
        EXPECT_LE(mediumFont.widths[i], 16);
        EXPECT_LE(largeFont.widths[i], 24);
    }
    // Glyphs 128 and 129 are ornaments in mediumFont and blank in the others; the pound
    // sign at 127 is blank in largeFont only.
    auto inked = [](const Font& font, int code) {
        // Bytes per glyph: 12 in fixedFont (1 x 12), 30 in mediumFont (2 x 15) and 63 in largeFont
        // (3 x 21).
        int size = font.cellWidth / 8 * font.rows;
        for (int i = 0; i < size; ++i)
            if (font.bitmap[(code - 33) * size + i])
                return true;
        return false;
    };
    EXPECT_TRUE(inked(mediumFont, 128));
    EXPECT_TRUE(inked(mediumFont, 129));
    EXPECT_FALSE(inked(fixedFont, 128));
    EXPECT_FALSE(inked(largeFont, 129));
    EXPECT_TRUE(inked(fixedFont, 127));
    EXPECT_FALSE(inked(largeFont, 127));
    for (int code = 33; code <= 126; ++code)
        EXPECT_TRUE(inked(fixedFont, code) && inked(mediumFont, code) && inked(largeFont, code))
            << code;
    // Narrow and wide letters differ in the proportional fonts.
    EXPECT_LT(mediumFont.widths['i' - 32], mediumFont.widths['W' - 32]);
    EXPECT_LT(largeFont.widths['i' - 32], largeFont.widths['W' - 32]);
}

} // namespace
} // namespace kav

#include "env/screen/drawing.h"
#include "env_machine.h"

namespace kav {
namespace {

using test::pixel;

struct Text : test::EnvMachine {
    void SetUp() override {
        EnvMachine::SetUp();
        fillRect(0, 0, 639, 479, 7);
    }
    // True when the glyph of `code` in `font` is drawn with its top-left at (x, y) in
    // `colour`, with every other pixel of the cell left at `background`.
    void expectGlyph(const Font& font, int code, int x, int y, uint8_t colour, uint8_t background,
                     int rows = -1, int columns = -1) {
        int bytesPerRow = font.cellWidth / 8;
        // 'A' (65) in fixedFont starts at byte (65 - 33) * 1 * 12 = 384. Codes below 33 would
        // point before the bitmap.
        const uint8_t* glyph = font.bitmap + (code - 33) * bytesPerRow * font.rows;
        // A negative limit means the whole cell. Callers pass a smaller one where the cell leaves
        // the screen or the next glyph begins.
        if (rows < 0)
            rows = font.rows;
        if (columns < 0)
            columns = font.cellWidth;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                // The highest bit is the leftmost pixel: column 10 is byte 1, mask 0x80 >> 2 =
                // 0x20.
                bool on = glyph[r * bytesPerRow + c / 8] & (0x80 >> (c & 7));
                // ASSERT leaves only this helper, so a misplaced glyph gives one failure and the
                // calling test goes on.
                ASSERT_EQ(pixel(x + c, y + r), on ? colour : background)
                    << "code " << code << " at " << c << "," << r;
            }
    }
};

TEST_F(Text, LineBreakPutsZUnderXThirteenPixelsLower) {
    drawTextAt("XY\n\rZ", 5, 5, 100, 1);
    expectGlyph(fixedFont, 'X', 40, 100, 1, 7);
    expectGlyph(fixedFont, 'Y', 48, 100, 1, 7);
    expectGlyph(fixedFont, 'Z', 40, 113, 1, 7);
}

TEST_F(Text, PixelPlacementStartsOnePixelRight) {
    textRequest().columnUnits = 0;
    drawTextAt("A", 1, 7, 50, 4);
    expectGlyph(fixedFont, 'A', 8, 50, 4, 7);
    // The two glyphs overlap by all but one column, so the first must be wiped or its leftover
    // pixels would fail the second check.
    fillRect(0, 0, 639, 479, 7);
    drawTextAt("A", 1, 8, 50, 4);
    expectGlyph(fixedFont, 'A', 9, 50, 4, 7);
}

TEST_F(Text, ControlBytesAdvanceAsGiven) {
    // TAB eight columns; 0, space and unknown bytes one; 156 is the pound sign.
    const char text[] = {'A', 9, 'B', 0, ' ', char(200), 'C', char(156), char(30)};
    // The length is passed because the text holds a zero byte. TAB counts from where it stands,
    // not to a tab stop: 'B' lands in column 1 + 8 = 9, pixel 72. Three single steps after it put
    // 'C' in column 13, pixel 104.
    drawTextAt(text, sizeof text, 0, 20, 0);
    expectGlyph(fixedFont, 'A', 0, 20, 0, 7);
    expectGlyph(fixedFont, 'B', 72, 20, 0, 7);
    expectGlyph(fixedFont, 'C', 104, 20, 0, 7);
    expectGlyph(fixedFont, 127, 112, 20, 0, 7);
    // Glyph 128 is blank in fixedFont, so this checks that the cell keeps its background.
    expectGlyph(fixedFont, 128, 120, 20, 0, 7);
}

TEST_F(Text, DarkeningModeAndsTheColourIntoTheBackground) {
    textRequest().fullColour = 0;
    drawTextAt("H", 1, 10, 10, 4);
    expectGlyph(fixedFont, 'H', 80, 10, 4, 7);
    // On background 7 the result is 4 & 7 = 4, the same as plain drawing. Only background 8 shows
    // the AND: 4 & 8 = 0.
    fillRect(0, 0, 639, 479, 8);
    drawTextAt("H", 1, 10, 10, 4);
    expectGlyph(fixedFont, 'H', 80, 10, 0, 8);
}

TEST_F(Text, NothingIsDrawnForEmptyTextOrOffScreenStart) {
    auto before = test::screen();
    drawTextAt("A", 0, 10, 10, 1);
    drawTextAt("A", 1, 10, 480, 1);
    textRequest().columnUnits = 0;
    drawTextAt("A", 1, 640, 10, 1);
    EXPECT_EQ(before, test::screen());
}

TEST_F(Text, MediumFontAdvancesByItsWidthsAndSpaceByNine) {
    textRequest().font = &mediumFont;
    drawTextAt("i i", 100, 200, 1);
    int width = mediumFont.widths['i' - 32];
    // Checked only up to the start of the second 'i'. With this font the x given is a pixel and
    // the glyph starts exactly on it, without the extra pixel of fixedFont.
    expectGlyph(mediumFont, 'i', 100, 200, 1, 7, -1, width + 9);
    expectGlyph(mediumFont, 'i', 100 + width + 9, 200, 1, 7);
}

TEST_F(Text, LargeFontIsClippedAtTheBottomOfTheScreen) {
    textRequest().font = &largeFont;
    drawTextAt("W", 100, 470, 1);
    // Rows 470 to 479 are the 10 of the glyph's 21 that fit on the screen.
    expectGlyph(largeFont, 'W', 100, 470, 1, 7, 10);
    // Nothing wraps round to the top of the screen.
    for (int x = 90; x < 140; ++x)
        EXPECT_EQ(pixel(x, 0), 7);
}

TEST_F(Text, DrawNumberWritesRedDigitsAtColumnPixel525) {
    drawNumber(21, 187);
    expectGlyph(fixedFont, '2', 526, 187, 4, 7);
    expectGlyph(fixedFont, '1', 534, 187, 4, 7);
}

} // namespace
} // namespace kav
