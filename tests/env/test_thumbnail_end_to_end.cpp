// Thumbnails in whole runs of the system with the real TIFF viewer: New/Update Thumbnail
// hands the picture over with the thumbnail command tail and comes back to the same
// screen with the new thumbnail; the questions for an existing file; a missing viewer and
// a failing one leave the old thumbnail as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "env_machine.h"
#include "kav_run.h"
#include "tests/viewer/tiff_writer.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

// An 8-bit grey TIFF of `height` rows of 00 55 AA FF, two rows a strip; with `damaged` its
// last strip is LZW data that does not begin with a clear code.
std::string greyTiff(uint32_t height, bool damaged = false) {
    tiff_test::Picture picture;
    picture.width = 4;
    picture.height = height;
    for (uint32_t y = 0; y < height; ++y)
        picture.rows.push_back({0x00, 0x55, 0xAA, 0xFF});
    tiff_test::TiffFile file = picture.file(damaged ? 5 : 1, 2);
    if (damaged)
        file.strips.back() = tiff_test::Bytes(8, 0);
    tiff_test::Bytes bytes = file.build();
    return std::string(bytes.begin(), bytes.end());
}

// The 4x2 grey picture's thumbnail.
const std::string greyThumbnail("THUMB\x04\x00\x02\x00\x05\xAF\x05\xAF", 13);
const std::string oneBlackPixel("THUMB\x01\x00\x01\x00", 9);

constexpr const char* quit = "click 560 430\nwait 5 ticks\nkey Enter\nwait 5 ticks\nkey Y\n";
// The list has the keyboard: C:, then the picture. Show Thumbnail on, then the focus on
// New/Update Thumbnail.
constexpr const char* selectAndShow =
    "wait 10 ticks\nkey Down\nwait 5 ticks\nkey Alt+S\nwait 5 ticks\nkey Down\nwait 5 ticks\n";

