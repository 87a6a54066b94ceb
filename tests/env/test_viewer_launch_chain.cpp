// Whole chains through the launcher: kavenv hands pictures to a stand-in viewer of the
// tests, which records the command tail, the current directory and the video mode it
// found; kavenv comes back as it was left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/parent_block.h"
#include "env/screen/drawing.h"
#include "env_machine.h"
#include "kav_run.h"
#include "launcher/front_end/render.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

struct ViewerChain : test::KavRun {
    fs::path plan;

    void SetUp() override {
        if (!fs::exists(bin / "kav_stand_in"))
            GTEST_SKIP() << "the stand-in viewer is not built";
        KavRun::SetUp();
        if (IsSkipped())
            return;
        plan = work / "plan";
        fs::create_directories(plan);
    }

    void picture(const std::string& name, const std::string& bytes = "picture") {
        std::ofstream(pictures / name, std::ios::binary) << bytes;
    }

    // kav headless with the script, the stand-in as every viewer; returns the exit code.
    int run(const std::string& script, const std::string& options = "") {
        std::string arguments = "--block-out " + (work / "block.out").string();
        for (const char* role : {"tif", "gif", "jpeg", "pcx"})
            arguments += std::string(" --program=") + role + "=" + (bin / "kav_stand_in").string();
        return runKav(script, arguments + " " + options, "KAV_STAND_IN=" + plan.string() + " ");
    }

    std::vector<std::string> record() { return lines(plan / "record"); }
    std::vector<std::string> chainLog() { return lines(out / "chain.log"); }
    std::vector<uint8_t> block() { return readBytes(work / "block.out"); }

    // A screenshot as palette indices of the environment's 16 colours (-1 elsewhere).
    std::vector<uint8_t> shot(const std::string& name) { return indexShot(name); }
};

// The record's field: `tail="..."` or `name=value`.
std::string field(const std::string& line, const std::string& name) {
    size_t at = line.find(" " + name + "=");
    if (at == std::string::npos && line.rfind(name + "=", 0) == 0)
        at = size_t(-1);
    size_t start = at + 1 + name.size() + 1;
    if (line[start] == '"')
        return line.substr(start + 1, line.find('"', start + 1) - start - 1);
    return line.substr(start, line.find(' ', start) - start);
}

constexpr const char* quit = "click 560 430\nwait 10 ticks\nkey Enter\nwait 5 ticks\nkey Y\n";
// A double click that runs a button: a click first gives it the focus.
std::string press(int x, int y) {
    return "click " + std::to_string(x) + " " + std::to_string(y) + "\nwait 10 ticks\ndblclick " +
           std::to_string(x) + " " + std::to_string(y) + "\nwait 20 ticks\n";
}
const std::string colours256 = press(400, 356), colourMode = press(424, 435),
                  dither = press(424, 389), view = press(504, 435), res800x600 = press(579, 308);

TEST_F(ViewerChain, ViewButtonHandsThePictureOverWithTheSettings) {
    picture("PHOTO.GIF");
    int code = run("wait 10 ticks\nkey End\nwait 5 ticks\n" + colours256 + colourMode + view +
                   "wait 20 ticks\nshot first\n" + res800x600 + colourMode + dither + view +
                   "wait 20 ticks\nshot second\n" + quit);
    ASSERT_EQ(code, 0);
    auto records = record();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(field(records[0], "tail"), " photo.gif / /R 9 /twopass /centre /aspect /dither ");
    EXPECT_EQ(field(records[0], "dir"), "C:\\");
    EXPECT_EQ(field(records[0], "vesa"), "101");
    EXPECT_EQ(field(records[1], "tail"),
              " photo.gif / /R 11 /greyscale /centre /aspect /nodither ");
    EXPECT_EQ(field(records[1], "vesa"), "103");
    auto log = chainLog();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1].rfind("C:\\gif.exe tail=\" photo.gif / /R 9 ", 0), 0u) << log[1];
    EXPECT_EQ(log[3].rfind("C:\\gif.exe ", 0), 0u) << log[3];
    // Back from each view: the settings as they were, the focus on View.
    for (const char* name : {"first", "second"})
        EXPECT_EQ(shot(name)[(410 - 2) * 640 + 500], 13) << name; // the focus frame above View
    auto parent = block();
    ASSERT_EQ(parent.size(), size_t(kParentBlockSize));
    EXPECT_EQ(getWord(parent.data(), pb::resolutionButton), 9);
    EXPECT_EQ(getWord(parent.data(), pb::depthButton), 13);
    EXPECT_EQ(parent[pb::colourMode], 2);
    EXPECT_EQ(parent[pb::ditherOn], 0);
    EXPECT_EQ(getWord(parent.data(), pb::viewerMode), 11);
}

