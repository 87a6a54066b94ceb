// A file written beside the one it replaces: the old file stays whole until the new one is
// complete, and a short write or an abandoned write leaves it as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../pc/dos_fixture.h"
#include "common/file_replacement.h"

namespace {

using namespace pc::dos;
using kav::FileReplacement;

// Drives a replacement through begin, write and finish or abandon, and checks the host's folder
// after the steps. Begin opens a temporary file beside the target, writes go into that file, and
// only finish puts it in the target's place. The tests share one `file` record, whose handle of 0
// means that no replacement is open. Targets are named the DOS way, while contents and folder
// listings are read through the host, so leftovers and changed names show up.
class Replacement : public DosTest {
  protected:
    // The host names in the drive's folder, sorted, space-separated.
    std::string hostNames() {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(root))
            names.push_back(item.path().filename().string());
        // Directory iteration has no fixed order, so without the sort the joined string could
        // differ between runs.
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string& name : names)
            joined += (joined.empty() ? "" : " ") + name;
        return joined;
    }
    FileReplacement file{};
};

TEST_F(Replacement, TheOldFileStaysWholeUntilTheNewOneIsInPlace) {
    writeFile(root + "/Story.Txt", "the old story");
    ASSERT_EQ(kav::beginReplacement("STORY.TXT", file), Ok);
    ASSERT_EQ(kav::writeReplacement(file, "a new ", 6), Ok);
    ASSERT_EQ(kav::writeReplacement(file, "story", 5), Ok);
    // Both writes have succeeded by now, yet the target must not change before finish.
    EXPECT_EQ(readFile(root + "/Story.Txt"), "the old story");
    ASSERT_EQ(kav::finishReplacement(file), Ok);
    EXPECT_EQ(readFile(root + "/Story.Txt"), "a new story");
    // The target was opened as STORY.TXT, but the host's spelling survives and no temporary file
    // is left.
    EXPECT_EQ(hostNames(), "Story.Txt");
    EXPECT_EQ(file.handle, 0);
}

TEST_F(Replacement, AFileThatDidNotExistIsCreatedInItsDirectory) {
    std::filesystem::create_directories(root + "/sub");
    ASSERT_EQ(kav::beginReplacement("C:\\SUB\\NEW.DAT", file), Ok);
    EXPECT_STREQ(file.temporaryName, "C:\\SUB\\KAVNEW00.TMP");
    ASSERT_EQ(kav::writeReplacement(file, "123", 3), Ok);
    ASSERT_EQ(kav::finishReplacement(file), Ok);
    EXPECT_EQ(readFile(root + "/sub/new.dat"), "123");
    // The listing covers the root only and does not descend, so this shows that no temporary file
    // was put there.
    EXPECT_EQ(hostNames(), "sub");
}

// A temporary file that no live write owns was left by a write that was killed: its name
// is taken again (a live write's is passed over: test_killed_writes.cpp).
TEST_F(Replacement, ATemporaryFileThatAKilledWriteLeftIsTakenAgain) {
    writeFile(root + "/kavnew00.tmp", "half of a file");
    writeFile(root + "/kavnew07.tmp", "half of another");
    ASSERT_EQ(kav::beginReplacement("OUT.DAT", file), Ok);
    EXPECT_STREQ(file.temporaryName, "KAVNEW00.TMP");
    EXPECT_EQ(hostNames(), "kavnew00.tmp");
    kav::abandonReplacement(file);
    EXPECT_EQ(hostNames(), "");
}

TEST_F(Replacement, AShortWriteFailsAndAbandoningKeepsTheOldFile) {
    writeFile(root + "/picture.tfd", std::string(287, 'o'));
    setQuota(2, 287 + 100); // room for the old file and 100 bytes more
    ASSERT_EQ(kav::beginReplacement("PICTURE.TFD", file), Ok);
    const std::string text(287, 'n');
    // Only 100 of the 287 bytes fit, and such a partial write counts as an error, not as success.
    EXPECT_EQ(kav::writeReplacement(file, text.data(), uint16_t(text.size())), DiskFull);
    kav::abandonReplacement(file);
    EXPECT_EQ(readFile(root + "/picture.tfd"), std::string(287, 'o'));
    EXPECT_EQ(hostNames(), "picture.tfd");
}

TEST_F(Replacement, AReadOnlyTargetIsRefusedBeforeAnythingIsWritten) {
    writeFile(root + "/locked.tfd", "kept");
    ASSERT_EQ(setAttributes("LOCKED.TFD", ReadOnly), Ok);
    EXPECT_EQ(kav::beginReplacement("LOCKED.TFD", file), AccessDenied);
    EXPECT_EQ(file.handle, 0);
    EXPECT_EQ(hostNames(), "locked.tfd");
    // After a refused begin the handle is still 0, so later calls fail without touching a file.
    EXPECT_EQ(kav::writeReplacement(file, "x", 1), InvalidHandle);
    EXPECT_EQ(kav::finishReplacement(file), InvalidHandle);
}

TEST_F(Replacement, ATargetThatTurnedReadOnlyMeanwhileStaysAndTheNewFileGoes) {
    writeFile(root + "/late.tfd", "kept");
    ASSERT_EQ(kav::beginReplacement("LATE.TFD", file), Ok);
    ASSERT_EQ(kav::writeReplacement(file, "new", 3), Ok);
    // Set after begin has accepted the target, so only finish can notice it.
    ASSERT_EQ(setAttributes("LATE.TFD", ReadOnly), Ok);
    EXPECT_EQ(kav::finishReplacement(file), AccessDenied);
    EXPECT_EQ(readFile(root + "/late.tfd"), "kept");
    // The failed finish removes the temporary file itself; no abandon call is made here.
    EXPECT_EQ(hostNames(), "late.tfd");
}

} // namespace
