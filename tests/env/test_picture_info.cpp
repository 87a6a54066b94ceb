// The picture information screen: the panel with its fifteen labels, the rows about the
// machine for each driver configuration, the exact restore when it closes, the files left
// untouched, and its opening by the Picture Info button and Alt+D.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "env/buttons.h"
#include "env/files/file_services.h"
#include "env/help/shortcut_window.h"
#include "env/info/picture_info.h"
#include "env/screen/keyboard.h"
#include "info_machine.h"
#include "pc/bios/ems.h"
#include "pc/bios/xms.h"
#include "pc/dos/drive_mounts.h"

namespace kav {
namespace {

using test::Bytes;

struct PictureInfo : test::InfoMachine {
    // The screen while the panel waits for its OK, and the screen after it closed.
    std::vector<uint8_t> open, closed;

    void showAndClose() {
        test::atTick(30, [this] {
            open = test::screen();
            test::pushKey(uint16_t(' '));
        });
        showPictureInfo();
        hideCursor(); // the cursor the screen shows again at its end
        closed = test::screen();
    }

    std::string systemRow(uint16_t y) const { return test::valueAt(open, kValueColumn, y); }
};

// Something under the panel to restore: a pattern and the main screen's buttons over it.
void drawBackground() {
    for (uint16_t y = 140; y < 420; y += 7)
        fillRect(180, y, 485, y + 2, uint8_t(y % 16));
    drawAllButtons();
}

TEST_F(PictureInfo, PanelLabelsAndTheExactRestore) {
    Bytes picture(2000, 0);
    picture[0] = 0x0A;
    picture[1] = 5;
    picture[3] = 8;
    picture[8] = 99;
    picture[10] = 49;
    picture[65] = 3;
    put("card.pcx", picture);
    ASSERT_TRUE(select("card.pcx"));
    drawBackground();
    std::vector<uint8_t> before = test::screen();
    showAndClose();

    const char* labels[15] = {"Version",
                              "Compression",
                              "Image Width",
                              "Image Height",
                              "Bits per plane",
                              "No of Planes",
                              "Max no.of colours",
                              "File size",
                              "Encryption type",
                              "Unpacked Size",
                              "XMS available",
                              "EMS available",
                              "Conventional memory",
                              "Current drive space",
                              "VESA driver"};
    for (int row = 0; row < 15; ++row)
        EXPECT_TRUE(test::textAt(open, labels[row], 200, 164 + 14 * row, 1)) << labels[row];
    EXPECT_EQ(test::fileRows(open), (std::vector<std::string>{"5", "", "100", "50", "8", "3",
                                                              "16.7M", "2000", "Off", "15000"}));
    // The raised panel, the sunken value box and the OK button.
    EXPECT_EQ(open[149 * 640 + 300], 15);
    EXPECT_EQ(open[399 * 640 + 300], 0);
    EXPECT_EQ(open[200 * 640 + 300], 7);
    EXPECT_EQ(open[160 * 640 + 400], 0);
    EXPECT_EQ(open[375 * 640 + 400], 15);
    EXPECT_TRUE(test::textAt(open, "K", 39 * 8, 382, 1));
    EXPECT_EQ(closed, before);
}

TEST_F(PictureInfo, SystemRowsWithEveryDriver) {
    putLong(parentCopy, pb::conventionalMemory, 589824);
    showAndClose();
    EXPECT_EQ(systemRow(infoRow::Xms), std::to_string(65535u * 1024));
    EXPECT_EQ(systemRow(infoRow::Ems), std::to_string(32768u * 1024));
    EXPECT_EQ(systemRow(infoRow::ConventionalMemory), "589824");
    EXPECT_FALSE(systemRow(infoRow::DriveSpace).empty());
    EXPECT_EQ(systemRow(infoRow::Vesa), "Found");

    // With the drivers there but all their memory taken the rows stay empty.
    uint16_t handle = 0, unallocated = 0, total = 0;
    uint8_t error = 0;
    ASSERT_EQ(pc::xms::allocate(65535, handle, error), 1);
    ASSERT_EQ(pc::ems::getPageCounts(unallocated, total), 0);
    ASSERT_EQ(pc::ems::allocate(unallocated, handle), 0);
    showAndClose();
    EXPECT_EQ(systemRow(infoRow::Xms), "");
    EXPECT_EQ(systemRow(infoRow::Ems), "");
}

struct PictureInfoWithoutDrivers : PictureInfo {
    void SetUp() override {
        machineOptions.xmsKb = 0;
        machineOptions.emsKb = 0;
        machineOptions.vesaModes[0] = 0;
        PictureInfo::SetUp();
    }
};

TEST_F(PictureInfoWithoutDrivers, NoDriversAFullDriveAndADriveEntry) {
    // A drive with every byte taken, and the first drive entry of the list selected.
    put("full.gif", Bytes(4096, 1));
    pc::dos::setQuota(2, 4096);
    rescan();
    block::listSelectedIndex = 1;
    showAndClose();
    EXPECT_EQ(systemRow(infoRow::Xms), "0");
    EXPECT_EQ(systemRow(infoRow::Ems), "0");
    EXPECT_EQ(systemRow(infoRow::DriveSpace), "");
    EXPECT_EQ(systemRow(infoRow::Vesa), "Not found");
    EXPECT_EQ(test::fileRows(open), std::vector<std::string>(10, ""));
}

// A file's time and bytes, to show that the screen changed nothing.
struct Snapshot {
    std::filesystem::file_time_type time;
    Bytes bytes;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::filesystem::last_write_time(path),
            Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

TEST_F(PictureInfo, EveryFileStaysAsItWas) {
    Bytes gif = {'G', 'I',  'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0,
                 0,   0x2C, 0,   0,   0,   0,   10, 0, 10, 0, 0};
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3,
                  0,   1,   0,  0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    Bytes secured(5000, 7);
    secured[0] = 'V';
    secured[1] = 'Z';
    std::memcpy(secured.data() + 2, "PCX", 3);
    const std::vector<std::pair<std::string, Bytes>> files = {{"a.gif", gif},
                                                              {"b.tif", tiff},
                                                              {"c.pcx", Bytes(300, 0x0A)},
                                                              {"d.jpg", Bytes(50, 0xFF)},
                                                              {"e.eps", Bytes(40, 0xC5)},
                                                              {"f.sec", secured},
                                                              {"g.pcc", Bytes(10, 1)},
                                                              {"h.jif", {}}};
    for (const auto& [name, bytes] : files)
        put(name, bytes);
    auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(30);
    std::vector<Snapshot> before;
    for (const auto& [name, bytes] : files) {
        std::filesystem::last_write_time(root / name, past);
        before.push_back(snapshot(root / name));
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(select(name));
        // A message box a short file raises takes the first key, the panel the second.
        test::feedKeys({uint16_t(' '), uint16_t(' ')}, 15);
        showPictureInfo();
        test::clearTickActions();
        flushKeyboard();
    }
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(snapshot(root / files[i].first) == before[i]) << files[i].first;
    EXPECT_EQ(currentFileHandle, 0);
}

TEST_F(PictureInfo, PictureInfoButtonAndAltD) {
    put("one.gif", {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0});
    ASSERT_TRUE(select("one.gif"));
    drawBackground();
    std::vector<uint8_t> before = test::screen();
    test::atTick(30, [this] {
        open = test::screen();
        test::pushKey(keys::Enter);
    });
    runAction(focus::PictureInfo);
    EXPECT_EQ(test::valueAt(open, kValueColumn, infoRow::Version), "GIF87a");
    hideCursor();
    EXPECT_EQ(test::screen(), before);

    // D with ALT held: focus, then the screen.
    open.clear();
    const ShortcutEntry* entry = shortcutFor(uint16_t(0x2000)); // ALT + D
    ASSERT_NE(entry, nullptr);
    test::atTick(30, [this] {
        open = test::screen();
        test::pushKey(keys::Enter);
    });
    runShortcut(*entry);
    EXPECT_EQ(block::focusNumber, focus::PictureInfo);
    EXPECT_EQ(test::valueAt(open, kValueColumn, infoRow::Version), "GIF87a");
}

} // namespace
} // namespace kav
