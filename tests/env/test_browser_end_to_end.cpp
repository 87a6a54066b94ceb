// The file browser in whole runs: kav headless with a script over folders the test makes,
// screenshots read back as palette indices, the ParentBlock written with --block-out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/parent_block.h"
#include "env/screen/drawing.h"
#include "env_machine.h"
#include "kav_run.h"
#include "launcher/front_end/render.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

// Runs the launcher as a separate process over real folders and compares what it drew and stored
// with fixed expectations. A test first makes its files under pictures (drive C:), then passes a
// key and mouse script that takes named screenshots and ends with kQuit, and only afterwards reads
// the pictures and the returned block. That order matters, since the run itself writes the
// screenshots and block.out. rowShows and pathLineShows turn a list row or the path line into
// pixel positions. kQuit leads the launcher to its normal exit, which the tests check as code 0.
constexpr const char* kQuit = "click 560 430\nwait 5 ticks\nkey Enter\nwait 5 ticks\nkey Y\n";

struct BrowserRun : test::KavRun {
    // Missing parents are created too, so a nested path such as floppy/ONDISK/x.gif needs no setup
    // of its own. One byte of content is enough, because the tests look at the names in the list.
    void file(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    // The block goes into the test's own work folder, where returnedBlock finds it after the run.
    // Further options follow it and still stand before the pictures folder, which runKav puts
    // last.
    int run(const std::string& script, const std::string& options = "") {
        return runKav(script, "--block-out " + (work / "block.out").string() + " " + options);
    }

    // The screenshot as palette indices (-1 becomes 255), for test::textAt.
    std::vector<uint8_t> shot(const std::string& name) { return indexShot(name); }

    // A file that was not written reads as an empty vector, so callers assert the size before they
    // index into the block.
    std::vector<uint8_t> returnedBlock() { return readBytes(work / "block.out"); }
};

// Row k of the list: the display field starts one character after x 40.
bool rowShows(const std::vector<uint8_t>& shot, int row, const char* text) {
    // Rows count from 1 and lie 14 pixels apart: row 1 is at y 165, row 4 at 165 + 14 * 3 = 207
    // and row 16 at 375.
    return test::textAt(shot, text, 48, 165 + 14 * (row - 1), 1);
}

TEST_F(BrowserRun, RootAndSubDirectoryListsInTheirDisplayForms) {
    fs::create_directories(pictures / "2001");
    fs::create_directories(pictures / "DATA.OL");
    fs::create_directories(pictures / "EMPTY");
    file(pictures / "1990.GIF");
    file(pictures / "Long Holiday Picture.gif");
    file(pictures / "DATA.JP");
    // A stored filter whose JPG row searches "*.jp".
    uint8_t fresh[kParentBlockSize];
    makeFreshParentBlock(fresh);
    // The second pattern slot belongs to JPG. The copy takes the terminating zero along, so
    // nothing of the fresh pattern is read after it.
    std::strcpy(reinterpret_cast<char*>(fresh + pb::filterPatterns + pb::filterPatternSize),
                "*.jp");
    // The temporary stream closes at the end of this statement, so the block is on disk before the
    // launcher starts.
    std::ofstream(work / "block.in", std::ios::binary)
        .write(reinterpret_cast<const char*>(fresh), kParentBlockSize);
    // Three Downs go from C: to EMPTY, entry 4. The list inside EMPTY has two entries with the bar
    // on the second, so the next Down has nowhere to go and Enter opens "..".
    ASSERT_EQ(run(std::string("wait 10 ticks\nshot root\n") +
                      "key Down\nkey Down\nkey Down\nkey Enter\nwait 5 ticks\nshot empty\n" +
                      "key Down\nkey Enter\nwait 5 ticks\nshot back\n" + kQuit,
                  "--block-in " + (work / "block.in").string()),
              0);
    auto root = shot("root");
    EXPECT_TRUE(rowShows(root, 1, "C:"));
    EXPECT_TRUE(rowShows(root, 2, "2001"));
    // A directory keeps its capitals and its extension starts in column 10; a file is shown in
    // lower case and its extension ends in column 12. That is why OL here and jp below stand one
    // column apart.
    EXPECT_TRUE(rowShows(root, 3, "DATA     OL"));
    EXPECT_TRUE(rowShows(root, 4, "EMPTY"));
    EXPECT_TRUE(rowShows(root, 5, "1990     gif"));
    EXPECT_TRUE(rowShows(root, 6, "data      jp"));
    // The host name is too long for DOS, so the list shows its 8.3 alias.
    EXPECT_TRUE(rowShows(root, 7, "longho~1 gif"));
    EXPECT_TRUE(rowShows(root, 8, "            ")) << "nothing after the last entry";
    auto empty = shot("empty");
    EXPECT_TRUE(rowShows(empty, 1, "C:"));
    EXPECT_TRUE(rowShows(empty, 2, ".."));
    EXPECT_TRUE(rowShows(empty, 3, "            "));
    // x 64 is 40 + 3 * 8, just past the three characters of the drive and its backslash.
    EXPECT_TRUE(test::textAt(empty, "EMPTY", 64, 137, 7)) << "the path line after C:\\";
    // The bar begins two pixels above the text of its row: y 177 for row 2, whose text is at 179.
    EXPECT_EQ(empty[(163 + 14) * 640 + 40], 15) << "the bar on the last entry, row 2";
    auto back = shot("back");
    EXPECT_TRUE(rowShows(back, 4, "EMPTY"));
    std::vector<uint8_t> block = returnedBlock();
    ASSERT_EQ(block.size(), size_t(kParentBlockSize));
    // The selection was 4 when EMPTY was opened and came down to 2 in the shorter list. Returning
    // to the root keeps the 2 and does not bring back the 4.
    EXPECT_EQ(getWord(block.data(), pb::listSelectedIndex), 2);
    EXPECT_EQ(getWord(block.data(), pb::listBarRow), 2);
    EXPECT_EQ(getWord(block.data(), pb::listTopOffset), 0);
}

TEST_F(BrowserRun, FilterDialogStoresThePatternAndRebuildsTheList) {
    file(pictures / "apple.gif");
    file(pictures / "berry.gif");
    file(pictures / "cherry.tif");
    // Right from row 1 gives Editor the focus; Down goes 320x200, 640x350, 16 Colours,
    // Filter; Enter runs it.
    ASSERT_EQ(
        run(std::string("wait 10 ticks\nkey Right\nkey Down\nkey Down\nkey Down\n") +
            "key Down\nkey Enter\n" +
            "wait 20 ticks\nshot dialog\nkey Right\nkey Enter\nkey Del\ntype \"A*\"\n" +
            "key Enter\nkey Left\nkey Down\nkey Down\nkey Down\nkey Enter\nkey O\nwait 5 ticks\n" +
            "shot filtered\n" + kQuit),
        0);
    EXPECT_TRUE(test::textAt(shot("dialog"), "File Filter", 273, 150, 4));
    auto filtered = shot("filtered");
    EXPECT_TRUE(rowShows(filtered, 1, "C:"));
    EXPECT_TRUE(rowShows(filtered, 2, "apple    gif"));
    // This blank row covers both changes: berry.gif would stand here if A* did not exclude it, and
    // cherry.tif if its switch were still on.
    EXPECT_TRUE(rowShows(filtered, 3, "            ")) << "TIF row switched off";
    std::vector<uint8_t> block = returnedBlock();
    ASSERT_EQ(block.size(), size_t(kParentBlockSize));
    // A* was typed without an extension; the row adds its own.
    EXPECT_STREQ(reinterpret_cast<const char*>(&block[pb::filterPatterns]), "A*.gif");
    EXPECT_EQ(block[pb::filterInclude + 0], 1);
    // Slot 3 is the row that three Downs reach from GIF's row, slot 0.
    EXPECT_EQ(block[pb::filterInclude + 3], 0);
}

TEST_F(BrowserRun, FilterCleaningCancelAndTheKeptFocusAcrossOpenings) {
    file(pictures / "x.jpg");
    file(pictures / "xy.jpg");
    file(pictures / "b1.gif");
    file(pictures / "c1.gif");
    // Only the first opening has to travel from the list to the Filter button.
    const std::string openFilter =
        "key Right\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\nwait 20 ticks\n";
    const std::string reopen = "key Enter\nwait 20 ticks\n"; // Filter keeps the focus
    // 1: JPG row x.y and GIF row B*; OK. 2: GIF row cleared; OK. 3: GIF's switch flipped
    // and the JPG name typed over, then Cancel. 4: the focus is on JPG's name again.
    std::string script = "wait 10 ticks\n" + openFilter +
                         "key Down\nkey Right\nkey Enter\nkey Del\ntype \"x.y\"\nkey Enter\n" +
                         "key Up\nkey Enter\nkey Del\ntype \"B*\"\nkey Enter\nkey O\n" +
                         "wait 5 ticks\nshot first\n" + reopen +
                         "key Enter\nkey Del\nkey Del\nkey Enter\nkey O\nwait 5 ticks\n" +
                         "shot second\n" + reopen +
                         "key Left\nkey Enter\nkey Down\nkey Right\nkey Enter\ntype \"q\"\n" +
                         "key Enter\nkey C\nwait 30 ticks\nshot cancelled\n" + reopen +
                         "shot reopened\nkey Esc\nwait 30 ticks\n" + kQuit;
    ASSERT_EQ(run(script), 0);
    auto first = shot("first");
    EXPECT_TRUE(rowShows(first, 2, "b1       gif"));
    // x.jpg has no wildcard, so xy.jpg is left out and the row after this one is empty.
    EXPECT_TRUE(rowShows(first, 3, "x        jpg"));
    EXPECT_TRUE(rowShows(first, 4, "            "));
    auto second = shot("second");
    EXPECT_TRUE(rowShows(second, 3, "c1       gif")) << "the cleared GIF name lists every gif";
    auto cancelled = shot("cancelled");
    // All 640 x 480 pixels are compared, so a remnant of the dialog or a rebuilt list would fail
    // here.
    EXPECT_EQ(cancelled, second) << "Cancel leaves the screen as it was";
    auto reopened = shot("reopened");
    // The rows of the dialog are 29 pixels apart; the frame is sampled one line above JPG's field,
    // at y 166 + 29 - 1 = 194.
    EXPECT_EQ(reopened[(166 + 29 - 1) * 640 + 300], 4) << "focus frame on JPG's name field";
    EXPECT_EQ(reopened[(166 + 1) * 640 + 256], 7) << "none on GIF's switch";
    std::vector<uint8_t> block = returnedBlock();
    ASSERT_EQ(block.size(), size_t(kParentBlockSize));
    EXPECT_STREQ(reinterpret_cast<const char*>(&block[pb::filterPatterns]), "*.gif");
    // The typed x.y became x.jpg: the row's extension replaces a typed one. The q from the
    // cancelled opening has left no trace.
    EXPECT_STREQ(reinterpret_cast<const char*>(&block[pb::filterPatterns + 13]), "x.jpg");
    // The switch flipped before Cancel must not reach the block either.
    EXPECT_EQ(block[pb::filterInclude + 0], 1);
}

TEST_F(BrowserRun, ThreeThousandAndOneFilesWarnOnce) {
    for (int i = 0; i < 2500; ++i)
        file(pictures / ("g" + std::to_string(i) + ".gif"));
    // 2,500 and 501 make 3,001 files, one more than the list takes.
    for (int i = 0; i < 501; ++i)
        file(pictures / ("t" + std::to_string(i) + ".tif"));
    ASSERT_EQ(run(std::string("wait 10 ticks\nshot warning\nkey Enter\nwait 10 ticks\n") +
                  "key End\nwait 5 ticks\nshot end\n" + kQuit),
              0);
    EXPECT_TRUE(test::textAt(shot("warning"), "Warning!", 280, 135, 4));
    auto end = shot("end");
    // The script sends a single Enter before this shot, so a second box would still be standing on
    // the screen.
    EXPECT_FALSE(test::textAt(end, "Warning!", 280, 135, 4)) << "one warning only";
    // Only the extension is compared, at x 120 in row 16, because the last name depends on which
    // tif was left out.
    EXPECT_TRUE(test::textAt(end, "tif", 48 + 9 * 8, 165 + 14 * 15, 1));
    std::vector<uint8_t> block = returnedBlock();
    ASSERT_EQ(block.size(), size_t(kParentBlockSize));
    // End selects the last entry: C: and 3,000 files, 2,500 gif before 500 tif.
    EXPECT_EQ(getWord(block.data(), pb::listSelectedIndex), 3001);
    // The offset counts bytes, 19 for an entry. With the last entry on row 16, 2,985 entries lie
    // above the window, which gives 56,715 and still fits a 16-bit word.
    EXPECT_EQ(getWord(block.data(), pb::listTopOffset), (3001 - 16) * 19);
}

TEST_F(BrowserRun, DraggingTheThumbFollowsTheMouseBeyondTheBox) {
    // Starting at 10 gives all names two digits, so they sort in number order from p10 to p39.
    for (int i = 0; i < 30; ++i)
        file(pictures / ("p" + std::to_string(10 + i) + ".gif"));
    // The picture is taken while the button is still held and the pointer is right of the list and
    // below it, so it shows the drag itself and not the state after the release.
    ASSERT_EQ(run(std::string("wait 10 ticks\nmove 161 167\npress left\nwait 2 ticks\n") +
                  "move 161 300\nwait 2 ticks\nmove 400 470\nwait 2 ticks\nshot dragged\n" +
                  "release left\nwait 5 ticks\n" + kQuit),
              0);
    auto dragged = shot("dragged");
    EXPECT_EQ(dragged[376 * 640 + 155], 15) << "the thumb at the end of the track";
    // C: and 30 files make 31 entries. At the end of the track the 16 rows show entries 16 to 31,
    // so p39 is on the lowest row.
    EXPECT_TRUE(rowShows(dragged, 16, "p39      gif"));
    std::vector<uint8_t> block = returnedBlock();
    ASSERT_EQ(block.size(), size_t(kParentBlockSize));
    EXPECT_EQ(getWord(block.data(), pb::listSelectedIndex), 31);
    EXPECT_EQ(getWord(block.data(), pb::listBarRow), 16);
}

TEST_F(BrowserRun, FloppyWithoutADiskThenWithOne) {
    // The disk's folder lies beside pictures and not inside it, so drive C: does not list it.
    file(work / "floppy" / "ONDISK" / "x.gif");
    file(pictures / "here.gif");
    // Entry 1 is A: with the list's keyboard; Enter opens it.
    ASSERT_EQ(run(std::string("wait 10 ticks\nkey Enter\nwait 20 ticks\nshot box\nkey A\n") +
                      "wait 10 ticks\nshot aborted\nkey Enter\nwait 20 ticks\n" + "disk A " +
                      (work / "floppy").string() + "\nkey R\nwait 10 ticks\n" + "shot opened\n" +
                      kQuit,
                  "--floppy A=empty"),
              0);
    auto box = shot("box");
    EXPECT_TRUE(test::textAt(box, "Critical Error", 253, 168, 4));
    auto aborted = shot("aborted");
    EXPECT_TRUE(rowShows(aborted, 1, "A:"));
    EXPECT_TRUE(rowShows(aborted, 2, "C:"));
    EXPECT_TRUE(rowShows(aborted, 3, "here     gif"));
    // Abort leaves the path on C: and the list with it, although the bar is still on A:.
    EXPECT_TRUE(test::textAt(aborted, "C:\\", 40, 137, 7));
    auto opened = shot("opened");
    EXPECT_TRUE(test::textAt(opened, "A:\\", 40, 137, 7));
    // The root of A: has no "..", so its directory comes straight after the two drives.
    EXPECT_TRUE(rowShows(opened, 3, "ONDISK"));
}

// The path line shows `text` from x 40 and nothing after it, as far as its longest text
// can reach (x 351).
::testing::AssertionResult pathLineShows(const std::vector<uint8_t>& shot,
                                         const std::string& text) {
    if (auto drawn = test::textAt(shot, text.c_str(), 40, 137, 7); !drawn)
        return drawn;
    for (int y = 136; y <= 148; ++y)
        for (int x = 40 + 8 * int(text.size()); x <= 351; ++x)
            if (shot[size_t(y * 640 + x)] != 8)
                return ::testing::AssertionFailure()
                       << "colour " << int(shot[size_t(y * 640 + x)]) << " at " << x << "," << y
                       << " after '" << text << "'";
    return ::testing::AssertionSuccess();
}

TEST_F(BrowserRun, ThePathLineKeepsNothingOfTheOneBefore) {
    fs::create_directories(pictures / "ABCDEFGH.EXT" / "B2345678" / "C2345678" / "D2345678");
    // Each folder on the way holds one subfolder, which sorts after C: and "..", so End lands on
    // it.
    const std::string down = "key End\nkey Enter\nwait 5 ticks\n";
    const std::string up = "key Home\nkey Down\nkey Enter\nwait 5 ticks\n"; // ".."
    ASSERT_EQ(run(down + "shot down1\n" + down + "shot down2\n" + down + "shot down3\n" + down +
                  "shot down4\n" + up + "shot up3\n" + up + "shot up2\n" + up + "shot up1\n" + up +
                  "shot root\n" + kQuit),
              0);
    // The way up is the harder half: from up3 to up2 the text shrinks from 39 characters to 24,
    // and the 15 behind it must be erased. The 39 are 15 for the drive and first directory, 4 for
    // the dots and 20 for the tail.
    const struct {
        const char* shot;
        const char* path;
    } lines[] = {
        {"down1", "C:\\ABCDEFGH.EXT"},
        {"down2", "C:\\ABCDEFGH.EXT\\B2345678"},
        // Past 29 characters: the first directory, "\...", the last 20 characters.
        {"down3", "C:\\ABCDEFGH.EXT\\...XT\\B2345678\\C2345678"},
        {"down4", "C:\\ABCDEFGH.EXT\\...78\\C2345678\\D2345678"},
        {"up3", "C:\\ABCDEFGH.EXT\\...XT\\B2345678\\C2345678"},
        {"up2", "C:\\ABCDEFGH.EXT\\B2345678"},
        {"up1", "C:\\ABCDEFGH.EXT"},
        {"root", "C:\\"},
    };
    for (const auto& line : lines)
        EXPECT_TRUE(pathLineShows(shot(line.shot), line.path)) << line.shot;
}

// Eight levels of 8-letter names make a path of 71 characters, more than the 63 that DOS
// keeps: the last level is refused with a box and the list and path stay as they were.
TEST_F(BrowserRun, ADirectoryTooDeepForDosIsRefusedWithABox) {
    fs::path deepest = pictures;
    for (char level = '1'; level <= '8'; ++level)
        deepest /= std::string("LEVEL") + level + "XX";
    fs::create_directories(deepest);
    std::string script;
    // Seven levels make 7 * 8 letters and 6 backslashes, 62 characters, which is still within the
    // limit.
    for (int level = 1; level <= 7; ++level)
        script += "key End\nkey Enter\nwait 5 ticks\n";
    const std::string seventh = "C:\\LEVEL1XX\\...XX\\LEVEL6XX\\LEVEL7XX";
    // The Enter after the box picture closes the box. Exit code 0 then shows that the launcher
    // carried on to the normal exit instead of ending at the refusal.
    ASSERT_EQ(run(script + "shot seventh\nkey End\nkey Enter\nwait 5 ticks\nshot box\n" +
                  "key Enter\nwait 5 ticks\nshot after\n" + kQuit),
              0)
        << "the system ended";
    EXPECT_TRUE(pathLineShows(shot("seventh"), seventh));
    auto box = shot("box");
    EXPECT_TRUE(test::textAt(box, "Path not found", 264, 222, 4));
    auto after = shot("after");
    EXPECT_FALSE(test::textAt(after, "Path not found", 264, 222, 4)) << "the box closed";
    EXPECT_TRUE(pathLineShows(after, seventh));
    EXPECT_TRUE(rowShows(after, 2, ".."));
    EXPECT_TRUE(rowShows(after, 3, "LEVEL8XX"));
    std::vector<uint8_t> block = returnedBlock();
    ASSERT_EQ(block.size(), size_t(kParentBlockSize));
    EXPECT_EQ(getWord(block.data(), pb::listSelectedIndex), 3); // still on LEVEL8XX
}

// The bar's bottom edge runs along the underscores of the names: every name keeps them
// after the bar has passed over its row, and the name on the bar shows them over the edge.
TEST_F(BrowserRun, NamesKeepTheirUnderscoresAfterTheBarPassed) {
    for (const char* name : {"a_one.gif", "b_two.gif", "c_three.gif"})
        file(pictures / name);
    std::string script = "wait 2 s\nkey Alt+B\n";
    // Three Downs are enough to go from C: to entry 4; the bar stays there for the others.
    for (int i = 0; i < 5; ++i)
        script += "key Down\n";
    ASSERT_EQ(run(script + "shot s\n" + kQuit), 0);
    auto s = shot("s");
    EXPECT_TRUE(rowShows(s, 2, "a_one    gif"));
    EXPECT_TRUE(rowShows(s, 3, "b_two    gif"));
    EXPECT_TRUE(rowShows(s, 4, "c_three  gif")) << "the name on the bar";
    EXPECT_EQ(s[(163 + 14 * 3) * 640 + 40], 15) << "the bar on the last entry, row 4";
    // Row 4's bar runs from y 205 to this edge at 218, 14 lines, which is the distance between
    // rows.
    EXPECT_EQ(s[(176 + 14 * 3) * 640 + 100], 8) << "its bottom edge beside the underscores";
}

} // namespace
} // namespace kav
