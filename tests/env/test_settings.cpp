// Display settings: the mode table, the depth adjustments, the VESA check and its boxes,
// the colour-mode and dither faces.
#include <gtest/gtest.h>

#include <initializer_list>

#include "env/buttons.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "env/settings/display_settings.h"
#include "env_machine.h"
#include "label_check.h"
#include "pc/bios/vesa.h"

namespace kav {
namespace {

// The VESA BIOS offers exactly these modes (none: no VESA BIOS).
void offerVesaModes(std::initializer_list<uint16_t> modes) {
    uint16_t* slots = pc::machine().vga.vesaModes;
    int i = 0;
    for (uint16_t mode : modes)
        slots[i++] = mode;
    // The zero ends the list, so entries left from a longer earlier list no longer count. An empty
    // list puts the zero in the first slot.
    slots[i] = 0;
    // Called only once the list and its ending zero are in place; an earlier call would still see
    // the former modes.
    pc::vesa::placeBiosTables();
}

using test::labelShown;

// The tests start from the state that SetUp's drawing leaves: resolution button 8 (640x480), depth
// button 12 (16 colours) and viewer mode 4. A test that expects a refusal checks that these values
// survive it.
struct Settings : test::EnvMachine {
    std::vector<uint8_t> boxShot;
    void SetUp() override {
        EnvMachine::SetUp();
        startScreen();
        drawAllButtons();
        drawSettings();
    }
    // The screen of a box that opens, answered with Enter; boxShot stays empty without one.
    void answerBox() {
        // Queue this before the call under test, because an open box holds that call until a key
        // arrives. The screen is copied before Enter is pushed, while the box is still there.
        test::atTick(3, [this] {
            boxShot = test::screen();
            test::pushKey(keys::Enter);
        });
    }
    bool boxShows(const char* text, int column, int row) {
        // The column counts text cells of 8 pixels while the row is already in pixels, so column
        // 28 becomes x = 224. The empty check comes first because without a box there is no screen
        // to search.
        return !boxShot.empty() && test::textAt(boxShot, text, column * 8, row, 4);
    }
    bool mismatchBox() { return boxShows("Mode and Colour Depth", 28, 205); }
    bool missingModeBox() { return boxShows("Mode not supported by your", 26, 210); }
    bool noDriverBox() { return boxShows("No VESA driver detected", 28, 217); }
};

TEST_F(Settings, ModeTableGivesEveryPairItsNumberAndVesaMode) {
    struct Cell {
        uint16_t resolution, depth, mode, vesa;
    };
    // Resolution and depth are button numbers, and a vesa of 0 marks a mode set without VESA. For
    // example, {8, 13, 9, 0x101} says that 640x480 in 256 colours is viewer mode 9 and needs VESA
    // mode 101h.
    const Cell cells[] = {
        {2, 12, 1, 0},       {2, 13, 5, 0},       {2, 14, 17, 0x10D},  {2, 15, 18, 0x10E},
        {2, 16, 19, 0x10F},  {3, 13, 6, 0},       {4, 13, 7, 0},       {5, 12, 2, 0},
        {6, 12, 3, 0},       {7, 13, 8, 0x100},   {8, 12, 4, 0},       {8, 13, 9, 0x101},
        {8, 14, 20, 0x110},  {8, 15, 21, 0x111},  {8, 16, 22, 0x112},  {9, 12, 10, 0x102},
        {9, 13, 11, 0x103},  {9, 14, 23, 0x113},  {9, 15, 24, 0x114},  {9, 16, 25, 0x115},
        {10, 12, 12, 0x104}, {10, 13, 13, 0x105}, {10, 14, 26, 0x116}, {10, 15, 27, 0x117},
        {10, 16, 28, 0x118}, {11, 12, 15, 0x106}, {11, 13, 16, 0x107}, {11, 14, 29, 0x119},
        {11, 15, 30, 0x11A}, {11, 16, 31, 0x11B},
    };
    int valid = 0;
    for (const Cell& cell : cells) {
        ModeEntry entry = modeFor(cell.resolution, cell.depth);
        EXPECT_EQ(entry.viewerMode, cell.mode) << cell.resolution << "/" << cell.depth;
        EXPECT_EQ(entry.vesaMode, cell.vesa) << cell.resolution << "/" << cell.depth;
        block::resolutionButton = cell.resolution;
        block::depthButton = cell.depth;
        // No row of the table uses 0x1FF, so a value that validateMode wrote can be told from one
        // it left alone.
        block::vesaMode = 0x1FF;
        EXPECT_TRUE(validateMode());
        EXPECT_EQ(block::viewerMode, cell.mode);
        // The plain VGA modes leave vesaMode as it was.
        EXPECT_EQ(block::vesaMode, cell.vesa ? cell.vesa : 0x1FF);
        ++valid;
    }
    // Every other pair is refused with the mismatch box.
    for (uint16_t resolution = 2; resolution <= 11; ++resolution)
        for (uint16_t depth = 12; depth <= 16; ++depth) {
            bool listed = false;
            for (const Cell& cell : cells)
                listed |= cell.resolution == resolution && cell.depth == depth;
            if (listed)
                continue;
            // Viewer mode 0 stands for a pair that has no mode.
            EXPECT_EQ(modeFor(resolution, depth).viewerMode, 0);
            block::resolutionButton = resolution;
            block::depthButton = depth;
            // A known mode is set before the refusal, so the check below shows that validateMode
            // did not overwrite it.
            block::viewerMode = 4;
            // Without clearing, the shot of the previous pair's box would satisfy the check even
            // if no box opened for this one.
            boxShot.clear();
            answerBox();
            EXPECT_FALSE(validateMode());
            EXPECT_TRUE(mismatchBox()) << resolution << "/" << depth;
            EXPECT_EQ(block::viewerMode, 4);
        }
    // Ten resolutions by five depths make 50 pairs: 30 are accepted above and the other 20
    // refused. The count fails if a row of the table is lost.
    EXPECT_EQ(valid, 30);
}

TEST_F(Settings, FirstStartDrawingGivesTheFreshPairItsModeNumber) {
    EXPECT_EQ(block::viewerMode, 4);
    auto shot = test::screen();
    // Label indexes are one below the button numbers in the block: resolution 8 is index 7 and
    // depth 12 is index 11. The last two arguments are 1, 1 for a pressed face and 0, 0 for a
    // raised one.
    EXPECT_TRUE(labelShown(shot, 7, 1, 1));  // 640x480 pressed in
    EXPECT_TRUE(labelShown(shot, 11, 1, 1)); // 16 colours pressed in
    EXPECT_TRUE(labelShown(shot, 8, 0, 0));  // 800x600 raised
}

TEST_F(Settings, RedrawFromBlockKeepsTheStoredPairInTheScratchFields) {
    block::resolutionButton = 9;
    block::depthButton = 13;
    // The flag must be set before drawSettings, which reads the pair 9/13 from the block. The
    // table gives that pair viewer mode 11 and VESA mode 103h.
    block::redrawFromBlock = 1;
    drawSettings();
    block::redrawFromBlock = 0;
    EXPECT_EQ(block::resolutionScratch, 9);
    EXPECT_EQ(block::depthScratch, 13);
    EXPECT_EQ(block::viewerMode, 11);
    EXPECT_EQ(block::vesaMode, 0x103);
    EXPECT_TRUE(labelShown(test::screen(), 8, 1, 1));
}

TEST_F(Settings, SixFortyByTwoHundredSwitchesTheDepthToSixteenColours) {
    block::depthButton = 13;
    block::viewerMode = 9;
    drawSettings();
    // No box is expected here, but the queued answer records one if it opens and keeps the test
    // from waiting for a key.
    answerBox();
    selectResolution(5);
    EXPECT_TRUE(boxShot.empty());
    EXPECT_EQ(block::resolutionButton, 5);
    EXPECT_EQ(block::depthButton, 12);
    EXPECT_EQ(block::viewerMode, 2);
    auto shot = test::screen();
    EXPECT_TRUE(labelShown(shot, 4, 1, 1));  // 640x200 pressed
    EXPECT_TRUE(labelShown(shot, 7, 0, 0));  // 640x480 raised again
    EXPECT_TRUE(labelShown(shot, 11, 1, 1)); // 16 colours pressed
    EXPECT_TRUE(labelShown(shot, 12, 0, 0)); // 256 colours raised
}

TEST_F(Settings, TheTwoFixedDepthResolutionsSelectTwoHundredFiftySixColours) {
    for (uint8_t resolution : {3, 4}) {
        // Both passes start again from 8/12, so the second cannot pass merely because the first
        // left the depth at 13.
        block::resolutionButton = 8;
        block::depthButton = 12;
        selectResolution(resolution);
        EXPECT_EQ(block::depthButton, 13);
        EXPECT_EQ(block::viewerMode, resolution == 3 ? 6 : 7);
    }
}

TEST_F(Settings, ThirtyTwoKColoursAt320x400IsRefusedAndKeeps256) {
    selectResolution(3);
    ASSERT_EQ(block::depthButton, 13);
    // The cursor is hidden before both shots, so that only a change to the picture itself can make
    // them differ.
    hideCursor();
    auto before = test::screen();
    answerBox();
    selectDepth(14);
    EXPECT_TRUE(mismatchBox());
    EXPECT_EQ(block::depthButton, 13);
    EXPECT_EQ(block::viewerMode, 6);
    hideCursor();
    EXPECT_EQ(test::screen(), before);
}

TEST_F(Settings, SixFortyByFourHundredDependsOnTheVesaDriver) {
    offerVesaModes({});
    answerBox();
    selectResolution(7);
    // Without a driver the depth stays 12, and 7/12 is not a valid pair, so the mismatch box opens
    // instead of the one about the driver. With mode 100h offered, the second half sees the depth
    // move to 13 and the pair accepted.
    EXPECT_TRUE(mismatchBox());
    EXPECT_EQ(block::resolutionButton, 8);
    EXPECT_EQ(block::depthButton, 12);
    EXPECT_EQ(block::viewerMode, 4);
    EXPECT_TRUE(labelShown(test::screen(), 6, 0, 0));

    offerVesaModes({0x100, 0x101});
    boxShot.clear();
    answerBox();
    selectResolution(7);
    EXPECT_TRUE(boxShot.empty());
    EXPECT_EQ(block::resolutionButton, 7);
    EXPECT_EQ(block::depthButton, 13);
    EXPECT_EQ(block::viewerMode, 8);
    EXPECT_EQ(block::vesaMode, 0x100);
}

TEST_F(Settings, AModeTheDriverLacksKeepsTheOldSettings) {
    // 800x600 in 16 colours needs 102h, which is left out. Offering 103h, the 256-colour mode of
    // the same resolution, shows that the depth is not changed to make the choice fit.
    offerVesaModes({0x100, 0x101, 0x103});
    block::vesaMode = 0x101;
    answerBox();
    selectResolution(9);
    EXPECT_TRUE(missingModeBox());
    EXPECT_EQ(block::resolutionButton, 8);
    EXPECT_EQ(block::viewerMode, 4);
    EXPECT_EQ(block::vesaMode, 0x101);
    auto shot = test::screen();
    EXPECT_TRUE(labelShown(shot, 8, 0, 0)); // 800x600 raised again
    EXPECT_TRUE(labelShown(shot, 7, 1, 1)); // 640x480 still pressed
}

TEST_F(Settings, NoDriverGivesItsOwnBox) {
    offerVesaModes({});
    answerBox();
    selectDepth(13); // 640x480 in 256 colours needs VESA mode 101h
    // An empty mode list gives this box, whereas a list that merely lacks the wanted mode gives
    // the missing-mode box.
    EXPECT_TRUE(noDriverBox());
    EXPECT_EQ(block::depthButton, 12);
    EXPECT_EQ(block::viewerMode, 4);
    EXPECT_TRUE(labelShown(test::screen(), 12, 0, 0));
}

TEST_F(Settings, TheSelectedButtonAgainDoesNothing) {
    offerVesaModes({});
    block::viewerMode = 0; // a check would set it again
    hideCursor();
    auto before = test::screen();
    answerBox();
    selectResolution(8);
    selectDepth(12);
    EXPECT_TRUE(boxShot.empty());
    EXPECT_EQ(block::viewerMode, 0);
    hideCursor();
    EXPECT_EQ(test::screen(), before);
}

TEST_F(Settings, ColourModeCyclesAndShowsItsLabel) {
    // The mode starts at 0, so three steps pass through 1 and 2 and wrap to 0. Their labels are
    // 20, 21 and 19.
    const uint8_t expected[] = {1, 2, 0};
    for (uint8_t mode : expected) {
        cycleColourMode();
        EXPECT_EQ(block::colourMode, mode);
        EXPECT_TRUE(labelShown(test::screen(), 19 + mode, 0, 0));
    }
}

TEST_F(Settings, DitherTogglesAndTheNarrowLabelLeavesNoTrace) {
    drawDitherLabel();
    toggleDither();
    EXPECT_EQ(block::ditherOn, 0);
    auto shot = test::screen();
    EXPECT_TRUE(labelShown(shot, 26, 0, 0));
    toggleDither();
    EXPECT_EQ(block::ditherOn, 1);
    shot = test::screen();
    EXPECT_TRUE(labelShown(shot, 27, 0, 0));
    // Nothing of NoDither is left beside the narrower Dither label.
    const ButtonRecord& face = buttonTable[26];
    // This strip, ten pixels wide near the face's left edge, lies where the wider label was drawn.
    // Every pixel must be back to the face colour 7.
    for (int y = face.y + 3; y <= face.y + face.height - 6; ++y)
        for (int x = face.x + 3; x < face.x + 13; ++x)
            EXPECT_EQ(shot[size_t(y * 640 + x)], 7) << x << "," << y;
}

TEST_F(Settings, FaceFeedbackShowsTheCurrentLabelShiftedWhileItWaits) {
    std::vector<uint8_t> during;
    test::atTick(1, [&] { during = test::screen(); });
    cycleColourMode();
    // An empty shot means that the call returned without waiting for a tick.
    ASSERT_FALSE(during.empty());
    // Label 19 belongs to mode 0, so the feedback still shows the old mode; the label of the new
    // one would be 20.
    EXPECT_TRUE(labelShown(during, 19, 1, 1));
}

} // namespace
} // namespace kav
