/*
 * Checks that DOS paths and the host-folder drive reach only what lies inside the mounted folder.
 * SetUp builds a root with one file, one subfolder and three symbolic links, two leading to a
 * second folder outside and one staying inside. The tests try these first through the DOS calls
 * and then on the drive itself, and look at the outside folder afterwards to see that it is
 * unchanged. Device names and special host files have to be refused too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "dos_fixture.h"
#include "pc/drives/drive.h"

namespace {

using namespace pc::dos;

class DosConfinement : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        outside = makeFolder();
        writeFile(outside + "/secret.txt", "outside");
        writeFile(root + "/inside.txt", "inside");
        std::filesystem::create_directories(root + "/sub");
        // One link leads out through a folder, one directly to a file, and the third points back
        // into the root, so being a link is not by itself a reason to refuse.
        ASSERT_EQ(symlink(outside.c_str(), (root + "/away").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (root + "/leak.txt").c_str()), 0);
        ASSERT_EQ(symlink((root + "/inside.txt").c_str(), (root + "/sub/near.txt").c_str()), 0);
    }
    std::string outside;
};

TEST_F(DosConfinement, NoPathLeavesTheDrive) {
    uint16_t handle = 0;
    // "SUB\..\..\X" steps back to the root, which is allowed, and then once more above it, which
    // is not.
    const char* escapes[] = {"..\\SECRET.TXT", "\\..\\SECRET.TXT", "SUB\\..\\..\\X",
                             "AWAY\\SECRET.TXT", "C:/../secret.txt"};
    for (const char* path : escapes) {
        uint16_t error = open(path, 0, handle);
        EXPECT_EQ(error, PathNotFound) << path;
        EXPECT_EQ(create(path, 0, handle), PathNotFound) << path;
    }
    // A last name that leads out counts as a missing file; a folder on the way that does so gives
    // PathNotFound.
    EXPECT_EQ(open("LEAK.TXT", 0, handle), FileNotFound);
    EXPECT_EQ(changeDirectory("AWAY"), PathNotFound);
    EXPECT_EQ(changeDirectory(".."), PathNotFound);
    EXPECT_EQ(findAll("*.*", Directory), "INSIDE.TXT SUB");
    std::string host;
    EXPECT_FALSE(hostPath("C:\\AWAY", host));
    // Creating a file empties an existing one, so a create that went through AWAY would show here.
    EXPECT_EQ(readFile(outside + "/secret.txt"), "outside");
    EXPECT_EQ(std::filesystem::directory_iterator(outside)->path().filename(), "secret.txt");
}

// The drive's own operations hold the line too, whatever path the DOS layer gives them.
TEST_F(DosConfinement, TheHostFolderDriveRefusesPathsThroughLinksThatLeadOut) {
    const pc::Drive& drive = pc::hostFolderDrive();
    // Drives count from A = 0, so 2 is C:. Paths given to a drive are relative to its folder and
    // use forward slashes.
    const pc::DriveConfig& config = pc::machine().dos.drives[2];
    int file = -1;
    EXPECT_NE(drive.open(config, "away/secret.txt", false, file), Ok);
    EXPECT_NE(drive.open(config, "leak.txt", false, file), Ok);
    EXPECT_NE(drive.create(config, "away/new.txt", false, file), Ok);
    EXPECT_NE(drive.remove(config, "away/secret.txt"), Ok);
    EXPECT_NE(drive.setAttributes(config, "leak.txt", ReadOnly), Ok);
    EXPECT_NE(drive.rename(config, "leak.txt", "kept.txt"), Ok);
    EXPECT_NE(drive.rename(config, "inside.txt", "away/moved.txt"), Ok);
    EXPECT_NE(drive.makeDirectory(config, "away/new"), Ok);
    EXPECT_NE(drive.removeDirectory(config, "away"), Ok);
    pc::DriveListing entries;
    EXPECT_NE(drive.list(config, "away", entries), Ok);
    // Even after a refusal the listing must point to an empty list, since it is used without a
    // null check.
    EXPECT_TRUE(entries->empty());
    // A name in the root, once the root is listed, is looked up without following links out.
    ASSERT_EQ(drive.list(config, "", entries), Ok);
    pc::DriveEntry entry;
    EXPECT_NE(drive.stat(config, "leak.txt", entry), Ok);
    EXPECT_NE(drive.stat(config, "away", entry), Ok);
    ASSERT_EQ(drive.stat(config, "inside.txt", entry), Ok);
    EXPECT_EQ(entry.size, 6u);
    EXPECT_FALSE(std::filesystem::exists(outside + "/new.txt"));
    // Setting ReadOnly through leak.txt must not have taken write permission from the file behind
    // the link.
    EXPECT_EQ(std::filesystem::status(outside + "/secret.txt").permissions() &
                  std::filesystem::perms::owner_write,
              std::filesystem::perms::owner_write);
}

TEST_F(DosConfinement, DeviceNamesAreRefused) {
    uint16_t handle = 0;
    // A device name counts in either case, after a drive letter and with an extension added.
    for (const char* path : {"NUL", "con", "PRN.TXT", "C:\\AUX", "LPT1", "COM2.DAT", "CLOCK$"}) {
        EXPECT_EQ(open(path, 0, handle), AccessDenied) << path;
        EXPECT_EQ(create(path, 0, handle), AccessDenied) << path;
    }
    // Used as a folder, a device name is just a path that does not exist.
    EXPECT_EQ(open("NUL\\X.TXT", 0, handle), PathNotFound);
    EXPECT_FALSE(std::filesystem::exists(root + "/nul"));
}

TEST_F(DosConfinement, LinksThatStayInsideWork) {
    uint16_t handle = 0, done = 0;
    // The link holds an absolute host path, so what counts is where it ends and not how it is
    // written.
    ASSERT_EQ(open("SUB\\NEAR.TXT", 0, handle), Ok);
    char buffer[16];
    ASSERT_EQ(read(handle, buffer, sizeof(buffer), done), Ok);
    EXPECT_EQ(std::string(buffer, done), "inside");
    EXPECT_EQ(close(handle), Ok);
}

TEST_F(DosConfinement, PipesAndOtherSpecialFilesAreNotShown) {
    // Opening a pipe for reading would normally wait for a writer, so the refusal has to come
    // before the host open or the test would hang.
    ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0644), 0);
    uint16_t handle = 0;
    EXPECT_EQ(open("PIPE", 0, handle), FileNotFound);
    EXPECT_EQ(findAll("P*.*", 0), "");
}

} // namespace