struct ThumbnailRun : test::KavRun {
    void SetUp() override {
        KavRun::SetUp();
        if (!IsSkipped() && !fs::exists(bin / "tif"))
            GTEST_SKIP() << "the TIFF viewer is not built";
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(pictures / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) {
        std::ifstream in(pictures / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> chainLog() {
        std::ifstream in(out / "chain.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int viewerRuns() {
        int runs = 0;
        for (const std::string& line : chainLog())
            runs += line.rfind("kavenv ", 0) != 0;
        return runs;
    }
    bool onlyPicturesAndThumbnail() {
        for (const auto& item : fs::directory_iterator(pictures))
            if (item.path().extension() == ".TMP" || item.path().extension() == ".tmp")
                return false;
        return true;
    }
    static bool inWindow(int x, int y) { return x >= 202 && x <= 286 && y >= 296 && y <= 380; }
};

TEST_F(ThumbnailRun, NewUpdateMakesTheThumbnailThroughTheViewerAndComesBackToTheSameScreen) {
    write("grey.tif", greyTiff(2));
    int code = runKav(std::string(selectAndShow) +
                          "shot before\nkey Enter\nwait 40 ticks\nshot after\n" + quit,
                      "");
    ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();
    EXPECT_EQ(read("grey.tft"), greyThumbnail);
    auto log = chainLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].rfind("kavenv ", 0), 0u);
    std::string viewer = log[1];
    for (char& c : viewer)
        c = char(std::toupper(uint8_t(c)));
    EXPECT_EQ(viewer.rfind("C:\\TIF.EXE TAIL=\" GREY.TIF / /R 4 /GREYSCALE  /THUMB \"", 0), 0u)
        << log[1];
    EXPECT_EQ(log[2].rfind("kavenv ", 0), 0u);

    auto before = indexShot("before"), after = indexShot("after");
    int differences = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (!inWindow(x, y))
                differences += before[y * 640 + x] != after[y * 640 + x];
    EXPECT_EQ(differences, 0);
    // 0, 5, 10 and 15 through the grey map, centred on (244, 338).
    const uint8_t greys[4] = {0, 8, 7, 15};
    for (int y = 337; y <= 338; ++y)
        for (int x = 242; x <= 245; ++x)
            EXPECT_EQ(after[y * 640 + x], greys[x - 242]) << x << "," << y;
    EXPECT_EQ(after[336 * 640 + 242], 7);
}

TEST_F(ThumbnailRun, AFileThatIsNotAThumbnailIsReplacedOnlyAfterYes) {
    write("grey.tif", greyTiff(2));
    write("grey.tft", "my notes");
    // Thumbnails stay off here: the window would report the file's missing mark first.
    const std::string press = "wait 10 ticks\nkey Down\nwait 5 ticks\nkey Alt+U\nwait 20 ticks\n";
    int code = runKav(press + "shot asked\nkey N\nwait 20 ticks\n", "");
    EXPECT_EQ(code, 1); // the script ran out in the main loop
    EXPECT_EQ(read("grey.tft"), "my notes");
    EXPECT_EQ(viewerRuns(), 0);

    EXPECT_TRUE(test::textAt(indexShot("asked"), "File already Exists, but is", 208, 210, 4));
    code = runKav(press + "key Y\nwait 40 ticks\n" + quit, "");
    ASSERT_EQ(code, 0);
    EXPECT_EQ(read("grey.tft"), greyThumbnail);
    EXPECT_EQ(viewerRuns(), 1);
    EXPECT_TRUE(onlyPicturesAndThumbnail());
}

TEST_F(ThumbnailRun, AReadOnlyThumbnailIsReplacedAfterYesAndIsReadOnlyAgain) {
    write("grey.tif", greyTiff(2));
    write("grey.tft", oneBlackPixel);
    fs::permissions(pictures / "grey.tft", fs::perms::owner_write, fs::perm_options::remove);
    int code = runKav(std::string(selectAndShow) + "key Enter\nwait 20 ticks\nshot asked\n" +
                          "key Y\nwait 40 ticks\n" + quit,
                      "");
    ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();
    EXPECT_TRUE(test::textAt(indexShot("asked"), "File Error! File is marked as", 200, 205, 4));
    EXPECT_EQ(read("grey.tft"), greyThumbnail);
    EXPECT_EQ(fs::status(pictures / "grey.tft").permissions() & fs::perms::owner_write,
              fs::perms::none);
}

TEST_F(ThumbnailRun, WithoutTheViewerTheOldThumbnailStaysAndIsStillShown) {
    write("grey.tif", greyTiff(2));
    write("grey.tft", oneBlackPixel);
    int code = runKav(std::string(selectAndShow) + "key Enter\nwait 20 ticks\nshot message\n" +
                          "key Enter\nwait 10 ticks\nshot after\n" + quit,
                      "--viewers gif");
    ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();
    EXPECT_TRUE(test::textAt(indexShot("message"), "Shell to child failed", 233, 217, 4));
    EXPECT_EQ(indexShot("after")[338 * 640 + 244], 0);
    EXPECT_EQ(read("grey.tft"), oneBlackPixel);
    EXPECT_EQ(viewerRuns(), 0);
}

TEST_F(ThumbnailRun, AViewerThatFailsBringsBackTheWholeScreenAndTheOldThumbnail) {
    // The viewer fails at the last strip, after the rows before it have arrived.
    write("grey.tif", greyTiff(40, true));
    write("grey.tft", oneBlackPixel);
    fs::permissions(pictures / "grey.tft", fs::perms::owner_write, fs::perm_options::remove);
    int code = runKav(std::string(selectAndShow) +
                          "key Enter\nwait 20 ticks\nkey Y\nwait 40 ticks\nshot error\n" +
                          "key Enter\nwait 40 ticks\nshot back\n" + quit,
                      "");
    ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();
    auto log = chainLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[1].find("exit 10"), std::string::npos) << log[1];
    auto back = indexShot("back");
    EXPECT_EQ(back[0], 8);                     // a whole main screen in 640x480
    EXPECT_EQ(back[(429 - 2) * 640 + 250], 4); // the focus frame above New/Update Thumbnail
    EXPECT_EQ(back[(410 - 2) * 640 + 500], 8); // and none above View
    EXPECT_EQ(back[338 * 640 + 244], 0);       // the old thumbnail shown
    EXPECT_EQ(read("grey.tft"), oneBlackPixel);
    EXPECT_EQ(fs::status(pictures / "grey.tft").permissions() & fs::perms::owner_write,
              fs::perms::none); // read-only again
    EXPECT_TRUE(onlyPicturesAndThumbnail());
}

TEST_F(ThumbnailRun, EscDuringTheRunKeepsTheOldThumbnail) {
    write("grey.tif", greyTiff(40));
    write("grey.tft", oneBlackPixel);
    int code =
        runKav(std::string(selectAndShow) + "key Enter\nkey Esc\nwait 40 ticks\n" + quit, "");
    ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();
    EXPECT_EQ(viewerRuns(), 1);
    EXPECT_EQ(read("grey.tft"), oneBlackPixel);
    EXPECT_TRUE(onlyPicturesAndThumbnail());
}

} // namespace
} // namespace kav
