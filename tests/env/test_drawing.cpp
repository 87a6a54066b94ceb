// The drawing primitives at exact pixels, the palette, pictures and saved areas.
#include <gtest/gtest.h>

#include <array>

#include "env/screen/drawing.h"
#include "env_machine.h"

namespace kav {
namespace {

using test::pixel;

// Draws on a 640 x 480 screen first filled with colour 8 and reads single pixels back, so a pixel
// that is still 8 counts as untouched. Bevels are compared with a picture built in memory from a
// table of lines, and label pictures are decoded into arrays as well as drawn. The palette and
// saved-area tests look past the screen into the DAC, the stack of saved areas and video memory.
// Tests that draw twice refill the background in between, or the first drawing would hide faults
// in the second.
struct Drawing : test::EnvMachine {
    void SetUp() override {
        EnvMachine::SetUp();
        fillRect(0, 0, 639, 479, 8);
    }
    // Pixels of row y from x1 to x2 that have the colour.
    int countRow(int y, int x1, int x2, uint8_t colour) {
        int count = 0;
        // Both ends count, so 0 to 639 covers a full row.
        for (int x = x1; x <= x2; ++x)
            count += pixel(x, y) == colour;
        return count;
    }
};

TEST_F(Drawing, FillRectIncludesBothCornersAndNothingElse) {
    fillRect(5, 10, 10, 12, 4);
    // Looks one row and two columns beyond the rectangle, so a fill that is one pixel too large
    // fails.
    for (int y = 9; y <= 13; ++y)
        for (int x = 3; x <= 12; ++x)
            EXPECT_EQ(pixel(x, y), (x >= 5 && x <= 10 && y >= 10 && y <= 12) ? 4 : 8)
                << x << "," << y;
}

TEST_F(Drawing, FillRectOfOneByteColumnAndOfTwoPartialBytes) {
    // Pixels 8 to 15 are exactly the second byte of the row, so 7 and 16 lie in the neighbouring
    // bytes.
    fillRect(8, 0, 15, 0, 2);
    EXPECT_EQ(countRow(0, 0, 639, 2), 8);
    EXPECT_EQ(pixel(7, 0), 8);
    EXPECT_EQ(pixel(8, 0), 2);
    EXPECT_EQ(pixel(15, 0), 2);
    EXPECT_EQ(pixel(16, 0), 8);
    // Crosses a byte boundary: 5 to 7 end the first byte and 8 to 10 begin the second, six pixels
    // in all.
    fillRect(5, 1, 10, 1, 12);
    EXPECT_EQ(countRow(1, 0, 639, 12), 6);
    EXPECT_EQ(pixel(4, 1), 8);
    EXPECT_EQ(pixel(11, 1), 8);
}

TEST_F(Drawing, LineDrawnEitherWayGivesTheSamePixels) {
    drawLine(10, 5, 2, 5, 15);
    auto first = test::screen();
    fillRect(0, 0, 639, 479, 8);
    drawLine(2, 5, 10, 5, 15);
    EXPECT_EQ(first, test::screen());
    EXPECT_EQ(countRow(5, 0, 20, 15), 9);

    fillRect(0, 0, 639, 479, 8);
    // Falls 10 rows over 20 columns, so many steps land halfway between rows, where rounding could
    // depend on the direction.
    drawLine(30, 40, 10, 30, 1);
    auto slanted = test::screen();
    fillRect(0, 0, 639, 479, 8);
    drawLine(10, 30, 30, 40, 1);
    EXPECT_EQ(slanted, test::screen());
    EXPECT_EQ(pixel(10, 30), 1);
    EXPECT_EQ(pixel(30, 40), 1);
}

TEST_F(Drawing, PanelHasLightTopLeftAndDarkBottomRight) {
    // Width and height are distances to the far edges, so the right edge is x = 120 and the bottom
    // one y = 110.
    drawPanel(100, 100, 20, 10);
    EXPECT_EQ(pixel(100, 100), 15);
    EXPECT_EQ(pixel(120, 100), 0); // the right line is drawn after the top one
    EXPECT_EQ(pixel(100, 109), 15);
    EXPECT_EQ(pixel(100, 110), 0);
    EXPECT_EQ(pixel(120, 110), 0);
    EXPECT_EQ(pixel(110, 105), 7);
    EXPECT_EQ(pixel(121, 105), 8);
    EXPECT_EQ(pixel(110, 111), 8);
}

// The ten lines of the bevel table, painted in order into an expected picture.
struct BevelLine {
    // Both ends are included, and a line is either horizontal or vertical.
    int x1, y1, x2, y2;
    bool light;
};
// The order matters because lines share pixels and the later one wins. With x = 310, y = 279, w =
// 70, the first light line runs to x = 382, but the eighth, dark, takes over its end pixel at
// (382, 279).
std::array<BevelLine, 10> bevelLines(int x, int y, int w, int h) {
    return {{{x, y, x + w + 2, y, true},
             {x, y - 1, x + w + 3, y - 1, true},
             {x - 1, y - 1, x - 1, y + h, true},
             {x - 2, y - 1, x - 2, y + h + 1, true},
             {x, y + h, x + w + 1, y + h, false},
             {x - 1, y + h + 1, x + w + 1, y + h + 1, false},
             {x + w + 1, y + 1, x + w + 1, y + h + 1, false},
             {x + w + 2, y, x + w + 2, y + h + 1, false},
             {x + w + 3, y - 1, x + w + 3, y + h + 1, false},
             {x - 2, y + h + 2, x + w + 4, y + h + 2, false}}};
}

void expectBevel(int x, int y, int w, int h, uint8_t light, uint8_t dark, uint8_t inside) {
    // The window starts 10 pixels left of and above the face. The bevel reaches w + 4 to the right
    // and h + 2 down, so w may be at most 105 and h at most 27 before the writes leave the array.
    uint8_t expected[40][120];
    for (auto& row : expected)
        for (auto& p : row)
            p = 8;
    int ox = x - 10, oy = y - 10;
    // The face is w + 1 pixels wide but only h high, hence the different loop ends.
    for (int py = y; py <= y + h - 1; ++py)
        for (int px = x; px <= x + w; ++px)
            expected[py - oy][px - ox] = inside;
    for (const BevelLine& line : bevelLines(x, y, w, h))
        for (int py = line.y1; py <= line.y2; ++py)
            for (int px = line.x1; px <= line.x2; ++px)
                expected[py - oy][px - ox] = line.light ? light : dark;
    for (int py = 0; py < 40; ++py)
        for (int px = 0; px < 120; ++px)
            ASSERT_EQ(pixel(ox + px, oy + py), expected[py][px]) << ox + px << "," << oy + py;
}

TEST_F(Drawing, ButtonFaceAndBevelsFollowTheTable) {
    drawButtonFace(310, 279, 70, 15);
    expectBevel(310, 279, 70, 15, 15, 0, 7);
    fillRect(0, 0, 639, 479, 8);
    // The test lays the face itself, on the area expectBevel takes as inside: 310 + 70 = 380 and
    // 279 + 15 - 1 = 293.
    fillRect(310, 279, 380, 293, 7);
    drawSunkenBevel(310, 279, 70, 15);
    expectBevel(310, 279, 70, 15, 0, 15, 7);
}

TEST_F(Drawing, SunkenFrameIsDarkTopLeftWithoutFill) {
    drawSunkenFrame(201, 295, 86, 86);
    EXPECT_EQ(pixel(201, 295), 0);
    // At the two shared corners the light lines win: the left edge is dark down to 380 and light
    // at 381.
    EXPECT_EQ(pixel(201, 380), 0);
    EXPECT_EQ(pixel(201, 381), 15);
    EXPECT_EQ(pixel(287, 295), 15);
    EXPECT_EQ(pixel(250, 330), 8);
}

TEST_F(Drawing, PaletteLoadsTheAttributeRegistersOfModeTwelve) {
    setPalette();
    const pc::VideoState& vga = pc::machine().vga;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(vga.dac[i][c], palette[i][c]) << i;
    // In mode 12h the attribute registers send colour 6 to DAC entry 20 and colours 8 to 15 to
    // entries 56 to 63, so the colours must be there too to be seen.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(vga.dac[20][c], palette[6][c]);
        for (int i = 8; i < 16; ++i)
            EXPECT_EQ(vga.dac[48 + i][c], palette[i][c]) << i;
    }
}

TEST_F(Drawing, LabelPictureKeepsNibblePhaseAndRunsAcrossRows) {
    // 3 x 3: rows 1 2 3 / 4 5 6, then a run of ten 0 pixels that ends the last row and
    // carries nowhere; odd width makes row 2 start on a low nibble.
    const uint8_t picture[] = {3, 0, 3, 0, 0x12, 0x34, 0x56, 0xDD, 0x02};
    // Six literal pixels leave room for three, so seven of the run's ten must be dropped or the
    // decoder writes past this array.
    uint8_t pixels[9];
    decodeLabelPicture(picture, pixels);
    const uint8_t expected[9] = {1, 2, 3, 4, 5, 6, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pixels[i], expected[i]) << i;

    // A run of twenty 7s over rows of 8, then literal pixels.
    const uint8_t runs[] = {8, 0, 3, 0, 0xDD, 0x00, 0x12, 0x34};
    uint8_t runPixels[24];
    decodeLabelPicture(runs, runPixels);
    // The run fills two rows of 8 and four pixels of the third; the four literals then take places
    // 20 to 23.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(runPixels[i], 7) << i;
    EXPECT_EQ(runPixels[20], 1);
    EXPECT_EQ(runPixels[23], 4);

    drawLabelPicture(100, 50, picture);
    EXPECT_EQ(pixel(100, 50), 1);
    EXPECT_EQ(pixel(102, 50), 3);
    EXPECT_EQ(pixel(100, 51), 4);
    // Colour 0 is painted, not treated as transparent.
    EXPECT_EQ(pixel(102, 52), 0);
    EXPECT_EQ(pixel(103, 50), 8);
}

TEST_F(Drawing, NibblePictureGoesThroughTheGreyMap) {
    const uint8_t data[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    drawNibblePicture(10, 10, 4, 4, data);
    // The high half of a byte comes first, and every value from 0 to 15 occurs once: value 6 lands
    // at (12, 11).
    for (int v = 0; v < 16; ++v)
        EXPECT_EQ(pixel(10 + v % 4, 10 + v / 4), greyMap[v]) << v;
}

TEST_F(Drawing, NestedSavedAreasComeBackInReverseOrder) {
    fillRect(80, 100, 159, 139, 4);
    // Columns are in bytes of 8 pixels and the far ends are excluded: 10 to 20 is pixels 80 to
    // 159, rows 100 to 139, so 10 * 40 bytes a plane.
    saveArea(10, 100, 20, 140);
    EXPECT_EQ(block::wordAt(pb::savedAreaStack, 0), 10);
    EXPECT_EQ(block::wordAt(pb::savedAreaStack, 4), kSavedAreaStore + 10 * 40 - 1);
    fillRect(80, 100, 159, 139, 1);
    saveArea(12, 110, 15, 120);
    // A record takes five words, so the second one starts at word 5.
    EXPECT_EQ(block::wordAt(pb::savedAreaStack, 5), 12);
    fillRect(0, 0, 639, 479, 2);

    restoreArea();
    for (int x = 96; x < 120; ++x)
        EXPECT_EQ(pixel(x, 115), 1);
    EXPECT_EQ(pixel(90, 105), 2);
    restoreArea();
    EXPECT_EQ(pixel(90, 105), 4);
    // This pixel was colour 1 when the inner area was saved, but the outer area was saved earlier,
    // when it was still 4.
    EXPECT_EQ(pixel(100, 115), 4);
    EXPECT_EQ(pixel(200, 200), 2);
    auto restored = test::screen();
    restoreArea(); // the stack is empty: nothing changes
    EXPECT_EQ(restored, test::screen());
    EXPECT_EQ(block::wordAt(pb::savedAreaStack, 0), 0);
}

TEST_F(Drawing, SavedAreaLivesInOffScreenVideoMemory) {
    fillRect(8, 0, 15, 0, 5);
    saveArea(1, 0, 2, 1);
    // One byte per plane at the start of the store: colour 5 is planes 0 and 2.
    const uint8_t* video = pc::machine().video;
    EXPECT_EQ(video[4 * kSavedAreaStore + 0], 0xFF);
    EXPECT_EQ(video[4 * kSavedAreaStore + 1], 0x00);
    EXPECT_EQ(video[4 * kSavedAreaStore + 2], 0xFF);
    EXPECT_EQ(video[4 * kSavedAreaStore + 3], 0x00);
}

} // namespace
} // namespace kav
