/*
 * Checks how a process is built, ended and released under the emulated DOS: the fields of its PSP,
 * the ownership of its memory blocks, the exit code and the DOS version. createProcess makes the
 * new PSP current, so later allocations belong to it until releaseProcess hands control back to
 * the parent. SetUp builds a new machine for each test and marks it in-process, so terminate
 * throws instead of ending the test run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/machine.h"

namespace {

class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
        pc::setInProcess(true);
    }
    // Asks for more paragraphs than real mode can hold, so the call fails, allocates nothing and
    // reports the largest free block.
    static uint16_t largestFree() {
        uint16_t segment = 0, largest = 0;
        pc::dos::allocateMemory(0xFFFF, segment, largest);
        return largest;
    }
};

TEST_F(ProcessTest, PspHoldsEnvironmentAndCommandTail) {
    const uint8_t environment[] = {0x34, 0x12, 0x78, 0x56, 'A', '=', '1', 0, 0};
    pc::ProcessImage image;
    ASSERT_EQ(pc::createProcess(environment, sizeof environment, " /x pic.tif", image), 0);
    uint16_t psp = image.pspSegment;
    EXPECT_EQ(pc::dos::getPsp(), psp);
    // The bytes CD 20, an INT 20h instruction, read as a little-endian word.
    EXPECT_EQ(pc::peek16(psp, 0), 0x20CD);
    EXPECT_EQ(pc::peek16(psp, 0x2C), image.environmentSegment);
    EXPECT_EQ(std::memcmp(pc::real(image.environmentSegment, 0), environment, sizeof environment),
              0);
    // The length byte leaves out the carriage return that ends the tail.
    EXPECT_EQ(pc::peek8(psp, 0x80), 11);
    EXPECT_EQ(std::memcmp(pc::real(psp, 0x81), " /x pic.tif\r", 12), 0);
    EXPECT_EQ(pc::commandTail(), " /x pic.tif");
    // Both blocks belong to the new PSP.
    EXPECT_EQ(pc::peek16(uint16_t(psp - 1), 1), psp);
    EXPECT_EQ(pc::peek16(uint16_t(image.environmentSegment - 1), 1), psp);
}

TEST_F(ProcessTest, TailIsCutTo127CharactersAndItsCarriageReturnStaysInTheBlock) {
    pc::ProcessImage image;
    ASSERT_EQ(pc::createProcess(nullptr, 0, std::string(200, 'x'), image), 0);
    uint16_t psp = image.pspSegment;
    EXPECT_EQ(pc::peek8(psp, 0x80), 127);
    // The tail starts at 0x81, so after 127 characters the return lands at 0x100, one byte past
    // the 256-byte PSP.
    EXPECT_EQ(pc::peek8(psp, 0x100), '\r');
    EXPECT_EQ(pc::commandTail(), std::string(127, 'x'));
    // The control block behind the PSP's block is intact: the arena still works.
    uint16_t segment = 0, largest = 0;
    EXPECT_EQ(pc::dos::allocateMemory(0x10, segment, largest), 0);
}

TEST_F(ProcessTest, ReleaseFreesEveryBlockOfTheProgramAndRestoresTheParent) {
    uint16_t before = largestFree();
    pc::ProcessImage parent, child;
    ASSERT_EQ(pc::createProcess(nullptr, 0, "", parent), 0);
    uint16_t afterParent = largestFree();
    ASSERT_EQ(pc::createProcess(nullptr, 0, "", child), 0);
    uint16_t segment = 0, largest = 0;
    // This block is allocated after child was filled in, so release has to find it by its owner.
    // That owner is the word at offset 1 of the control block, one paragraph below the segment.
    ASSERT_EQ(pc::dos::allocateMemory(0x100, segment, largest), 0);
    EXPECT_EQ(pc::peek16(uint16_t(segment - 1), 1), child.pspSegment);
    EXPECT_EQ(pc::peek16(child.pspSegment, 0x16), parent.pspSegment);
    pc::releaseProcess(child);
    EXPECT_EQ(pc::dos::getPsp(), parent.pspSegment);
    EXPECT_EQ(largestFree(), afterParent);
    pc::releaseProcess(parent);
    EXPECT_EQ(largestFree(), before);
}

TEST_F(ProcessTest, TerminateInProcessThrowsTheExitCode) {
    try {
        pc::dos::terminate(166);
        FAIL() << "terminate returned";
    } catch (const pc::Terminated& end) {
        EXPECT_EQ(end.exitCode, 166);
    }
}

TEST_F(ProcessTest, VersionIsMajorInTheLowByte) {
    EXPECT_EQ(pc::dos::getVersion(), 0x0005);
}

} // namespace
