// The shared file services: handle slots, the write-protect and free-space checks, the
// read-only question with the attributes put back, the size check and the critical-error
// flag rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "browser_machine.h"
#include "env/files/file_services.h"
#include "env/message_boxes.h"
#include "env/screen/keyboard.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

// Drives the file services with real host files below root, which the services reach by upper-case
// DOS names: a.tif on the host is A.TIF to DOS. A service that asks something returns only after a
// key, so a test calls answerLater first, then the service, and looks at shot once the call is
// back. The handle slots, the critical-error flag, requiredSpace and the block fields are globals
// shared with the services; tests set them by hand to stage stale or failing states and read them
// to see what a call left behind.
struct FileServices : test::BrowserMachine {
    std::vector<uint8_t> shot;
    // Looks at the box that is up after a few ticks, then answers with a key.
    void answerLater(uint16_t key) {
        // The lambda runs later, while the service under test waits. The screen is copied before
        // the key goes in, because the key ends the box.
        test::atTick(3, [this, key] {
            shot = test::screen();
            test::pushKey(key);
        });
    }
    bool readOnly(const std::string& name) {
        // The owner's write bit on the host stands for the DOS read-only attribute; makeReadOnly
        // removes the same bit.
        return (fs::status(root / name).permissions() & fs::perms::owner_write) == fs::perms::none;
    }
    void makeReadOnly(const std::string& name) {
        fs::permissions(root / name, fs::perms::owner_write, fs::perm_options::remove);
    }
    static void selectDrive(uint8_t drive) {
        // setCurrentDrive hands back a last-drive value that no test needs. Drives count from 0
        // here, while currentDrive() counts from 1, so selectDrive(0) makes it answer 1.
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(drive, lastDrive);
    }
};

TEST_F(FileServices, SlotsCloseOnceAndAreEmptyAfterwards) {
    EXPECT_TRUE(closeCurrentFile()); // nothing open: silent success
    file("a.tif", 10);
    // Two handles on one file: closing the first slot must not disturb the second, which the
    // stale-handle step below still needs.
    ASSERT_EQ(pc::dos::open("A.TIF", 0, currentFileHandle), pc::dos::Ok);
    ASSERT_EQ(pc::dos::open("A.TIF", 0, outputFileHandle), pc::dos::Ok);
    EXPECT_TRUE(closeCurrentFile());
    EXPECT_EQ(currentFileHandle, 0);
    EXPECT_TRUE(closeCurrentFile());
    // Kept before the close, since closing sets the slot to 0 and the number would be lost.
    uint16_t stale = outputFileHandle;
    EXPECT_TRUE(closeOutputFile());
    outputFileHandle = stale; // already closed: DOS refuses, the slot is emptied anyway
    EXPECT_FALSE(closeOutputFile());
    EXPECT_EQ(outputFileHandle, 0);
}

TEST_F(FileServices, TheCriticalErrorFlagFailsACallThatDosAnsweredWell) {
    // The flag works once: the first dosFailed reports failure despite Ok and clears it, so the
    // second call with the same Ok succeeds.
    criticalErrorFlag = 1;
    EXPECT_TRUE(dosFailed(pc::dos::Ok));
    EXPECT_EQ(criticalErrorFlag, 0);
    EXPECT_FALSE(dosFailed(pc::dos::Ok));
    EXPECT_TRUE(dosFailed(pc::dos::AccessDenied));
}

TEST_F(FileServices, WriteProtectIsAskedOfRemovableDisksOnly) {
    std::string error;
    fs::create_directories(root / "floppy");
    ASSERT_TRUE(pc::dos::mountFloppy(0, (root / "floppy").string(), error)) << error;
    EXPECT_EQ(currentDrive(), 3);
    EXPECT_EQ(checkWriteProtect(), DriveWrite::Writable);
    // Drive 2 counted from 0 is the same C: that currentDrive() reported as 3.
    pc::dos::setWriteProtected(2, true); // a fixed disk never reaches the sector test
    EXPECT_EQ(checkWriteProtect(), DriveWrite::Writable);
    selectDrive(0);
    EXPECT_EQ(currentDrive(), 1);
    EXPECT_EQ(checkWriteProtect(), DriveWrite::Writable);
    pc::dos::setWriteProtected(0, true);
    EXPECT_EQ(checkWriteProtect(), DriveWrite::WriteProtected);
    block::bytes(pb::dosMajorVersion)[0] = 3; // the media byte one place lower
    EXPECT_EQ(checkWriteProtect(), DriveWrite::WriteProtected);
    // The write test must leave no trace on the disk, so the floppy's directory is still empty
    // after all the checks.
    EXPECT_TRUE(fs::is_empty(root / "floppy"));
}

