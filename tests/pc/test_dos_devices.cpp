/*
 * Checks disk faults and the critical-error handler, then the tables and calls that describe
 * drives and current directories. SetUp gives A: a floppy drive with no disk, prepares a folder
 * that can serve as one, and hooks interrupt 24h. A DOS call that meets a fault runs the handler,
 * which records what it was told in a global log and answers abort, retry, ignore or fail; the
 * tests then compare the call's result with that answer. The BIOS sector services report faults by
 * status instead.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dos_fixture.h"
#include "launcher/front_end/script.h"
#include "pc/bios/bios.h"
#include "pc/dos/interrupts.h"
#include "pc/memory_map.h"

namespace {

using namespace pc::dos;

// What the critical-error handler saw and how it answers.
struct HandlerLog {
    int calls = 0;
    pc::Regs lastRegs;
    pc::ExtendedErrorInfo lastError{};
    // Fail unless a test chooses otherwise, so that a fault comes back to the caller as its error
    // code.
    uint8_t answer = pc::CriticalFail;
    std::string diskToInsert; // inserted into A: before answering
} handlerLog;

void criticalHandler(pc::Regs& regs) {
    ++handlerLog.calls;
    // Saved before AL is overwritten with the answer, because AL arrives holding the drive number.
    handlerLog.lastRegs = regs;
    // The extended error has to be set before the handler runs, so that a program can ask for it
    // from inside.
    handlerLog.lastError = getExtendedError();
    if (!handlerLog.diskToInsert.empty()) {
        std::string error;
        changeDisk(0, handlerLog.diskToInsert, error);
        // The disk goes in only once; later calls just answer.
        handlerLog.diskToInsert.clear();
    }
    regs.setAl(handlerLog.answer);
}

class DosDevices : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        // The log is global and would otherwise keep the calls and the answer of the test before.
        handlerLog = HandlerLog();
        std::string error;
        // An empty path mounts the drive without a disk in it.
        ASSERT_TRUE(mountFloppy(0, "", error)) << error;
        disk = makeFolder();
        writeFile(disk + "/pic.gif", "GIF");
        pc::setVector(0x24, criticalHandler);
    }
    void TearDown() override {
        pc::setVector(0x24, nullptr);
        DosTest::TearDown();
    }
    std::string disk;
};

TEST_F(DosDevices, AnEmptyDriveIsNotReadyAndFailGivesTheError) {
    handlerLog.answer = pc::CriticalFail;
    EXPECT_EQ(findFirst("A:*.*", Directory), NotReady);
    EXPECT_EQ(handlerLog.calls, 1);
    EXPECT_EQ(handlerLog.lastRegs.al(), 0);        // drive A
    // The low byte of DI carries the error code.
    EXPECT_EQ(handlerLog.lastRegs.di & 0xFF, 2);   // drive not ready
    EXPECT_EQ(handlerLog.lastRegs.ah() & 0x80, 0); // a disk error
    // Bits 3, 4 and 5 say that fail, retry and ignore are allowed: 08h + 10h + 20h = 38h.
    EXPECT_EQ(handlerLog.lastRegs.ah() & 0x38, 0x38);
    // Drive not ready: hardware failure, retry after the user acts, block device.
    EXPECT_EQ(handlerLog.lastError.code, NotReady);
    EXPECT_EQ(handlerLog.lastError.errorClass, 5);
    EXPECT_EQ(handlerLog.lastError.action, 7);
    EXPECT_EQ(handlerLog.lastError.locus, 2);
    // The error must still be there for the program after the handler has answered.
    pc::ExtendedErrorInfo after = getExtendedError();
    EXPECT_EQ(after.code, NotReady);
    uint16_t handle = 0;
    EXPECT_EQ(open("A:\\PIC.GIF", 0, handle), NotReady);
}

TEST_F(DosDevices, RetryReallyRetriesAndSeesANewDisk) {
    handlerLog.answer = pc::CriticalRetry;
    handlerLog.diskToInsert = disk;
    ASSERT_EQ(findFirst("A:\\*.GIF", 0), Ok);
    // The first attempt fails and calls the handler, which inserts the disk; the second succeeds,
    // so there is no second call.
    EXPECT_EQ(handlerLog.calls, 1);
    EXPECT_STREQ(dta.name, "PIC.GIF");
}

// A handler that waits for the user, as the environment's box does, and then retries.
void pollThenRetry(pc::Regs& regs) {
    ++handlerLog.calls;
    // Polls make the script advance while the DOS call is still waiting. At 100 µs of virtual time
    // each, 1000 of them pass 0.1 s, about 1.8 BIOS ticks, so one call may not outlast the
    // script's wait and the handler can be called again.
    for (int i = 0; i < 1000; ++i)
        pc::poll();
    regs.setAl(pc::CriticalRetry);
}

TEST_F(DosDevices, RetryAfterTheScriptInsertedTheDiskSucceeds) {
    writeFile(root + "/run.txt", "wait 4 ticks\ndisk A " + disk + "\n");
    std::string error;
    ASSERT_TRUE(pc::script::load(root + "/run.txt", error)) << error;
    pc::setVector(0x24, pollThenRetry);
    uint16_t handle = 0;
    ASSERT_EQ(open("A:\\PIC.GIF", 0, handle), Ok);
    EXPECT_GE(handlerLog.calls, 1);
    EXPECT_EQ(close(handle), Ok);
}

TEST_F(DosDevices, AbortEndsTheProgram) {
    handlerLog.answer = pc::CriticalAbort;
    // Abort does not return to the caller: it unwinds the program with an exception.
    EXPECT_THROW(findFirst("A:*.*", Directory), pc::Terminated);
    EXPECT_EQ(handlerLog.calls, 1);
}

TEST_F(DosDevices, IgnoreShowsAnEmptyDiskButNeverAWriteThatDidNotHappen) {
    handlerLog.answer = pc::CriticalIgnore;
    EXPECT_EQ(findFirst("A:*.*", Directory), NoMoreFiles);
    uint16_t handle = 0;
    // Ignoring a fault must not look like success here, as the program would believe it had a new
    // file.
    EXPECT_EQ(create("A:\\NEW.TXT", 0, handle), NotReady);
    EXPECT_EQ(handlerLog.calls, 2);
    // A file opened before the disk was taken out reads nothing once the fault is ignored.
    std::string error;
    ASSERT_TRUE(changeDisk(0, disk, error));
    ASSERT_EQ(open("A:\\PIC.GIF", 0, handle), Ok);
    ASSERT_TRUE(changeDisk(0, "", error));
    char buffer[4];
    // Starts at 99 so that the 0 below must have been written by the read.
    uint16_t done = 99;
    EXPECT_EQ(read(handle, buffer, 4, done), Ok);
    EXPECT_EQ(done, 0);
    // One call each for the search, the create and the read; the open with the disk in place
    // raised none.
    EXPECT_EQ(handlerLog.calls, 3);
    EXPECT_EQ(close(handle), Ok);
}

TEST_F(DosDevices, AWriteProtectedDiskRefusesWrites) {
    std::string error;
    ASSERT_TRUE(changeDisk(0, disk, error)) << error;
    setWriteProtected(0, true);
    uint16_t handle = 0, done = 0;
    EXPECT_EQ(create("A:\\NEW.TXT", 0, handle), WriteProtected);
    EXPECT_EQ(handlerLog.lastRegs.di & 0xFF, 0); // write-protect
    // Bit 0 of AH is set when the fault came during a write.
    EXPECT_EQ(handlerLog.lastRegs.ah() & 1, 1);  // during a write
    EXPECT_EQ(handlerLog.lastError.errorClass, 11);
    EXPECT_EQ(handlerLog.lastError.action, 7);
    EXPECT_EQ(pc::dos::remove("A:\\PIC.GIF"), WriteProtected);
    // Opening for reading and writing is still allowed; the protection is met at the write.
    ASSERT_EQ(open("A:\\PIC.GIF", 2, handle), Ok);
    EXPECT_EQ(write(handle, "x", 1, done), WriteProtected);
    EXPECT_EQ(close(handle), Ok);
    EXPECT_EQ(readFile(disk + "/pic.gif"), "GIF");
    EXPECT_FALSE(std::filesystem::exists(disk + "/new.txt"));
}

TEST_F(DosDevices, BiosSectorServicesReportDiskAndWriteProtection) {
    uint8_t sector[512];
    EXPECT_EQ(pc::bios::diskRead(0, 0, 0, 1, 1, sector), 0x80);
    // The status call repeats the result of the last operation.
    EXPECT_EQ(pc::bios::diskStatus(0), 0x80);
    std::string error;
    ASSERT_TRUE(changeDisk(0, disk, error));
    ASSERT_EQ(pc::bios::diskRead(0, 0, 0, 1, 1, sector), 0x00);
    // The disk is a host folder, yet its first sector must end with the boot signature 55h AAh.
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
    // Writes back the sector just read.
    EXPECT_EQ(pc::bios::diskWrite(0, 0, 0, 1, 1, sector), 0x00);
    EXPECT_EQ(pc::bios::diskStatus(0), 0x00);
    setWriteProtected(0, true);
    EXPECT_EQ(pc::bios::diskWrite(0, 0, 0, 1, 1, sector), 0x03);
    EXPECT_EQ(pc::bios::diskStatus(0) & 3, 3);
    EXPECT_EQ(pc::bios::diskRead(0x80, 0, 0, 1, 1, sector),
              0x01); // no such BIOS drive
    EXPECT_EQ(handlerLog.calls, 0);
}

TEST_F(DosDevices, DriveParameterBlocksCarryTheMediaDescriptor) {
    uint16_t segment = 0, offset = 0;
    // This call counts drives from 1 = A, while the first byte of the block counts from 0, so 3
    // here gives 2 there.
    ASSERT_EQ(getDriveParameterBlock(3, segment, offset), Ok);
    EXPECT_EQ(pc::peek8(segment, offset), 2);         // drive C
    EXPECT_EQ(pc::peek8(segment, offset + 23), 0xF8); // fixed disk
    EXPECT_EQ(pc::peek16(segment, offset + 2), 512);  // bytes per sector
    EXPECT_EQ(getDriveParameterBlock(1, segment, offset),
              NotReady); // no disk in A:
    std::string error;
    ASSERT_TRUE(changeDisk(0, disk, error));
    ASSERT_EQ(getDriveParameterBlock(1, segment, offset), Ok);
    EXPECT_EQ(pc::peek8(segment, offset + 23), 0xF0); // floppy
    EXPECT_EQ(getDriveParameterBlock(10, segment, offset), InvalidDrive);
}

TEST_F(DosDevices, FloppiesShowInTheEquipmentWordAndCmos) {
    uint16_t equipment = pc::peek16(pc::map::kBiosData, pc::map::kEquipmentWord);
    EXPECT_EQ(equipment & 1, 1);
    // Bits 6 and 7 hold the number of floppy drives less one, and bit 0 says whether there are any
    // at all.
    EXPECT_EQ((equipment >> 6) & 3, 0); // one floppy drive
    EXPECT_EQ(pc::machine().dos.floppyTypes, 0x40);
    std::string error;
    ASSERT_TRUE(mountFloppy(1, disk, error));
    equipment = pc::peek16(pc::map::kBiosData, pc::map::kEquipmentWord);
    EXPECT_EQ((equipment >> 6) & 3, 1);
    // A: has the high four bits and B: the low four, so mounting B: turns 40h into 44h.
    EXPECT_EQ(pc::machine().dos.floppyTypes, 0x44);
    EXPECT_FALSE(changeDisk(2, disk, error)); // C: is not a floppy
}

TEST_F(DosDevices, MountingNeedsAFolderAndAFloppyLetter) {
    std::string error;
    EXPECT_FALSE(mountFolder(3, root + "/missing", error));
    // The message has to name the folder that could not be mounted.
    EXPECT_NE(error.find("missing"), std::string::npos);
    writeFile(root + "/plain.txt", "x");
    EXPECT_FALSE(mountFolder(3, root + "/plain.txt", error));
    EXPECT_FALSE(mountFloppy(2, disk, error));
    // Letters run from 0 to 25, so 26 is one past Z.
    EXPECT_FALSE(mountFolder(26, root, error));
    EXPECT_FALSE(pc::machine().dos.drives[3].kind);
    // A relative folder is made absolute.
    std::filesystem::path previous = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is put back before the ASSERT, which
    // could leave the test early, and before the lookup, which shows that the path was fixed when
    // mounting.
    std::filesystem::current_path(root);
    bool mounted = mountFolder(3, ".", error);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(mounted) << error;
    std::string host;
    ASSERT_TRUE(hostPath("D:\\PLAIN.TXT", host));
    EXPECT_EQ(host, std::filesystem::canonical(root).string() + "/plain.txt");
}

// The walk the environment makes: list of lists, its CDS pointer at 16h,
// entries found by their "X:\" paths, drives listed by the physical bit of the
// flags word at 43h.
TEST_F(DosDevices, TheCurrentDirectoryStructureCanBeWalked) {
    std::string error;
    ASSERT_TRUE(mountFolder(4, makeFolder(), error)); // E:
    std::filesystem::create_directories(root + "/Sub/Deep");
    ASSERT_EQ(changeDirectory("C:\\SUB\\DEEP"), Ok);

    uint16_t segment = 0, offset = 0;
    getListOfLists(segment, offset);
    // The word just before the list of lists is the segment of the first memory control block.
    EXPECT_EQ(pc::peek16(segment, uint16_t(offset - 2)), pc::map::kFirstMcb);
    uint32_t cds = pc::peek32(segment, uint16_t(offset + 0x16));
    // A far pointer is stored offset first, so the segment is in the high word.
    uint8_t* first = pc::real(uint16_t(cds >> 16), uint16_t(cds));
    auto isPath = [](const uint8_t* p) {
        return p[0] >= 'A' && p[0] <= 'Z' && p[1] == ':' && p[2] == '\\';
    };
    // The entry size is found by searching for the next text that looks like a root path, as a
    // program that does not know the DOS version would do.
    int entrySize = 1;
    while (!isPath(first + entrySize))
        ++entrySize;
    EXPECT_EQ(entrySize, 88);
    std::string physical;
    for (int drive = 0; isPath(first + drive * entrySize); ++drive) {
        const uint8_t* entry = first + drive * entrySize;
        EXPECT_EQ(entry[0], 'A' + drive);
        // The flags word is little-endian, so its high byte is at 44h, and 40h there is bit 14,
        // the physical drive.
        uint8_t flagsHigh = entry[0x44];
        if (flagsHigh == 0x40)
            physical += char('A' + drive);
        ASSERT_LT(drive, 26);
    }
    // A: comes from SetUp, C: is the root folder and E: was mounted above; B: and D: have entries
    // but no physical bit.
    EXPECT_EQ(physical, "ACE");
    EXPECT_STREQ(reinterpret_cast<const char*>(first + 2 * entrySize), "C:\\SUB\\DEEP");
    char directory[64];
    // Here 1 is A:, so 3 is C:, 5 is E: and 6 is F:, which is not mounted. The text has no drive
    // letter and no leading backslash, so a root gives "".
    ASSERT_EQ(getCurrentDirectory(3, directory), Ok);
    EXPECT_STREQ(directory, "SUB\\DEEP");
    ASSERT_EQ(getCurrentDirectory(5, directory), Ok);
    EXPECT_STREQ(directory, "");
    EXPECT_EQ(getCurrentDirectory(6, directory), InvalidDrive);
}

TEST_F(DosDevices, DrivesAndDirectoriesChangeAsOnDos) {
    std::filesystem::create_directories(root + "/One/Two");
    uint8_t lastDrive = 0;
    // This call counts from 0 = A. A refused drive still fills in the number of drive letters.
    setCurrentDrive(20, lastDrive); // no such drive: nothing changes
    EXPECT_EQ(getCurrentDrive(), 2);
    EXPECT_EQ(lastDrive, 26);
    ASSERT_EQ(changeDirectory("one"), Ok);
    // Relative to ONE, the directory set just before. Case does not matter on the way in, and the
    // name comes back in upper case.
    ASSERT_EQ(changeDirectory("TWO"), Ok);
    char directory[64];
    ASSERT_EQ(getCurrentDirectory(0, directory), Ok);
    EXPECT_STREQ(directory, "ONE\\TWO");
    ASSERT_EQ(changeDirectory(".."), Ok);
    ASSERT_EQ(getCurrentDirectory(0, directory), Ok);
    EXPECT_STREQ(directory, "ONE");
    EXPECT_EQ(changeDirectory("NOTHERE"), PathNotFound);
    writeFile(root + "/file.txt", "f");
    // The name exists but is a file, which is no directory to change to.
    EXPECT_EQ(changeDirectory("\\FILE.TXT"), PathNotFound);
    ASSERT_EQ(changeDirectory("\\"), Ok);
    ASSERT_EQ(getCurrentDirectory(0, directory), Ok);
    EXPECT_STREQ(directory, "");
    // A: can become the current drive although no disk is in it.
    setCurrentDrive(0, lastDrive);
    EXPECT_EQ(getCurrentDrive(), 0);
    EXPECT_EQ(pc::machine().dos.majorVersion, 5);
}

} // namespace
