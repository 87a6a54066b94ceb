// The video services of the BIOS: mode set, palette functions, cursor and teletype.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "launcher/front_end/render.h"
#include "pc/bios/bios.h"
#include "pc/hardware/vga.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace {

// Every test gets a new machine, so modes, palettes and screen contents do not carry over.
class BiosVideo : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_GE(pc::createMachine(), 0); }
};

TEST_F(BiosVideo, PowerOnIsEightyColumnTextWithTheOfferedVesaModes) {
    // The VESA settings are given at creation, so this test replaces the machine that SetUp made.
    pc::MachineOptions options;
    options.vesaModes[0] = 0x101;
    options.vesaModes[1] = 0;
    options.vesaGranularityKb = 8;
    ASSERT_GE(pc::createMachine(options), 0);
    EXPECT_EQ(pc::bios::getVideoMode(), 0x03);
    EXPECT_EQ(pc::peek16(pc::map::kBiosData, pc::map::kTextColumns), 80);
    EXPECT_TRUE(pc::isTextMode(pc::machine()));
    const pc::VideoState& state = pc::machine().vga;
    EXPECT_EQ(state.vesaModes[0], 0x101);
    EXPECT_EQ(state.vesaModes[1], 0);
    EXPECT_EQ(state.vesaGranularityKb, 8);
    // A text cell is two bytes, the character and then its attribute; 07h is light grey on black.
    EXPECT_EQ(pc::vga::textScreen()[0], ' ');
    EXPECT_EQ(pc::vga::textScreen()[1], 0x07);
}

TEST_F(BiosVideo, ModeSetFillsTheDataAreaAndBit7KeepsVideoMemory) {
    struct Case {
        uint8_t mode;
        uint16_t columns;
        bool chain4;
    };
    for (Case c : {Case{0x00, 40, false}, Case{0x0D, 40, false}, Case{0x0E, 80, false},
                   Case{0x10, 80, false}, Case{0x12, 80, false}, Case{0x13, 40, true}}) {
        pc::bios::setVideoMode(c.mode);
        EXPECT_EQ(pc::bios::getVideoMode(), c.mode);
        EXPECT_EQ(pc::peek8(pc::map::kBiosData, pc::map::kVideoMode), c.mode);
        EXPECT_EQ(pc::peek16(pc::map::kBiosData, pc::map::kTextColumns), c.columns);
        // Bit 3 of sequencer register 4 is chain-4, which of these modes only the 256-colour mode
        // 13h uses.
        EXPECT_EQ(bool(pc::machine().vga.sequencer[4] & 0x08), c.chain4) << int(c.mode);
    }
    pc::machine().video[1000] = 0x5A;
    // Bit 7 is a request and not part of the mode: 92h is 80h + 12h, and the mode read back is
    // 12h.
    pc::bios::setVideoMode(0x92); // 12h, keeping memory
    EXPECT_EQ(pc::bios::getVideoMode(), 0x12);
    EXPECT_EQ(pc::machine().video[1000], 0x5A);
    pc::bios::setVideoMode(0x12);
    EXPECT_EQ(pc::machine().video[1000], 0);

    // The same rule for text memory: 83h leaves the character alone, 03h fills the screen with
    // blanks.
    pc::vga::textScreen()[0] = 'X';
    pc::bios::setVideoMode(0x83);
    EXPECT_EQ(pc::vga::textScreen()[0], 'X');
    pc::bios::setVideoMode(0x03);
    EXPECT_EQ(pc::vga::textScreen()[0], ' ');
}

TEST_F(BiosVideo, AnUnknownModeChangesNothing) {
    pc::bios::setVideoMode(0x12);
    // No such mode exists here, so the earlier mode has to stay in force.
    pc::bios::setVideoMode(0x6A);
    EXPECT_EQ(pc::bios::getVideoMode(), 0x12);
}

TEST_F(BiosVideo, DefaultPalettesOfTheModes) {
    uint8_t r, g, b, value;
    pc::bios::setVideoMode(0x12);
    // In the 16-colour modes a colour passes through two tables: the palette register gives a DAC
    // entry, and that entry gives red, green and blue from 0 to 63. Colour 6 leads to 14h, which
    // is the entry 20 read next.
    pc::bios::getPaletteRegister(6, value);
    EXPECT_EQ(value, 0x14);
    pc::bios::getDacRegister(20, r, g, b); // brown
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{42, 21, 0}));
    pc::bios::getDacRegister(63, r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{63, 63, 63}));

    pc::bios::setVideoMode(0x13);
    pc::bios::getDacRegister(16, r, g, b); // the grey ramp runs from black ...
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0, 0, 0}));
    pc::bios::getDacRegister(31, r, g, b); // ... to white
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{63, 63, 63}));
    pc::bios::getDacRegister(32, r, g, b); // the colour wheel starts at blue
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0, 0, 63}));
    pc::bios::getDacRegister(40, r, g, b); // and passes red
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{63, 0, 0}));

    pc::bios::setVideoMode(0x0D);
    pc::bios::getPaletteRegister(8, value);
    EXPECT_EQ(value, 0x38);
    pc::bios::getDacRegister(value, r, g, b); // dark grey, as in the 350-line modes
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{21, 21, 21}));
    pc::bios::getDacRegister(0x20, r, g, b); // the bright-red bit alone is a dim red
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{21, 0, 0}));
}