TEST_F(FileServices, FreeSpaceTooSmallOrAnInvalidDriveIsReported) {
    // With 1024 bytes free, a request for exactly 1024 still fits and 1025 is the first to fail.
    pc::dos::setQuota(2, 1024);
    EXPECT_TRUE(checkFreeSpace(300));
    EXPECT_TRUE(checkFreeSpace(1024));
    answerLater(keys::Enter);
    EXPECT_FALSE(checkFreeSpace(1025));
    EXPECT_TRUE(test::textAt(shot, "Disk Error! Not enough space", 26 * 8, 210, 4));
    // A request of one byte rules out lack of space, so the failure can come only from the drive.
    pc::machine().dos.currentDrive = 5; // F: does not exist
    answerLater(keys::Enter);
    EXPECT_FALSE(checkFreeSpace(1));
    EXPECT_TRUE(test::textAt(shot, "Error!, Invalid Drive specification", 22 * 8, 213, 4));
}

TEST_F(FileServices, NoToTheReadOnlyQuestionLeavesTheFileAsItWas) {
    file("pic.tfd", 287);
    makeReadOnly("pic.tfd");
    // The no answer must reset this flag, or a later restoreAttributes would act on a change that
    // this question never made.
    block::attributesChanged = 1; // stale, from an earlier operation
    answerLater('n');
    EXPECT_EQ(askOverwriteReadOnly("PIC.TFD"), ReadOnlyAnswer::GiveUp);
    EXPECT_TRUE(test::textAt(shot, "File Error! File is marked as", 25 * 8, 205, 4));
    EXPECT_TRUE(readOnly("pic.tfd"));
    EXPECT_EQ(block::attributesChanged, 0);
    restoreAttributes("PIC.TFD");
    EXPECT_TRUE(readOnly("pic.tfd"));
}

TEST_F(FileServices, YesLiftsReadOnlyAndRestoreAttributesPutsItBack) {
    file("pic.tfd", 287);
    makeReadOnly("pic.tfd");
    answerLater('y');
    EXPECT_EQ(askOverwriteReadOnly("PIC.TFD"), ReadOnlyAnswer::Retry);
    EXPECT_FALSE(readOnly("pic.tfd"));
    EXPECT_EQ(block::attributesChanged, 1);
    EXPECT_TRUE(block::savedAttributes & pc::dos::ReadOnly);
    restoreAttributes("PIC.TFD");
    EXPECT_TRUE(readOnly("pic.tfd"));
    EXPECT_EQ(block::attributesChanged, 0);
    restoreAttributes("PIC.TFD"); // nothing lifted: nothing changes
    EXPECT_TRUE(readOnly("pic.tfd"));
}

TEST_F(FileServices, AWritableOrMissingFileGivesUpWithoutAQuestion) {
    file("open.tfd", 10);
    // No key is scheduled, so both calls have to return without waiting for one. A missing file
    // gets the same answer as a writable one.
    EXPECT_EQ(askOverwriteReadOnly("OPEN.TFD"), ReadOnlyAnswer::GiveUp);
    EXPECT_EQ(askOverwriteReadOnly("NONE.TFD"), ReadOnlyAnswer::GiveUp);
    EXPECT_FALSE(keyWaiting());
    EXPECT_EQ(block::attributesChanged, 0);
}

TEST_F(FileServices, ASourceMustBeLargerThan4096Bytes) {
    // The sizes sit on either side of the limit: 4096 is the largest refused, 4097 the smallest
    // accepted.
    file("small.tif", 4096);
    file("large.tif", 4097);
    rescan();
    ASSERT_EQ(names().back(), "small    tif");
    // The selection counts from 1, so entryCount picks the last entry, small.tif, and entryCount -
    // 1 picks large.tif.
    block::listSelectedIndex = browserList.entryCount;
    answerLater(keys::Enter);
    EXPECT_FALSE(checkSourceSize());
    // The size is recorded even when the source is refused.
    EXPECT_EQ(requiredSpace, 4096u);
    EXPECT_TRUE(test::textAt(shot, "File Error!, File too small it", 25 * 8, 210, 4));
    block::listSelectedIndex = uint16_t(browserList.entryCount - 1);
    EXPECT_TRUE(checkSourceSize());
    EXPECT_EQ(requiredSpace, 4097u);
}

} // namespace
} // namespace kav