TEST_F(ViewerChain, EachFormatGoesToItsProgramFromTheList) {
    picture("A.EPS");
    picture("B.JIF");
    picture("C.PCC");
    picture("D.SEC", "VZGIF" + std::string(22, '\1') + "body");
    // The list has the keyboard at the first start; each view returns to the same entry,
    // so Up reaches the one before it.
    int code = run("wait 10 ticks\nkey End\nwait 5 ticks\nkey Enter\nwait 20 ticks\n"
                   "key Up\nwait 5 ticks\nkey Enter\nwait 20 ticks\n"
                   "key Up\nwait 5 ticks\nkey Enter\nwait 20 ticks\n"
                   "key Up\nwait 5 ticks\nkey Enter\nwait 20 ticks\n" +
                   std::string(quit));
    ASSERT_EQ(code, 0);
    auto log = chainLog();
    ASSERT_EQ(log.size(), 9u);
    const char* expected[4][2] = {{"C:\\gif.exe", " d.sec / /R 4 "},
                                  {"C:\\pcx.exe", " c.pcc / /R 4 "},
                                  {"C:\\jpeg.exe", " b.jif / /R 4 "},
                                  {"C:\\tif.exe", " a.eps / /R 4 "}};
    for (int i = 0; i < 4; ++i) {
        const std::string& line = log[size_t(2 * i + 1)];
        EXPECT_EQ(line.rfind(std::string(expected[i][0]) + " tail=\"" + expected[i][1], 0), 0u)
            << line;
    }
    auto parent = block();
    ASSERT_EQ(parent.size(), size_t(kParentBlockSize));
    EXPECT_EQ(parent[pb::viewFromList], 0);
}

TEST_F(ViewerChain, TheModeFoundByTheViewer) {
    picture("PHOTO.GIF");
    // ALT with the keys: the pair, then V.
    const struct {
        const char* keys;
        int mode;
        const char* biosMode;
        const char* vesa;
    } views[] = {
        {"Alt+0", 1, "D", "0"},  {"Alt+3", 2, "E", "0"},        {"Alt+4", 3, "10", "0"},
        {"Alt+6", 4, "12", "0"}, {"Alt+0 Alt+I", 5, "13", "0"}, {"Alt+1", 6, "13", "0"},
        {"Alt+2", 7, "13", "0"}, {"Alt+6", 9, "", "101"},       {"Alt+O", 22, "", "112"},
    };
    std::string script = "wait 10 ticks\nkey End\nwait 5 ticks\n";
    for (const auto& entry : views) {
        script += "hold Alt\n";
        std::istringstream keys(entry.keys);
        for (std::string key; keys >> key;)
            script += "key " + key + "\nwait 10 ticks\n";
        script += "key Alt+V\nrelease Alt\nwait 20 ticks\n";
    }
    ASSERT_EQ(run(script + quit), 0);
    auto records = record();
    ASSERT_EQ(records.size(), std::size(views));
    for (size_t i = 0; i < records.size(); ++i) {
        std::string prefix = " photo.gif / /R " + std::to_string(views[i].mode) + " ";
        EXPECT_EQ(field(records[i], "tail").rfind(prefix, 0), 0u) << records[i];
        if (*views[i].biosMode) {
            EXPECT_EQ(field(records[i], "mode"), views[i].biosMode) << records[i];
        }
        EXPECT_EQ(field(records[i], "vesa"), views[i].vesa) << records[i];
    }
}

