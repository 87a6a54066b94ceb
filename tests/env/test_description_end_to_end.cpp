// Descriptions in whole runs of the system: the panel follows the selection bar, Alt+E
// opens the editor, F10 writes the file, and the pasteboards do not outlive a view (a
// stand-in of the tests takes the viewer's place).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "description_file.h"
#include "env_machine.h"
#include "kav_run.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

using test::descriptionFile;

struct DescriptionRun : test::KavRun {
    void SetUp() override {
        if (!fs::exists(bin / "kav_stand_in"))
            GTEST_SKIP() << "the stand-in viewer is not built";
        KavRun::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(work / "plan");
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(pictures / name, std::ios::binary) << bytes;
    }
    int run(const std::string& script) {
        std::string arguments;
        for (const char* role : {"tif", "gif", "jpeg", "pcx"})
            arguments += std::string(" --program=") + role + "=" + (bin / "kav_stand_in").string();
        return runKav(script, arguments, "KAV_STAND_IN=" + (work / "plan").string() + " ");
    }
};

constexpr const char* quit = "click 560 430\nwait 5 ticks\nkey Enter\nwait 5 ticks\nkey Y\n";

TEST_F(DescriptionRun, ThePanelFollowsTheBarAndACopyDoesNotOutliveAView) {
    write("a.tif", "picture");
    write("a.tfd", descriptionFile("From A"));
    write("b.tif", "picture");
    // The list has the keyboard: C:, a.tif, b.tif.
    int code = run(std::string("wait 10 ticks\nkey Down\nwait 5 ticks\nshot a\n") +
                   "key Down\nwait 5 ticks\nshot b\n"
                   "key Up\nwait 5 ticks\nkey Alt+E\nwait 20 ticks\nkey F1\nwait 5 ticks\n"
                   "shot copied\nkey Esc\nwait 5 ticks\n"
                   // A click on b.tif's row gives the list the keyboard again; Enter views it.
                   "click 80 197\nwait 10 ticks\nkey Enter\nwait 30 ticks\n"
                   "key Alt+E\nwait 20 ticks\nkey F5\nwait 5 ticks\nshot boards\n"
                   "type \"Hello\"\nkey F10\nwait 20 ticks\nshot saved\n" +
                   quit);
    ASSERT_EQ(code, 0) << std::ifstream(work / "kav.log").rdbuf();

    EXPECT_TRUE(test::textAt(indexShot("a"), "From A", 216, 166, 15));
    auto b = indexShot("b");
    for (int x = 210; x <= 599; ++x)
        ASSERT_EQ(b[170 * 640 + x], 1) << x;            // b.tif has no description: an empty panel
    EXPECT_EQ(indexShot("copied")[305 * 640 + 365], 7); // pasteboard 1 no longer "Empty"
    auto boards = indexShot("boards");
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(test::textAt(boards, "Empty", 45 * 8, 300 + 19 * n, 1)) << n;
    EXPECT_EQ(boards[170 * 640 + 220], 1); // F5 pasted nothing
    EXPECT_EQ(boards[155 * 640 + 570], 2); // the editor's green indicator
    auto saved = indexShot("saved");
    EXPECT_TRUE(test::textAt(saved, "Hello", 216, 166, 15));
    EXPECT_EQ(saved[155 * 640 + 570], 4);
    auto bytes = [](const std::string& text) {
        std::string file = descriptionFile(text);
        return std::vector<uint8_t>(file.begin(), file.end());
    };
    EXPECT_EQ(readBytes(pictures / "b.tfd"), bytes("Hello"));
    EXPECT_EQ(readBytes(pictures / "a.tfd"), bytes("From A"));
    std::ifstream log(out / "chain.log");
    std::string first, viewer;
    std::getline(log, first);
    std::getline(log, viewer);
    EXPECT_EQ(viewer.rfind("C:\\tif.exe tail=\" b.tif ", 0), 0u) << viewer;
}

} // namespace
} // namespace kav
