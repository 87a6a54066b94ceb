/*
 * Checks what the BIOS reports about a newly created machine, through its configuration table and
 * its equipment word.
 */
#include <gtest/gtest.h>

#include "pc/bios/bios.h"
#include "pc/machine.h"

namespace {

TEST(SystemBios, ConfigurationTableSaysAtClass) {
    ASSERT_GE(pc::createMachine(), 0);
    uint16_t segment = 0, offset = 0;
    ASSERT_TRUE(pc::bios::systemConfiguration(segment, offset));
    EXPECT_EQ(segment, 0xF000);
    EXPECT_EQ(pc::peek16(segment, offset), 8); // table length
    EXPECT_EQ(pc::peek8(segment, uint16_t(offset + 2)), 0xFC);
}

TEST(SystemBios, EquipmentWordSaysColour80x25AndNoFloppyByDefault) {
    ASSERT_GE(pc::createMachine(), 0);
    uint16_t equipment = pc::bios::equipmentWord();
    // Bits 4 and 5 give the initial video mode; 10b is 80x25 colour.
    EXPECT_EQ(equipment & 0x30, 0x20);
    EXPECT_EQ(equipment & 0x01, 0);
}

} // namespace
