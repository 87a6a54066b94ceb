#include <gtest/gtest.h>

#include <string>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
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
    for (uint16_t i = 0; i < 15; ++i)
        EXPECT_TRUE(pc::keyboard::pushKey(uint16_t(0x1E00 + i)));
    EXPECT_FALSE(pc::keyboard::pushKey(0x3000)); // full: dropped
    uint16_t key = 0;
    ASSERT_TRUE(pc::bios::peekKey(key));
    EXPECT_EQ(key, 0x1E00);
    for (uint16_t i = 0; i < 15; ++i)
        EXPECT_EQ(pc::bios::readKey(), 0x1E00 + i);
    EXPECT_FALSE(pc::bios::peekKey(key));
    // Head and tail wrapped around inside the 16 words at 0040:001Eh.
    uint16_t head = pc::peek16(pc::map::kBiosData, pc::map::kKeyboardHead);
    EXPECT_GE(head, 0x1E);
    EXPECT_LT(head, 0x3E);
}

TEST_F(KeyboardTest, DosInputGivesAKeyWithoutCharacterInTwoReads) {
    pc::keyboard::pushKey(0x4800); // Up
    pc::keyboard::pushKey(0x1E61); // a
    EXPECT_TRUE(pc::dos::inputStatus());
    uint8_t character = 0xFF;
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
    pc::dos::flushInput();
    EXPECT_FALSE(pc::dos::inputStatus());
}

TEST_F(KeyboardTest, ShiftFlagsAreTheBiosDataByte) {
    pc::keyboard::setShiftFlags(pc::keyboard::Alt | pc::keyboard::NumLock);
    EXPECT_EQ(pc::bios::shiftFlags(), 0x28);
    EXPECT_EQ(pc::peek8(pc::map::kBiosData, pc::map::kShiftFlags), 0x28);
}

TEST(KeyNames, GiveTheBiosCodes) {
    struct Case {
        const char* name;
        bool numLock;
        uint16_t code;
    } cases[] = {
        {"Enter", false, 0x1C0D},     {"Esc", false, 0x011B},       {"Tab", false, 0x0F09},
        {"Space", false, 0x3920},     {"Backspace", false, 0x0E08}, {"Up", false, 0x4800},
        {"PgDn", false, 0x5100},      {"Ins", false, 0x5200},       {"Del", false, 0x5300},
        {"F1", false, 0x3B00},        {"F10", false, 0x4400},       {"a", false, 0x1E61},
        {"A", false, 0x1E41},         {"7", false, 0x0837},         {"Alt+X", false, 0x2D00},
        {"Alt+x", false, 0x2D00},     {"Alt+1", false, 0x7800},     {"Alt+0", false, 0x8100},
        {"Shift+Tab", false, 0x0F00}, {"Shift+a", false, 0x1E41},   {"Ctrl+C", false, 0x2E03},
        {"Kp0", false, 0x5200},       {"Kp5", false, 0x4C00},       {"Kp6", false, 0x4D00},
        {"Kp7", false, 0x4700},       {"KpDot", false, 0x5300},     {"Kp0", true, 0x5230},
        {"Kp5", true, 0x4C35},        {"Kp9", true, 0x4939},        {"KpDot", true, 0x532E},
    };
    for (const Case& c : cases) {
        uint16_t code = 0;
        EXPECT_TRUE(pc::keyboard::keyCode(c.name, c.numLock, code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name << (c.numLock ? " with Num Lock" : "");
    }
    uint16_t code = 0;
    for (const char* bad : {"Foo", "F11x", "F0", "Kp", "KpA", "Ctrl+1", "Alt+"})
        EXPECT_FALSE(pc::keyboard::keyCode(bad, false, code)) << bad;
}

TEST(KeyNames, CharactersTypeWithTheirScanCodes) {
    uint16_t code = 0;
    ASSERT_TRUE(pc::keyboard::characterKey('!', code));
    EXPECT_EQ(code, 0x0221);
    ASSERT_TRUE(pc::keyboard::characterKey(' ', code));
    EXPECT_EQ(code, 0x3920);
    ASSERT_TRUE(pc::keyboard::characterKey('Z', code));
    EXPECT_EQ(code, 0x2C5A);
    EXPECT_FALSE(pc::keyboard::characterKey('\x80', code));
}

} // namespace
