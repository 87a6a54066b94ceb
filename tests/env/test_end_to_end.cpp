// Whole runs of the system: the launcher `kav` headless with an input script, kavenv as
// its environment program; screenshots read back at exact pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/parent_block.h"
#include "env/screen/drawing.h"
#include "kav_run.h"
#include "launcher/front_end/render.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

struct EndToEnd : test::KavRun {
    int run(const std::string& script, const std::string& options = "") {
        return runKav(script, options);
    }
    pc::Image shot(const std::string& name) { return screenshot(name); }
    std::vector<uint8_t> block(const fs::path& path) { return readBytes(path); }
};

// The colour index whose palette entry the pixel shows.
int colourAt(const pc::Image& image, int x, int y) {
    return test::paletteIndex(&image.rgb[size_t(y * image.width + x) * 3]);
}

constexpr const char* quit = "click 560 430\nwait 5 ticks\nkey Enter\nwait 5 ticks\nkey Y\n";

TEST_F(EndToEnd, MainScreenFocusAndQuit) {
    int code = run(std::string("wait 10 ticks\nshot start\n") +
                       "click 306 356\nwait 5 ticks\nshot miss\n"   // 4 left of 16 Colours
                       "click 307 356\nwait 5 ticks\nshot hit\n"    // 3 left of it
                       "click 215 260\nwait 5 ticks\nshot editor\n" // Editor on its panel
                       "click 552 430\nwait 5 ticks\nshot single\n"
                       "dblclick 552 430\nwait 10 ticks\nshot quitbox\n"
                       "key Esc\nwait 5 ticks\nshot esc\n"
                       "key Enter\nwait 5 ticks\nkey N\nwait 5 ticks\nshot no\n"
                       "key Enter\nwait 5 ticks\nkey Y\n",
                   "--block-out " + (work / "block.out").string());
    ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();

    pc::Image start = shot("start");
    ASSERT_EQ(start.width, 640);
    EXPECT_EQ(colourAt(start, 5, 5), 8);
    EXPECT_EQ(colourAt(start, 130, 155), 2);  // green lamp: the list has the keyboard
    EXPECT_EQ(colourAt(start, 30, 300), 15);  // scroll box: light left edge
    EXPECT_EQ(colourAt(start, 172, 300), 0);  // and its dark shadow
    EXPECT_EQ(colourAt(start, 188, 300), 15); // thumbnail panel
    EXPECT_EQ(colourAt(start, 302, 300), 0);
    // Help/Info at 310, 410, 68 x 50: face and bevel.
    EXPECT_EQ(colourAt(start, 312, 458), 7);
    EXPECT_EQ(colourAt(start, 308, 430), 15);
    EXPECT_EQ(colourAt(start, 379, 430), 0);
    EXPECT_EQ(colourAt(start, 340, 462), 0);

    pc::Image miss = shot("miss");
    EXPECT_EQ(colourAt(miss, 130, 155), 2);
    EXPECT_EQ(colourAt(miss, 307, 343), 8);
    pc::Image hit = shot("hit");
    EXPECT_EQ(colourAt(hit, 307, 343), 13); // 16 Colours has the focus
    EXPECT_EQ(colourAt(hit, 130, 155), 4);  // the list lost the keyboard: red lamp
    pc::Image editor = shot("editor");
    EXPECT_EQ(colourAt(editor, 207, 252), 4);
    EXPECT_EQ(colourAt(editor, 307, 343), 8);
    pc::Image single = shot("single");
    EXPECT_EQ(colourAt(single, 547, 408), 13);
    EXPECT_EQ(colourAt(single, 220, 200), 1); // no Quit box after a single click
    pc::Image box = shot("quitbox");
    EXPECT_EQ(colourAt(box, 220, 200), 15);
    EXPECT_EQ(colourAt(box, 264, 234), 2); // Yes selected
    EXPECT_EQ(colourAt(shot("esc"), 220, 200), 1);
    EXPECT_EQ(colourAt(shot("no"), 220, 200), 1);

    std::vector<uint8_t> returned = block(work / "block.out");
    ASSERT_EQ(returned.size(), size_t(kParentBlockSize));
    EXPECT_EQ(returned[pb::quitFlag], 1);
    EXPECT_EQ(returned[pb::returnFlag], 1);
}

TEST_F(EndToEnd, ReturnedBlockRedrawsSettingsAndShowsTheLaunchErrorOnce) {
    for (uint16_t launchError : {2, 8, 5}) {
        SCOPED_TRACE(launchError);
        uint8_t in[kParentBlockSize];
        makeFreshParentBlock(in);
        in[pb::returnFlag] = 1;
        in[pb::listHasFocus] = 0;
        in[pb::focusNumber] = 12;
        putWord(in, pb::resolutionButton, 3);
        putWord(in, pb::depthButton, 13);
        in[pb::ditherOn] = 0;
        putWord(in, pb::launchError, launchError);
        std::ofstream(work / "block.in", std::ios::binary)
            .write(reinterpret_cast<const char*>(in), sizeof in);
        int code = run(
            std::string("wait 10 ticks\nshot box\nkey Enter\nwait 10 ticks\nshot after\n") + quit,
            "--block-in " + (work / "block.in").string() + " --block-out " +
                (work / "block.out").string());
        ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();
        pc::Image box = shot("box");
        EXPECT_EQ(colourAt(box, 180, 209), 15); // the box's panel
        pc::Image after = shot("after");
        EXPECT_EQ(colourAt(after, 180, 209), 8);
        EXPECT_EQ(colourAt(after, 388, 279), 0);  // 320x400 pressed in
        EXPECT_EQ(colourAt(after, 373, 345), 0);  // 256 Colours pressed in
        EXPECT_EQ(colourAt(after, 467, 408), 13); // the focus moved to View
        std::vector<uint8_t> returned = block(work / "block.out");
        ASSERT_EQ(returned.size(), size_t(kParentBlockSize));
        EXPECT_EQ(getWord(returned.data(), pb::launchError), 0);
    }
}

// After Help, however it was opened and left, the pointer is drawn again and follows the
// mouse: the arrow's tip is colour 0, the pixel below and right of it colour 15.
TEST_F(EndToEnd, ThePointerIsDrawnAgainAfterHelp) {
    const char* opened[] = {"key Alt+H\n", "click 344 435\nwait 10 ticks\nkey Enter\n",
                            "click 344 435\nwait 10 ticks\ndblclick 344 435\n"};
    for (const char* open : opened) {
        SCOPED_TRACE(open);
        int code = run(std::string("wait 10 ticks\n") + open +
                       "wait 20 ticks\nkey Esc\nwait 10 ticks\nmove 8 110\nwait 2 ticks\n"
                       "shot back\nmove 16 60\nwait 2 ticks\nshot moved\n" +
                       quit);
        ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();
        pc::Image back = shot("back");
        EXPECT_EQ(colourAt(back, 8, 110), 0);
        EXPECT_EQ(colourAt(back, 9, 111), 15);
        pc::Image moved = shot("moved");
        EXPECT_EQ(colourAt(moved, 16, 60), 0);
        EXPECT_EQ(colourAt(moved, 17, 61), 15);
        EXPECT_EQ(colourAt(moved, 9, 111), 8); // the old place restored
    }
}

} // namespace
} // namespace kav