TEST_F(ViewerChain, ViewOnADirectoryEntryDoesNothing) {
    picture("PHOTO.GIF");
    int code = run("wait 10 ticks\nkey Home\nwait 5 ticks\n" + view + quit);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(chainLog().size(), 1u);
    EXPECT_TRUE(record().empty());
}

TEST_F(ViewerChain, AMissingViewerProgramGivesTheLaunchBoxAndTheScreenBack) {
    picture("PHOTO.GIF");
    int code = run("wait 10 ticks\nkey End\nwait 5 ticks\n" + view + "shot box\nkey Enter\n" +
                       "wait 10 ticks\nshot back\n" + quit,
                   "--viewers tif");
    ASSERT_EQ(code, 0);
    EXPECT_EQ(chainLog().size(), 1u);
    EXPECT_TRUE(record().empty());
    auto box = shot("box");
    EXPECT_TRUE(test::textAt(box, "Shell to child failed", 233, 217, 4));
    EXPECT_TRUE(test::textAt(box, "Access to child program denied", 193, 230, 4));
    auto back = shot("back");
    EXPECT_FALSE(test::textAt(back, "Shell to child failed", 233, 217, 4));
    EXPECT_EQ(back[(410 - 2) * 640 + 500], 13); // the focus on View
}

TEST_F(ViewerChain, TheShortcutWindowStaysUntilItsKey) {
    picture("PHOTO.GIF");
    std::string altView = "hold Alt\nkey Alt+V\nrelease Alt\nwait 20 ticks\n";
    int code = run("wait 10 ticks\nkey End\nwait 5 ticks\n"
                   "hold Alt\nwait 5 ticks\nshot tap\nrelease Alt\nwait 10 ticks\nshot tapped\n"
                   "hold Alt\nwait 1 s\nshot held\nrelease Alt\nwait 10 ticks\nshot released\n"
                   "key 7\nwait 20 ticks\nshot closed\n" +
                   altView + "hold Alt\nkey Kp5\nrelease Alt\nwait 20 ticks\n" + altView +
                   "hold Alt\nkey Kp0\nrelease Alt\nwait 20 ticks\n" + altView + quit);
    ASSERT_EQ(code, 0);
    const int titleX = 48 + 64 + 21 * 8;
    EXPECT_FALSE(test::textAt(shot("tap"), "Shortcut Keys", titleX, 10, 1));
    EXPECT_FALSE(test::textAt(shot("tapped"), "Shortcut Keys", titleX, 10, 1));
    EXPECT_TRUE(test::textAt(shot("held"), "Shortcut Keys", titleX, 10, 1));
    EXPECT_TRUE(test::textAt(shot("released"), "Shortcut Keys", titleX, 10, 1));
    EXPECT_FALSE(test::textAt(shot("closed"), "Shortcut Keys", titleX, 10, 1));
    auto records = record();
    ASSERT_EQ(records.size(), 3u);
    // 7: 800x600 in 16 colours; keypad 5: 640x400, which takes 256 colours; keypad Ins:
    // 320x200 in 256 colours.
    EXPECT_EQ(field(records[0], "tail").rfind(" photo.gif / /R 10 ", 0), 0u) << records[0];
    EXPECT_EQ(field(records[1], "tail").rfind(" photo.gif / /R 8 ", 0), 0u) << records[1];
    EXPECT_EQ(field(records[2], "tail").rfind(" photo.gif / /R 5 ", 0), 0u) << records[2];
}

