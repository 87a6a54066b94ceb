// Thumbnails on an in-process machine: the thumbnail's name beside the picture, the window
// for crafted thumbnail files (drawn at their place or refused with their message), and
// the checks of New/Update Thumbnail that stop before any viewer is asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "browser_machine.h"
#include "common/thumbnail_format.h"
#include "env/buttons.h"
#include "env/files/file_services.h"
#include "env/message_boxes.h"
#include "env/screen/keyboard.h"
#include "env/viewing/thumbnails.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

std::string thumbnailFile(uint16_t width, uint16_t height, const std::string& pixels) {
    std::string bytes = "THUMB";
    for (uint16_t value : {width, height}) {
        bytes += char(value & 0xFF);
        bytes += char(value >> 8);
    }
    return bytes + pixels;
}

struct Thumbnails : test::BrowserMachine {
    std::vector<uint8_t> shot;
    bool asked = false;

    void SetUp() override {
        BrowserMachine::SetUp();
        startScreen();
        drawThumbnailPanel();
        block::hasTifViewer = 1;
        drawPathLine(); // the current drive and directory in the block
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) {
        std::ifstream in(root / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void select(const std::string& base) {
        rescan();
        for (uint16_t i = browserList.lastDirIndex + 1; i <= browserList.entryCount; ++i)
            if (std::string(browserEntry(i).displayName, 12).rfind(base + " ", 0) == 0) {
                block::listSelectedIndex = i;
                return;
            }
        FAIL() << "no entry " << base;
    }
    // A box that shows up within a few ticks: a picture of the screen, then the keys.
    void answerLater(std::vector<uint16_t> keys, int ticks = 3) {
        asked = false;
        test::atTick(ticks, [this, keys] {
            asked = true;
            shot = test::screen();
            for (uint16_t key : keys)
                test::pushKey(key);
        });
    }
    std::string path() { return reinterpret_cast<const char*>(block::bytes(pb::thumbnailPath)); }
    static bool windowEmpty() {
        for (int y = 296; y <= 380; ++y)
            for (int x = 202; x <= 286; ++x)
                if (test::pixel(x, y) != 7)
                    return false;
        return true;
    }
    // The first line of numbered message `code` where showErrorBox draws it.
    bool messageShown(uint8_t code) {
        NumberedMessage message = numberedMessage(code);
        std::string first(message.text, message.length);
        first = first.substr(0, first.find('\n'));
        return asked && test::textAt(shot, first.c_str(), message.column * 8, 210, 4);
    }
};

TEST_F(Thumbnails, TheNameIsThePicturesWithTheThumbnailExtension) {
    const char* pairs[][2] = {{"jpg", "jgt"}, {"gif", "gft"}, {"jif", "jft"}, {"tif", "tft"},
                              {"pcx", "pxt"}, {"pcc", "pct"}, {"eps", "est"}, {"sec", "set"}};
    for (auto& pair : pairs)
        EXPECT_STREQ(thumbnail::thumbnailExtension(pair[0]), pair[1]) << pair[0];
    EXPECT_EQ(thumbnail::thumbnailExtension("TIF"),
              nullptr); // drives and directories are upper case
    EXPECT_EQ(thumbnail::thumbnailExtension("bmp"), nullptr);

    fs::create_directories(root / "PICS");
    write("PICS/PHOTO.PCC", "x");
    uint8_t unused = 0;
    ASSERT_EQ(pc::dos::changeDirectory("PICS"), 0);
    drawPathLine();
    select("photo");
    ASSERT_TRUE(thumbnailName());
    EXPECT_EQ(path(), "C:\\PICS\\photo.pct");
    block::listSelectedIndex = 1; // a drive keeps the path as it was
    EXPECT_FALSE(thumbnailName());
    EXPECT_EQ(path(), "C:\\PICS\\photo.pct");

    fs::create_directories(root / "floppy");
    write("floppy/PHOTO.SEC", "x");
    std::string error;
    ASSERT_TRUE(pc::dos::mountFloppy(0, (root / "floppy").string(), error)) << error;
    pc::dos::setCurrentDrive(0, unused);
    drawPathLine();
    select("photo");
    ASSERT_TRUE(thumbnailName());
    EXPECT_EQ(path(), "A:\\photo.set");
}

TEST_F(Thumbnails, CraftedFilesAreDrawnAtTheirPlaceOrRefusedWithTheirMessage) {
    struct Case {
        const char* name;
        std::string bytes;
        int message; // -1: drawn
    };
    const std::string white(3707, '\xFF');
    const Case cases[] = {
        {"3x3, the ninth pixel black", thumbnailFile(3, 3, "\xFF\xFF\xFF\xFF"), -1},
        {"1x1, one black pixel", thumbnailFile(1, 1, ""), -1},
        {"86x86 from (201, 295)", thumbnailFile(86, 86, white.substr(0, 3698)), -1},
        {"one byte too many", thumbnailFile(3, 3, "\xFF\xFF\xFF\xFF\xFF"), 3},
        {"87 wide", thumbnailFile(87, 2, white.substr(0, 87)), 3},
        {"no width", thumbnailFile(0, 4, ""), 3},
        {"longer than a display reads", thumbnailFile(2, 2, "\xFF\xFF") + white + white, 3},
        {"a header cut short", "THUMB\x01", 3},
        {"no thumb mark", "THUMP" + thumbnailFile(1, 1, "").substr(5), 10},
        {"four bytes", "THUM", 10},
        {"empty", "", 10},
    };
    write("pic.tif", "x");
    block::thumbnailShown = 1;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        write("pic.tft", item.bytes);
        select("pic");
        fillRect(190, 290, 295, 390, 12); // old content in and around the window
        answerLater({keys::Enter});
        showThumbnail();
        test::clearTickActions();
        if (item.message >= 0) {
            EXPECT_TRUE(messageShown(uint8_t(item.message)));
            EXPECT_TRUE(windowEmpty());
            continue;
        }
        EXPECT_FALSE(asked);
    }
    // The last drawn case of each kind, drawn again for its pixels.
    auto draw = [&](const std::string& bytes) {
        write("pic.tft", bytes);
        showThumbnail();
        return test::screen();
    };
    auto at = [](const std::vector<uint8_t>& s, int x, int y) { return s[y * 640 + x]; };
    auto three = draw(thumbnailFile(3, 3, "\xFF\xFF\xFF\xFF"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(at(three, 243 + i % 3, 337 + i / 3), 15) << i;
    EXPECT_EQ(at(three, 245, 339), 0);
    EXPECT_EQ(at(three, 242, 337), 7);
    EXPECT_EQ(at(three, 246, 339), 7);
    auto one = draw(thumbnailFile(1, 1, ""));
    EXPECT_EQ(at(one, 244, 338), 0);
    EXPECT_EQ(at(one, 243, 338), 7);
    EXPECT_EQ(at(one, 201, 295), 0); // the sunken frame, drawn again
    EXPECT_EQ(at(one, 287, 381), 15);
    auto large = draw(thumbnailFile(86, 86, white.substr(0, 3698)));
    EXPECT_EQ(at(large, 201, 295), 15); // over the frame's corner
    EXPECT_EQ(at(large, 286, 380), 15);
    EXPECT_EQ(at(large, 287, 381), 15); // the frame's own white corner
    EXPECT_EQ(at(large, 200, 295), 12); // nothing drawn outside the window

    fs::remove(root / "pic.tft"); // no file: the window empty, no message
    answerLater({keys::Enter});
    showThumbnail();
    test::clearTickActions();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(windowEmpty());
}

TEST_F(Thumbnails, ShowThumbnailSwitchesTheWindowOnAndOff) {
    write("pic.tif", "x");
    write("pic.tft", thumbnailFile(1, 1, ""));
    select("pic");
    toggleThumbnail();
    EXPECT_EQ(block::thumbnailShown, 1);
    EXPECT_EQ(test::pixel(244, 338), 0);
    toggleThumbnail();
    EXPECT_EQ(block::thumbnailShown, 0);
    EXPECT_TRUE(windowEmpty());
}

TEST_F(Thumbnails, NewUpdateStopsBeforeTheViewerWhereItMust) {
    write("pic.tif", "x");
    write("pic.tft", "not a thumbnail");
    select("pic");
    // A file that is not a thumbnail: No keeps it.
    answerLater({'n'}, 10);
    updateThumbnail();
    EXPECT_TRUE(test::textAt(shot, "File already Exists, but is", 208, 210, 4));
    EXPECT_EQ(block::boxChoice, 2);
    EXPECT_EQ(read("pic.tft"), "not a thumbnail");

    // No viewer for the picture: the message, nothing asked, the file untouched.
    block::hasTifViewer = 0;
    answerLater({keys::Enter}, 10);
    updateThumbnail();
    EXPECT_TRUE(asked && test::textAt(shot, "Shell to child failed", 233, 217, 4));
    EXPECT_EQ(block::boxChoice, 2);
    EXPECT_EQ(read("pic.tft"), "not a thumbnail");
    block::hasTifViewer = 1;

    // A read-only thumbnail answered No: nothing made, the file as it was and read-only.
    write("old.tif", "x");
    write("old.tft", thumbnailFile(1, 1, ""));
    fs::permissions(root / "old.tft", fs::perms::owner_write, fs::perm_options::remove);
    select("old");
    answerLater({'n'}, 10);
    test::atTick(40, [] { test::pushKey(keys::Enter); }); // the cannot-create message
    updateThumbnail();
    EXPECT_TRUE(test::textAt(shot, "File Error! File is marked as", 25 * 8, 205, 4));
    EXPECT_EQ(block::boxChoice, 2);
    EXPECT_EQ(block::attributesChanged, 0);
    EXPECT_EQ(fs::status(root / "old.tft").permissions() & fs::perms::owner_write, fs::perms::none);

    // A write-protected floppy: the message and no file.
    fs::create_directories(root / "floppy");
    write("floppy/pic.tif", "x");
    std::string error;
    ASSERT_TRUE(pc::dos::mountFloppy(0, (root / "floppy").string(), error)) << error;
    pc::dos::setWriteProtected(0, true);
    uint8_t unused = 0;
    pc::dos::setCurrentDrive(0, unused);
    drawPathLine();
    select("pic");
    answerLater({keys::Enter}, 10);
    updateThumbnail();
    EXPECT_TRUE(messageShown(12));
    EXPECT_EQ(block::boxChoice, 2);
    EXPECT_FALSE(fs::exists(root / "floppy" / "pic.tft"));

    // Too little room for the largest thumbnail.
    pc::dos::setCurrentDrive(2, unused);
    drawPathLine();
    uintmax_t used = 0;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file())
            used += item.file_size();
    pc::dos::setQuota(2, used + 3000);
    select("pic");
    answerLater({keys::Enter}, 10);
    updateThumbnail();
    EXPECT_TRUE(messageShown(14));
    EXPECT_EQ(block::boxChoice, 2);
}

TEST_F(Thumbnails, NewUpdateOnADirectoryOnlyPressesTheButton) {
    fs::create_directories(root / "album");
    rescan();
    block::listSelectedIndex = browserList.lastDirIndex;
    answerLater({keys::Enter}, 10);
    updateThumbnail();
    test::clearTickActions();
    EXPECT_FALSE(asked);
    EXPECT_EQ(block::boxChoice, 2);
}

} // namespace
} // namespace kav
