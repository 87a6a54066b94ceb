// The screen the launcher presets for each mode number before `kav view` runs a viewer.
#include <gtest/gtest.h>

#include "launcher/front_end/render.h"
#include "launcher/preset_video_mode.h"
#include "pc/bios/bios.h"
#include "pc/machine.h"

using kav::launcher::presetVideoMode;

namespace {

// Creates a new machine whose BIOS offers just the listed VESA modes. The defaults let every mode
// number in the table of screens succeed; tests of a refusal pass a shorter list or another
// granularity.
void makeMachine(std::vector<uint16_t> vesaModes = {0x101, 0x112}, uint16_t granularityKb = 64) {
    pc::MachineOptions options;
    options.xmsKb = 0;
    options.emsKb = 0;
    size_t slot = 0;
    for (uint16_t mode : vesaModes)
        options.vesaModes[slot++] = mode;
    // The zero goes behind the last mode, so an empty list has it in slot 0 and offers nothing.
    options.vesaModes[slot] = 0;
    options.vesaGranularityKb = granularityKb;
    ASSERT_GE(pc::createMachine(options), 0);
}

struct Screen {
    uint16_t mode;
    uint8_t biosMode;
    int width, height;
};

TEST(PresetVideoMode, EachModeNumberGivesItsScreen) {
    const Screen screens[] = {{1, 0x0D, 320, 200}, {2, 0x0E, 640, 200}, {3, 0x10, 640, 350},
                              {4, 0x12, 640, 480}, {5, 0x13, 320, 200}, {6, 0x13, 320, 400},
                              {7, 0x13, 360, 480}, {9, 0x13, 640, 480}, {22, 0x13, 640, 480}};
    for (const Screen& screen : screens) {
        // A new machine for each row keeps registers set for one mode from helping the next one
        // pass.
        makeMachine();
        std::string reason;
        ASSERT_TRUE(presetVideoMode(screen.mode, reason)) << screen.mode << ": " << reason;
        pc::Image image = pc::render(pc::machine());
        EXPECT_EQ(image.width, screen.width) << screen.mode;
        EXPECT_EQ(image.height, screen.height) << screen.mode;
        // Modes 6 and 7 still report 13h to the BIOS, although their pictures are 320x400 and
        // 360x480. The 0x13 in the rows for 9 and 22 is not compared, as those are VESA modes.
        if (screen.mode <= 7) {
            EXPECT_EQ(pc::bios::getVideoMode(), screen.biosMode) << screen.mode;
        }
    }
}

TEST(PresetVideoMode, TheUnchainedModesHaveTheirRegisterValues) {
    makeMachine();
    std::string reason;
    ASSERT_TRUE(presetVideoMode(5, reason));
    // This is a reference, so the checks further down see the registers as modes 6 and 7 leave
    // them.
    const pc::VideoState& vga = pc::machine().vga;
    EXPECT_EQ(vga.sequencer[4] & 0x0C, 0x04); // chain-4 off, odd/even off
    EXPECT_EQ(vga.graphics[5] & 0x10, 0);
    EXPECT_EQ(vga.graphics[6] & 0x02, 0);
    EXPECT_EQ(vga.sequencer[2], 0x0F);
    EXPECT_EQ(vga.crtc[0x14] & 0x40, 0);
    EXPECT_EQ(vga.crtc[0x17] & 0x40, 0x40);
    EXPECT_NE(vga.crtc[0x09] & 0x1F, 0); // mode 5 keeps the line doubling

    ASSERT_TRUE(presetVideoMode(6, reason));
    EXPECT_EQ(pc::machine().vga.crtc[0x09] & 0x1F, 0);

    ASSERT_TRUE(presetVideoMode(7, reason));
    EXPECT_EQ(vga.miscOutput, 0xE7);
    EXPECT_EQ(vga.sequencer[4], 0x06);
    // Each pair is a CRTC register index and the value that mode 7 must leave there.
    const uint8_t crtc[][2] = {{0x00, 0x6B}, {0x01, 0x59}, {0x06, 0x0D}, {0x07, 0x3E},
                               {0x11, 0xAC}, {0x12, 0xDF}, {0x13, 0x2D}, {0x17, 0xE3}};
    for (const auto& entry : crtc)
        EXPECT_EQ(vga.crtc[entry[0]], entry[1]) << int(entry[0]);
}

TEST(PresetVideoMode, UnchainingClearsAllFourPlanes) {
    makeMachine();
    // The fill is not zero, so a byte that the preset misses shows up. The 0x40000 bytes are four
    // planes of 64 KB, more than a 320x200 screen of 64,000 bytes would touch.
    std::fill(pc::machine().video, pc::machine().video + 0x40000, uint8_t(0x5A));
    std::string reason;
    ASSERT_TRUE(presetVideoMode(7, reason));
    for (uint32_t i = 0; i < 0x40000; ++i)
        ASSERT_EQ(pc::machine().video[i], 0) << i;
}

TEST(PresetVideoMode, VesaModesNeedTheBiosToOfferThem) {
    // Only 0x101 is offered, which is enough for mode 9. Mode 22 succeeds with the default list
    // and fails here, so it depends on 0x112.
    makeMachine({0x101});
    std::string reason;
    EXPECT_TRUE(presetVideoMode(9, reason)) << reason;
    EXPECT_EQ(pc::machine().vga.vesaMode, 0x101);
    EXPECT_FALSE(presetVideoMode(22, reason));
    EXPECT_NE(reason.find("no mode information"), std::string::npos) << reason;
    EXPECT_EQ(pc::machine().vga.vesaMode, 0x101); // the screen stays as it was

    makeMachine({});
    EXPECT_FALSE(presetVideoMode(8, reason));
}

TEST(PresetVideoMode, AGranularityBeyondTheWindowIsRefused) {
    // Mode 9 works with 0x101 at the default 64 KB, so the granularity of 128 KB alone causes this
    // refusal. The search in the reason makes sure that it is reported as such.
    makeMachine({0x101}, 128);
    std::string reason;
    EXPECT_FALSE(presetVideoMode(9, reason));
    EXPECT_NE(reason.find("granularity"), std::string::npos) << reason;
}

} // namespace