TEST_F(ViewerChain, ALaunchErrorIsShownOnceAfterTheReturn) {
    picture("PHOTO.GIF");
    // The launcher cannot start the viewer's executable and reports DOS error 2.
    int code = run("wait 10 ticks\nkey End\nwait 5 ticks\nkey Enter\nwait 20 ticks\nshot box\n"
                   "key Enter\nwait 10 ticks\nshot after\n" +
                       std::string(quit),
                   "--viewers gif --program=gif=" + (work / "missing").string());
    ASSERT_EQ(code, 0);
    auto log = chainLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].find("launchError=2"), std::string::npos) << log[1];
    auto box = shot("box");
    EXPECT_TRUE(test::textAt(box, "Shell to child failed", 206 + 32, 217, 4));
    EXPECT_TRUE(test::textAt(box, "Could not find child program", 206, 230, 4));
    auto after = shot("after");
    EXPECT_FALSE(test::textAt(after, "Could not find child program", 206, 230, 4));
    auto parent = block();
    ASSERT_EQ(parent.size(), size_t(kParentBlockSize));
    EXPECT_EQ(getWord(parent.data(), pb::launchError), 0);
    // The list kept its entry across the return.
    EXPECT_EQ(getWord(parent.data(), pb::listSelectedIndex), 2);
}

// A scripted ALT shortcut lets ALT go once the program took its key, so the next key is
// read as a key of its own, however long the wait between them: End moves the list's bar
// to the picture and Enter views it.
TEST_F(ViewerChain, TheKeyAfterAScriptedAltShortcutIsReadNormally) {
    for (const char* pause : {"wait 2 s\n", ""}) {
        SCOPED_TRACE(*pause ? "with waits" : "without waits");
        TearDown(); // a fresh folder for each run
        SetUp();
        picture("PIC.TIF");
        const std::string wait = pause;
        ASSERT_EQ(run(wait + "key Right\nkey Alt+B\n" + wait +
                      "key End\nwait 20 ticks\nshot end\nkey Enter\nwait 20 ticks\n" + quit),
                  0);
        auto end = shot("end");
        EXPECT_EQ(end[155 * 640 + 130], 2); // the green lamp: the list has the keyboard
        auto records = record();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(field(records[0], "tail").rfind(" pic.tif / /R 4 ", 0), 0u) << records[0];
        auto log = chainLog();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[1].rfind("C:\\tif.exe tail=\" pic.tif / ", 0), 0u) << log[1];
        auto parent = block();
        ASSERT_EQ(parent.size(), size_t(kParentBlockSize));
        EXPECT_EQ(getWord(parent.data(), pb::listSelectedIndex), 2); // C:, then PIC.TIF
    }
}

// A double click as the first thing of a run, while the environment's tick count is still
// 0, is a double click all the same: the picture on row 2 is viewed.
TEST_F(ViewerChain, ADoubleClickInTheFirstTickIsSeen) {
    picture("PIC.TIF");
    ASSERT_EQ(run("dblclick 60 183\nwait 20 ticks\n" + std::string(quit)), 0);
    auto records = record();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(field(records[0], "tail").rfind(" pic.tif / ", 0), 0u) << records[0];
}

// A secured file must give the 13 bytes of its header's start: one of 12 bytes has no
// program, whatever letters it holds.
TEST_F(ViewerChain, ASecuredFileShorterThanItsHeaderHasNoProgram) {
    for (int size : {5, 12, 13}) {
        SCOPED_TRACE(size);
        TearDown(); // a fresh folder for each size
        SetUp();
        picture("PIC.SEC", std::string("\x01\x02TIF") + std::string(size_t(size - 5), 'x'));
        ASSERT_EQ(run("wait 10 ticks\nkey End\nwait 5 ticks\nkey Enter\nwait 10 ticks\n"
                      "shot box\nkey Esc\nwait 10 ticks\n" +
                      std::string(quit)),
                  0);
        bool viewed = size == 13;
        EXPECT_EQ(record().size(), viewed ? 1u : 0u);
        EXPECT_EQ(test::textAt(shot("box"), "Access to child program denied", 193, 230, 4),
                  !viewed);
    }
}

} // namespace
} // namespace kav
