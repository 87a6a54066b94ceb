/*
 * Drives the emulated I/O ports as a program would, with outb and inb, and checks the speaker,
 * timer channel 2, the CMOS registers and an unused port. Time moves through pc::poll(), 100 µs a
 * call here, so the timer counts and the times in the speaker log are exact.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pc/hardware/clock.h"
#include "pc/hardware/ports.h"
#include "pc/hardware/speaker.h"
#include "pc/machine.h"

namespace {

class PortsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
    }
    // The control byte has to come first, as it sets the order of the two data bytes. 2010 is
    // 0x07DA, so 0xDA goes out before 0x07.
    static void setDivisor(uint16_t divisor) {
        pc::outb(0x43, 0xB6); // channel 2, low then high byte, square wave
        pc::outb(0x42, uint8_t(divisor & 0xFF));
        pc::outb(0x42, uint8_t(divisor >> 8));
    }
};

TEST_F(PortsTest, SpeakerSoundsWhileGateAndDataBitsAreSet) {
    setDivisor(2010);
    uint16_t divisor = 0;
    EXPECT_FALSE(pc::speakerTone(divisor));
    pc::outb(0x61, pc::inb(0x61) | 1); // the gate alone is silent
    EXPECT_FALSE(pc::speakerTone(divisor));
    pc::outb(0x61, pc::inb(0x61) | 3);
    EXPECT_TRUE(pc::speakerTone(divisor));
    EXPECT_EQ(divisor, 2010);
    pc::outb(0x61, pc::inb(0x61) & ~3);
    EXPECT_FALSE(pc::speakerTone(divisor));
}

TEST_F(PortsTest, HeadlessRunsLogEverySpeakerChange) {
    char folder[] = "/tmp/kav-speaker-XXXXXX";
    // mkdtemp writes the final name over the X characters, so folder must be a writable array.
    ASSERT_TRUE(mkdtemp(folder));
    pc::InputState& input = pc::machine().input;
    input.headless = 1;
    std::strcpy(input.outDir, folder);
    setDivisor(20000);
    pc::outb(0x61, pc::inb(0x61) | 3);
    for (int i = 0; i < 1000; ++i) // 100 ms
        pc::poll();
    // The divisor goes in as two bytes, but the log must show one change, not a half-written
    // value.
    setDivisor(36000); // a new pitch while sounding
    for (int i = 0; i < 1000; ++i)
        pc::poll();
    pc::outb(0x61, pc::inb(0x61) & ~3);
    // The machine is still running here, so each line must have reached the file already.
    std::ifstream log(std::string(folder) + "/speaker.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "0 20000 on\n100 36000 on\n200 36000 off\n");
    std::filesystem::remove_all(folder);
}

TEST_F(PortsTest, LatchedCountReadsLowThenHighWithinTheDivisor) {
    setDivisor(1000);
    for (int i = 0; i < 7; ++i)
        pc::poll();
    // The latch freezes the count, so both byte reads belong to the same moment.
    pc::outb(0x43, 0x80); // latch channel 2
    uint16_t count = pc::inb(0x42);
    count |= uint16_t(pc::inb(0x42) << 8);
    // 700 µs are 835 timer counts: 835 mod 1000 counted down from 1000.
    EXPECT_EQ(count, 1000 - 835);
}

TEST_F(PortsTest, CmosGivesTheFloppyTypesAtRegister10h) {
    pc::machine().dos.floppyTypes = 0x40;
    pc::outb(0x70, 0x10);
    EXPECT_EQ(pc::inb(0x71), 0x40);
    // Status register B: 02h means 24-hour time with BCD values.
    pc::outb(0x70, 0x0B);
    EXPECT_EQ(pc::inb(0x71), 0x02);
}

TEST_F(PortsTest, PortsWithoutADeviceReadFFh) {
    EXPECT_EQ(pc::inb(0x0300), 0xFF);
}

} // namespace
