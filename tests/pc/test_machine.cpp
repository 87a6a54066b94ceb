#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/machine.h"
#include "pc/power.h"

namespace {

TEST(Machine, RealModeAddressingAndLittleEndianAccess) {
    ASSERT_GE(pc::createMachine(), 0);
    pc::poke32(0x1234, 0x0010, 0xAABBCCDD);
    // 1234:0010 and 1235:0000 are the same linear byte.
    EXPECT_EQ(pc::peek8(0x1235, 0x0000), 0xDD);
    EXPECT_EQ(pc::peek16(0x1235, 0x0002), 0xAABB);
    EXPECT_EQ(pc::peek32(0x1234, 0x0010), 0xAABBCCDDu);
    EXPECT_EQ(pc::real(0x1234, 0x0010), pc::machine().memory + 0x12350);
    // The highest real-mode address reaches into the high memory area.
    pc::poke16(0xFFFF, 0xFFFE, 0x1234);
    EXPECT_EQ(pc::machine().memory[0x10FFEE], 0x34);
}

TEST(Machine, ExtendedMemoryFollowsTheRecordAndIsZero) {
    pc::MachineOptions options;
    options.xmsKb = 1024;
    options.emsKb = 512;
    ASSERT_GE(pc::createMachine(options), 0);
    uint8_t* xms = pc::xmsMemory();
    uint8_t* ems = pc::emsMemory();
    EXPECT_GE(xms, reinterpret_cast<uint8_t*>(&pc::machine()) + sizeof(pc::Machine));
    EXPECT_GE(ems, xms + 1024 * 1024);
    EXPECT_EQ(xms[1024 * 1024 - 1], 0);
    ems[512 * 1024 - 1] = 7;
    EXPECT_EQ(ems[512 * 1024 - 1], 7);
}

// A child process attaches through the inherited descriptor and sees the same bytes.
TEST(Machine, ChildAttachesThroughTheInheritedDescriptor) {
    int fd = pc::createMachine();
    ASSERT_GE(fd, 0);
    pc::poke16(0x0040, 0x0100, 0x5A5A);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("KAV_MACHINE_FD", std::to_string(fd).c_str(), 1);
        bool ok = pc::attachMachine() && pc::peek16(0x0040, 0x0100) == 0x5A5A;
        if (ok)
            pc::poke16(0x0040, 0x0100, 0xA5A5);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(pc::peek16(0x0040, 0x0100), 0xA5A5);
}

// Clearing gives whole pages back and writes only the bytes at its ends: a clear in a child
// is seen by the parent, the bytes around the range keep their values, and the pages that
// hold data are told apart from those that read as zero.
TEST(Machine, ClearedBytesReadZeroInEveryProcessAndOnlyWrittenPagesAreHeld) {
    int fd = pc::createMachine();
    ASSERT_GE(fd, 0);
    uint8_t* video = pc::machine().video;
    const size_t written[] = {100, 5000, 9000, 3 * 4096 + 1, 200000};
    for (size_t at : written)
        video[at] = 0x5A;
    std::vector<pc::ByteRange> held = pc::heldBytes(video, 300000);
    for (size_t at : written) {
        bool covered = false;
        for (const pc::ByteRange& range : held)
            covered = covered || (range.begin <= at && at < range.end);
        EXPECT_TRUE(covered) << at;
    }
    EXPECT_LT(held.back().end, 300000u); // the rest of the range reads as zero
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("KAV_MACHINE_FD", std::to_string(fd).c_str(), 1);
        if (!pc::attachMachine())
            _exit(1);
        pc::clearMachineBytes(pc::machine().video + 101, 200000 - 101);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Between the pages at the ends of the cleared range nothing is held any more (looked at
    // before any byte there is read: reading memory that holds nothing makes it held).
    const size_t videoOffset = size_t(video - reinterpret_cast<uint8_t*>(&pc::machine()));
    const size_t wholeFrom = (videoOffset + 101 + 4095) / 4096 * 4096 - videoOffset;
    for (const pc::ByteRange& range : pc::heldBytes(video + wholeFrom, 190000 - wholeFrom))
        ADD_FAILURE() << "held " << range.begin << ".." << range.end;
    EXPECT_EQ(video[100], 0x5A);
    EXPECT_EQ(video[200000], 0x5A);
    for (size_t at : {101, 5000, 9000, 3 * 4096 + 1, 199999})
        EXPECT_EQ(video[at], 0) << at;
}

// A program run: the child starts on the launcher's machine, reads its command tail and
// ends with an exit code; its blocks go back to the arena.
TEST(Machine, AProgramRunEndsWithItsExitCodeAndReleasesItsBlocks) {
    int fd = pc::createMachine();
    ASSERT_GE(fd, 0);
    uint16_t segment = 0, before = 0;
    pc::dos::allocateMemory(0xFFFF, segment, before);
    pc::ProcessImage image;
    ASSERT_EQ(pc::createProcess(nullptr, 0, " /v", image), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("KAV_MACHINE_FD", std::to_string(fd).c_str(), 1);
        if (!pc::startProgram() || pc::commandTail() != " /v")
            _exit(99);
        uint16_t block = 0, largest = 0;
        pc::dos::allocateMemory(0x100, block, largest);
        pc::dos::terminate(7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    uint16_t after = 0;
    pc::dos::allocateMemory(0xFFFF, segment, after);
    EXPECT_EQ(after, before);
}

TEST(Machine, AttachFailsWithoutAValidDescriptor) {
    unsetenv("KAV_MACHINE_FD");
    EXPECT_FALSE(pc::attachMachine());
    setenv("KAV_MACHINE_FD", "notanumber", 1);
    EXPECT_FALSE(pc::attachMachine());
    unsetenv("KAV_MACHINE_FD");
}

} // namespace
