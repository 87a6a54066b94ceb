// The headless tour that ./run shows without a display: the real environment on the demo
// folder, ending with a confirmed Quit and a screenshot of every step.
#include "common/parent_block.h"
#include "tests/launcher/kav_runner.h"

using namespace kavtest;

namespace {

class DemoTourTest : public KavFixture {};

TEST_F(DemoTourTest, TheTourEndsWithAConfirmedQuitAndItsScreenshots) {
    if (!fs::exists(binary("kavenv")))
        GTEST_SKIP() << "kavenv is not built";
    fs::path build = fs::path(KAV_BIN_DIR).parent_path();
    ASSERT_TRUE(fs::is_directory(build / "demo" / "more")) << "the demo folder is not made";
    KavResult result = run({"--headless", "--script", KAV_SOURCE_DIR "/launcher/demo_tour.txt",
                            "--out", (root / "out").string(), "--block-out",
                            (root / "block.out").string(), (build / "demo").string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    for (const char* shot : {"01-main-screen", "02-folder-more", "03-exit-focused", "04-quit-box"})
        EXPECT_TRUE(fs::exists(root / "out" / (std::string(shot) + ".png"))) << shot;
    // One run of kavenv, started in C:\ and ended by the confirmed Quit.
    EXPECT_EQ(chainLog(), std::vector<std::string>{"kavenv tail=\"\" dir=C:\\ exit 166 "
                                                   "launchError=0"});
    std::string bytes = block();
    ASSERT_EQ(bytes.size(), size_t(kav::kParentBlockSize));
    EXPECT_EQ(bytes[kav::pb::quitFlag], 1);
}

} // namespace