TEST_F(BiosVideo, PaletteRegisterFunctions) {
    pc::bios::setVideoMode(0x0E);
    uint8_t registers[17];
    // Counting down gives each register its own value: register 0 gets 3Fh and register 15 gets
    // 30h. The seventeenth byte, 2Fh, is the overscan colour, which is read back as register 11h
    // and not 10h.
    for (int i = 0; i < 17; ++i)
        registers[i] = uint8_t(0x3F - i);
    pc::bios::setAllPaletteRegisters(registers);
    uint8_t value;
    pc::bios::getPaletteRegister(0, value);
    EXPECT_EQ(value, 0x3F);
    pc::bios::getPaletteRegister(15, value);
    EXPECT_EQ(value, 0x30);
    pc::bios::getPaletteRegister(0x11, value); // overscan
    EXPECT_EQ(value, 0x2F);
    pc::bios::setPaletteRegister(3, 0xFF); // six bits
    pc::bios::getPaletteRegister(3, value);
    EXPECT_EQ(value, 0x3F);
}

TEST_F(BiosVideo, DacBlocksWrapAtEntry255AndKeepSixBits) {
    // Three entries from 254 on are 254, 255 and, after the wrap, 0. So entry 0 receives 7, 8 and
    // FFh, and the last of these is cut to 3Fh.
    uint8_t rgb[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF};
    pc::bios::setDacBlock(254, 3, rgb);
    uint8_t back[9] = {};
    pc::bios::getDacBlock(254, 3, back);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[5], 6);
    EXPECT_EQ(back[8], 0x3F);
    uint8_t r, g, b;
    pc::bios::getDacRegister(0, r, g, b);
    EXPECT_EQ(r, 7);
    pc::bios::setDacRegister(9, 10, 20, 30);
    pc::bios::getDacRegister(9, r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{10, 20, 30}));
}

TEST_F(BiosVideo, TeletypeWritesAtTheCursorAndScrollsAtTheBottom) {
    pc::bios::setVideoMode(0x03);
    // Page 0, last row, with two cells left on the line: just enough for "ab".
    pc::bios::setCursorPosition(0, 24, 78);
    uint8_t* screen = pc::vga::textScreen();
    screen[0] = 'T'; // the top line scrolls away
    // The start of row 1. Two scrolls remove this as well; after a single one it would stand in
    // the top left cell and fail the check for a blank.
    screen[2 * 80] = 'S';
    for (char c : std::string("ab\rc\n"))
        pc::bios::writeTeletype(c);
    // "ab" filled the last line to its end and wrapped, which scrolled once; "c" went to
    // column 0 of the new last line after the CR; the LF scrolled again.
    EXPECT_EQ(screen[0], ' ');
    // Written on row 24 and moved up by both scrolls to row 22. The 'c' came after the first
    // scroll, so it moved only one row, to 23.
    EXPECT_EQ(screen[2 * (22 * 80 + 78)], 'a');
    EXPECT_EQ(screen[2 * (22 * 80 + 79)], 'b');
    EXPECT_EQ(screen[2 * (23 * 80)], 'c');
    uint16_t cursor = pc::peek16(pc::map::kBiosData, pc::map::kCursorPositions);
    // The high byte is the row and the low byte the column. LF does not change the column, so it
    // is still 1 after the 'c'.
    EXPECT_EQ(cursor, (24 << 8) | 1);
}

TEST_F(BiosVideo, TeletypeIsIgnoredInGraphicsModes) {
    pc::bios::setVideoMode(0x12);
    pc::bios::writeTeletype('x');
    // Neither the text cells nor the stored cursor may change, or the character would turn up on a
    // later return to text mode.
    EXPECT_EQ(pc::vga::textScreen()[0], ' ');
    EXPECT_EQ(pc::peek16(pc::map::kBiosData, pc::map::kCursorPositions), 0);
}

} // namespace
