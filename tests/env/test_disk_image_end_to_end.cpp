// A floppy image in drive A: in a whole run of the system: the browser lists what mtools
// put on it, the TIFF viewer shows a picture from it, and a description written there by
// the editor is what mtools reads back, on a file system fsck.fat finds clean.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "env_machine.h"
#include "kav_run.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

// Formats a floppy image on the host, fills it with mtools, runs the system on it with a key
// script and judges screenshots and the image's own bytes. SetUp only chooses the image's path, so
// a test must create the file with mkfs.fat before it copies anything in. The scripts end with the
// quit keys, and the exit code is asserted first, because screenshots and logs mean little after a
// failed run. Where the image must stay unchanged, its bytes are held in memory and compared after
// the run.
constexpr const char* kQuit = "click 560 430\nwait 5 ticks\nkey Enter\nwait 5 ticks\nkey Y\n";
// Stands before the command in shell(). The sbin directories are added because mkfs.fat and
// fsck.fat often live there, outside an ordinary user's PATH.
constexpr const char* kTools = "PATH=/usr/sbin:/sbin:$PATH MTOOLS_SKIP_CHECK=1 ";

struct DiskImageRun : test::KavRun {
    void SetUp() override {
        KavRun::SetUp();
        // GTEST_SKIP returns only from the function it stands in, so a skip in the base SetUp has
        // to be noticed here.
        if (IsSkipped())
            return;
        if (shell("command -v mkfs.fat mcopy mtype fsck.fat convert >/dev/null") != 0)
            GTEST_SKIP() << "dosfstools, mtools or ImageMagick are not installed";
        image = (work / "pictures.img").string();
    }
    // Gives the command's exit status, or -1 if it did not exit normally, so a killed tool can't
    // pass for success.
    int shell(const std::string& command) {
        int status = std::system((kTools + command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The exit status is dropped and error text is captured along with the output, so a failing
    // tool shows up as a wrong string. Every call overwrites the same capture file.
    std::string output(const std::string& command) {
        std::string capture = (work / "capture").string();
        shell(command + " > '" + capture + "' 2>&1");
        // Binary mode and the unformatted iterator keep zero bytes and blanks, which the
        // comparison with a description file depends on.
        std::ifstream in(capture, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Targets start with "::", the mtools name for the image given by -i. A failed assertion
    // returns from this helper only.
    void copyIn(const std::string& host, const std::string& target) {
        ASSERT_EQ(shell("mcopy -i '" + image + "' '" + host + "' '" + target + "'"), 0) << target;
    }
    // Whether `text` stands anywhere on the screen in `colour`.
    static bool shows(const std::vector<uint8_t>& shot, const char* text, uint8_t colour) {
        int width = 8 * int(std::strlen(text));
        // Tries every position where the whole text fits, taking 8 x 12 pixels a character, so a
        // test need not know where a box is placed.
        for (int y = 0; y + 12 <= 480; ++y)
            for (int x = 0; x + width <= 640; ++x)
                if (test::textAt(shot, text, x, y, colour))
                    return true;
        return false;
    }
    // Rows count from 1 and are 14 pixels apart: row 5 is at y = 165 + 14 * 4 = 221.
    bool rowShows(const std::vector<uint8_t>& shot, int row, const char* text) {
        return test::textAt(shot, text, 48, 165 + 14 * (row - 1), 1);
    }
    std::string image;
};

TEST_F(DiskImageRun, BrowsingViewingAndADescriptionOnAFloppyImage) {
    ASSERT_EQ(shell("mkfs.fat -C '" + image + "' 1440 >/dev/null"), 0);
    std::string photo = (work / "photo.tif").string(), other = (work / "other.gif").string();
    ASSERT_EQ(
        shell("convert -size 64x48 xc:red -type TrueColor -depth 8 -compress none '" + photo + "'"),
        0);
    // Six signature bytes are enough because the run lists these files without viewing them. The
    // temporary stream closes at the end of the statement, so the bytes are on disk before mcopy
    // reads them.
    std::ofstream(other) << "GIF89a";
    copyIn(photo, "::/PHOTO.TIF");
    copyIn(other, "::/long holiday picture.gif");
    copyIn(other, "::/ZEBRA.GIF");
    ASSERT_EQ(shell("mmd -i '" + image + "' ::/2001"), 0);
    std::string listing = output("mdir -i '" + image + "' ::");
    // Checks the short names on the host first: the expected rows below rely on mtools having made
    // LONGHO~1 from the long name.
    for (const char* name : {"LONGHO~1 GIF", "PHOTO    TIF", "ZEBRA    GIF", "2001         <DIR>"})
        ASSERT_NE(listing.find(name), std::string::npos) << name << " in\n" << listing;

    // Entry 1 is A:; Enter opens it. Four rows down is the picture: Enter views it, and
    // after the return Alt+E describes it.
    int code = runKav(std::string("wait 10 ticks\nkey Enter\nwait 20 ticks\nshot listing\n") +
                          "key Down\nkey Down\nkey Down\nkey Down\nwait 5 ticks\nkey Enter\n" +
                          "wait 60 ticks\nshot view\nkey Space\nwait 60 ticks\nshot back\n" +
                          "key Alt+E\nwait 20 ticks\ntype \"On a floppy\"\nkey F10\n" +
                          "wait 20 ticks\n" + kQuit,
                      "--floppy A=" + image);
    ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();

    auto list = indexShot("listing");
    EXPECT_TRUE(test::textAt(list, "A:\\", 40, 137, 7));
    // The drives come first, then the directory, then the files by name. The root has no parent
    // entry, so the picture is row 5, four Downs from row 1.
    const char* rows[] = {"A:", "C:", "2001", "longho~1 gif", "photo    tif", "zebra    gif"};
    for (int row = 1; row <= 6; ++row)
        EXPECT_TRUE(rowShows(list, row, rows[row - 1])) << rows[row - 1];
    EXPECT_TRUE(rowShows(list, 7, "            ")) << "nothing after the last entry";

    pc::Image view = screenshot("view");
    ASSERT_EQ(view.width, 640);
    // Three bytes a pixel: (240 * 640 + 320) * 3 = 461760. The limits below accept any clearly red
    // pixel instead of one exact value.
    const uint8_t* centre = &view.rgb[(240 * 640 + 320) * 3]; // the picture is centred
    EXPECT_GT(centre[0], 150);
    EXPECT_LT(centre[1], 80);
    EXPECT_LT(centre[2], 80);
    std::ifstream log(out / "chain.log");
    std::string first, viewer;
    // The first line is read only to get past it; the viewer's entry is the second.
    std::getline(log, first);
    std::getline(log, viewer);
    EXPECT_NE(viewer.find("tail=\" photo.tif "), std::string::npos) << viewer;
    EXPECT_NE(viewer.find("dir=A:\\ exit 0"), std::string::npos) << viewer;
    EXPECT_TRUE(rowShows(indexShot("back"), 5, "photo    tif"));

    // The zero is appended as a character because a plain C string would end at it. The text
    // starts at offset 5 and ends at 16, and zeros fill the rest up to 287 bytes.
    std::string description = std::string("PDD\x01", 4) + '\0' + "On a floppy";
    description.resize(287, '\0');
    EXPECT_EQ(output("mtype -i '" + image + "' ::/PHOTO.TFD"), description);
    // With -n the checker only reads, so the check can't repair what it judges. The second call
    // runs only if the first one failed.
    EXPECT_EQ(shell("fsck.fat -n '" + image + "' >/dev/null"), 0)
        << output("fsck.fat -n '" + image + "'");
}

TEST_F(DiskImageRun, AWriteProtectedImageKeepsEveryByte) {
    ASSERT_EQ(shell("mkfs.fat -C '" + image + "' 720 >/dev/null"), 0);
    std::string photo = (work / "photo.tif").string();
    ASSERT_EQ(shell("convert -size 16x16 xc:blue -type TrueColor -depth 8 -compress none '" +
                    photo + "'"),
              0);
    // The only file on the disk, so it is row 3 after A: and C:, which is why the script presses
    // Down twice.
    copyIn(photo, "::/PHOTO.TIF");
    // Taken after the copy and before the run, so that only the run could make a difference.
    std::vector<uint8_t> before = readBytes(image);
    // Saving a description first meets the write-protect test, which reads the first sector
    // and fails to write it back.
    int code = runKav(std::string("wait 10 ticks\nkey Enter\nwait 20 ticks\nkey Down\nkey Down\n") +
                          "wait 5 ticks\nkey Alt+E\nwait 20 ticks\ntype \"No\"\nkey F10\n" +
                          "wait 20 ticks\nshot refused\nkey Enter\nwait 10 ticks\nkey Esc\n" +
                          "wait 10 ticks\n" + kQuit,
                      "--floppy A=" + image + " --write-protect A");
    ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();
    EXPECT_TRUE(shows(indexShot("refused"), "Disk Error! Disk is Write-protected", 4));
    EXPECT_EQ(readBytes(image), before);
}

TEST_F(DiskImageRun, ADamagedDirectoryIsACriticalErrorAndTheImageStaysAsItWas) {
    ASSERT_EQ(shell("mkfs.fat -C '" + image + "' 360 >/dev/null"), 0);
    ASSERT_EQ(shell("mmd -i '" + image + "' ::/SUB"), 0);
    // SUB's only cluster (2) leads back to itself: a directory that never ends.
    std::vector<uint8_t> bytes = readBytes(image);
    // The two copies of the FAT start at sectors 1 and 3 of this 360 KB format, and both get the
    // same damage so that they agree.
    for (size_t fat : {0x200u, 0x600u}) {
        bytes[fat + 3] = 0x02;
        // A FAT12 entry is 12 bits, so entry 2 is byte 3 plus the low half of byte 4. The high
        // half belongs to entry 3 and is kept.
        bytes[fat + 4] = uint8_t((bytes[fat + 4] & 0xF0) | 0x00);
    }
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The pointer goes out of the box's way first.
    int code = runKav(std::string("move 630 10\nwait 10 ticks\nkey Enter\nwait 20 ticks\n") +
                          "key Down\nkey Down\nkey Enter\nwait 20 ticks\nshot box\nkey A\n" +
                          "wait 20 ticks\n" + kQuit,
                      "--floppy A=" + image);
    ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();
    auto box = indexShot("box");
    EXPECT_TRUE(shows(box, "Critical Error", 4));
    EXPECT_TRUE(shows(box, "Sector Not Found", 4));
    EXPECT_TRUE(shows(box, "Media", 4));
    // Compared with the damaged bytes, not the fresh format: the run must not repair the directory
    // either.
    EXPECT_EQ(readBytes(image), bytes);
}

} // namespace
} // namespace kav
