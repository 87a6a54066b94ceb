/*
 * Checks the path of a key from its name to the program that reads it. Names and characters become
 * 16-bit codes, scan code in the high byte and character in the low one; pushed codes wait in a
 * ring in the BIOS data area, and the BIOS and DOS calls take them out. The buffer tests share
 * state in the machine's memory, so their fixture creates a new machine each time, while the name
 * tests need none and pass the shift flags in.
 */
#include <gtest/gtest.h>

#include <string>

#include "pc/bios/bios.h"
#include "pc/bios/key_codes.h"
#include "pc/bios/keyboard.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace {

class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
    }
};

TEST_F(KeyboardTest, BufferHoldsFifteenKeysInOrder) {
    // The low byte counts up from 0, so each key differs and a swapped or lost one shows when they
    // are read back.
    for (uint16_t i = 0; i < 15; ++i)
        EXPECT_TRUE(pc::keyboard::pushKey(uint16_t(0x1E00 + i)));
    // Equal head and tail mean an empty ring, so one of the 16 words stays free and the sixteenth
    // key finds no room.
    EXPECT_FALSE(pc::keyboard::pushKey(0x3000)); // full: dropped
    uint16_t key = 0;
    // Peeking must leave the key in place: the reads below still start with 0x1E00.
    ASSERT_TRUE(pc::bios::peekKey(key));
    EXPECT_EQ(key, 0x1E00);
    for (uint16_t i = 0; i < 15; ++i)
        EXPECT_EQ(pc::bios::readKey(), 0x1E00 + i);
    EXPECT_FALSE(pc::bios::peekKey(key));
    // Head and tail wrapped around inside the 16 words at 0040:001Eh.
    uint16_t head = pc::peek16(pc::map::kBiosData, pc::map::kKeyboardHead);
    EXPECT_GE(head, 0x1E);
    // 0x1E + 16 * 2 = 0x3E is the first offset past the ring, so head may never equal it.
    EXPECT_LT(head, 0x3E);
}

TEST_F(KeyboardTest, DosInputGivesAKeyWithoutCharacterInTwoReads) {
    pc::keyboard::pushKey(0x4800); // Up
    pc::keyboard::pushKey(0x1E61); // a
    EXPECT_TRUE(pc::dos::inputStatus());
    uint8_t character = 0xFF;
    // Up has character 0, so DOS hands out 0 first and keeps the scan code 0x48 for the next read,
    // ahead of the waiting 'a'.
    ASSERT_TRUE(pc::dos::directInput(character));
    EXPECT_EQ(character, 0);
    ASSERT_TRUE(pc::dos::directInput(character));
    EXPECT_EQ(character, 0x48);
    EXPECT_EQ(pc::dos::readCharNoEcho(), 'a');
    EXPECT_FALSE(pc::dos::directInput(character));
    EXPECT_FALSE(pc::dos::inputStatus());
}

TEST_F(KeyboardTest, FlushDropsWaitingKeys) {
    pc::keyboard::pushKey(0x011B);
    pc::keyboard::pushKey(0x4800);
    uint8_t character = 0;
    pc::dos::directInput(character); // Esc
    pc::dos::directInput(character); // 0 of Up; its scan code is pending
    // Both keys have been started on, so the pending scan code is all that is left; a flush that
    // emptied only the ring would leave inputStatus true.
    pc::dos::flushInput();
    EXPECT_FALSE(pc::dos::inputStatus());
}

TEST_F(KeyboardTest, ShiftFlagsAreTheBiosDataByte) {
    // Alt is 0x08 and NumLock 0x20, together 0x28.
    pc::keyboard::setShiftFlags(pc::keyboard::Alt | pc::keyboard::NumLock);
    EXPECT_EQ(pc::bios::shiftFlags(), 0x28);
    EXPECT_EQ(pc::peek8(pc::map::kBiosData, pc::map::kShiftFlags), 0x28);
}

TEST(KeyNames, GiveTheBiosCodes) {
    constexpr uint8_t kNumLock = pc::keyboard::NumLock, kCapsLock = pc::keyboard::CapsLock,
                      kAlt = pc::keyboard::Alt;
    // The low byte shows the effect of the modifiers: Kp0 gives 0x5200 as Ins, but 0x5230 with
    // NumLock, 0x30 being '0'. Shift undoes NumLock for Kp8, and CapsLock swaps the case of a
    // letter.
    struct Case {
        const char* name;
        uint8_t shiftFlags; // as the machine's stand when the key is pressed
        uint16_t code;
    } cases[] = {
        {"Enter", 0, 0x1C0D},
        {"Esc", 0, 0x011B},
        {"Tab", 0, 0x0F09},
        {"Space", 0, 0x3920},
        {"Backspace", 0, 0x0E08},
        {"Up", 0, 0x4800},
        {"PgDn", 0, 0x5100},
        {"Ins", 0, 0x5200},
        {"Del", 0, 0x5300},
        {"F1", 0, 0x3B00},
        {"F10", 0, 0x4400},
        {"a", 0, 0x1E61},
        {"A", 0, 0x1E41},
        {"7", 0, 0x0837},
        {"Alt+X", 0, 0x2D00},
        {"Alt+x", 0, 0x2D00},
        {"Alt+1", 0, 0x7800},
        {"Alt+0", 0, 0x8100},
        {"Shift+Tab", 0, 0x0F00},
        {"Shift+a", 0, 0x1E41},
        {"Ctrl+C", 0, 0x2E03},
        {"Kp0", 0, 0x5200},
        {"Kp5", 0, 0x4C00},
        {"Kp6", 0, 0x4D00},
        {"Kp7", 0, 0x4700},
        {"KpDot", 0, 0x5300},
        {"Kp0", kNumLock, 0x5230},
        {"Kp5", kNumLock, 0x4C35},
        {"Kp9", kNumLock, 0x4939},
        {"KpDot", kNumLock, 0x532E},
        // Shift, Ctrl and Alt for every key, held or named; the locks as a keyboard has them.
        {"Ctrl+Tab", 0, 0x9400},
        {"Alt+Up", 0, 0x9800},
        {"Alt+Esc", 0, 0x0100},
        {"Ctrl+2", 0, 0x0300},
        {"Ctrl+[", 0, 0x1A1B},
        {"Alt+;", 0, 0x2700},
        {"Ctrl+Shift+F1", 0, 0x5E00},
        {"Shift+F12", 0, 0x8800},
        {"x", kAlt, 0x2D00},
        {"a", kCapsLock, 0x1E41},
        {"A", kCapsLock, 0x1E61},
        {"Shift+Kp8", kNumLock, 0x4800},
        {"Alt+Kp7", kNumLock, 0x4700},
        {"Ctrl+Kp5", 0, 0x8F00},
        {"KpStar", kNumLock, 0x372A},
        {"!", 0, 0x0221},
        {"Alt+!", 0, 0x7800},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a failed lookup can't pass with the code of the case before.
        uint16_t code = 0;
        EXPECT_TRUE(pc::keyboard::keyCode(c.name, c.shiftFlags, code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name << " with shift flags " << int(c.shiftFlags);
    }
    uint16_t code = 0;
    // Besides unknown names these cover trailing text, a modifier without a key, and Ctrl+1, a
    // real key pair that has no BIOS code.
    for (const char* bad : {"Foo", "F11x", "F0", "Kp", "KpA", "Ctrl+1", "Alt+"})
        EXPECT_FALSE(pc::keyboard::keyCode(bad, 0, code)) << bad;
}

TEST(KeyNames, CharactersTypeWithTheirScanCodes) {
    uint16_t code = 0;
    ASSERT_TRUE(pc::keyboard::characterKey('!', code));
    EXPECT_EQ(code, 0x0221);
    ASSERT_TRUE(pc::keyboard::characterKey(' ', code));
    EXPECT_EQ(code, 0x3920);
    // A capital needs no Shift flag from the caller: 'Z' is 0x5A under scan code 0x2C.
    ASSERT_TRUE(pc::keyboard::characterKey('Z', code));
    EXPECT_EQ(code, 0x2C5A);
    EXPECT_FALSE(pc::keyboard::characterKey('\x80', code));
}

} // namespace
