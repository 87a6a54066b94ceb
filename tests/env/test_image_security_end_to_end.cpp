// Image security in whole runs of the system: four pictures secured through the dialog with
// Alt+M, the typed password shown only as stars and written nowhere, and each secured file
// shown by its viewer exactly as its source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "env_machine.h"
#include "kav_run.h"
#include "tools/make_demo/gif_writer.h"
#include "tools/make_demo/jpeg_writer.h"
#include "tools/make_demo/pcx_writer.h"
#include "tools/make_demo/tiff_writer.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

// Pixels that compress badly, so every file is larger than one block.
uint8_t scatter(int x, int y, int channel) {
    return uint8_t((x * 37 + y * 91 + channel * 53) ^ (x * y));
}

demo::IndexedPicture indexed(int width, int height) {
    demo::IndexedPicture picture{width, height, 8, {}, {}};
    for (int i = 0; i < 256; ++i)
        picture.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back(scatter(x, y, 0));
    return picture;
}

demo::RgbPicture rgb(int width, int height) {
    demo::RgbPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                picture.rgb.push_back(scatter(x, y, c));
    return picture;
}

struct SecurityRun : test::KavRun {
    int view(const std::string& picture, const std::string& png) {
        const std::string command = "cd '" + pictures.string() + "' && '" + kav.string() +
                                    "' view --png '" + (out / png).string() + "' " + picture +
                                    " > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string text(const fs::path& path) {
        std::ostringstream all;
        all << std::ifstream(path, std::ios::binary).rdbuf();
        return all.str();
    }
};

TEST_F(SecurityRun, FourPicturesAreSecuredAndTheirViewersShowThemAsTheirSources) {
    ASSERT_TRUE(demo::writeGif((pictures / "a.gif").string(), indexed(96, 80)));
    ASSERT_TRUE(demo::writeJpegBaseline((pictures / "b.jpg").string(), rgb(96, 96)));
    ASSERT_TRUE(demo::writePcxIndexed((pictures / "c.pcx").string(), indexed(96, 80)));
    ASSERT_TRUE(demo::writeTiffRgb((pictures / "d.tif").string(), rgb(64, 48),
                                   demo::TiffCompression::None, 8));
    for (const char* name : {"a.gif", "b.jpg", "c.pcx", "d.tif"})
        ASSERT_GT(fs::file_size(pictures / name), 4096u) << name;

    // The list has the keyboard (C:, then the files); each picture's secured file appears
    // after it, so two steps down reach the next picture. Alt+B gives the list the
    // keyboard again after Alt+M focused Image Security.
    std::string script = "wait 10 ticks\nkey Down\nwait 5 ticks\n";
    for (int picture = 0; picture < 4; ++picture) {
        script += "key Alt+M\nwait 30 ticks\ntype \"secret\"\nwait 5 ticks\n";
        if (picture == 0)
            script += "shot typed\n";
        script += "key Enter\nwait 3 ticks\nkey Enter\nwait 40 ticks\n";
        script += "key Alt+B\nwait 5 ticks\nkey Down\nwait 5 ticks\nkey Down\nwait 5 ticks\n";
    }
    script += "click 560 430\nwait 5 ticks\nkey Enter\nwait 5 ticks\nkey Y\n";
    ASSERT_EQ(runKav(script, ""), 0) << text(work / "kav.log");

    // The field shows a star for each character, in the field's white.
    auto typed = indexShot("typed");
    EXPECT_TRUE(test::textAt(typed, "******", 273, 203, colour::White));
    for (const fs::path& log : {work / "kav.log", out / "chain.log", out / "speaker.log"}) {
        if (fs::exists(log)) {
            EXPECT_EQ(text(log).find("secret"), std::string::npos) << log;
        }
    }

    for (const char* base : {"a", "b", "c", "d"}) {
        SCOPED_TRACE(base);
        ASSERT_TRUE(fs::exists(pictures / (std::string(base) + ".sec")));
        std::string source;
        for (const auto& entry : fs::directory_iterator(pictures))
            if (entry.path().stem() == base && entry.path().extension() != ".sec")
                source = entry.path().filename().string();
        ASSERT_EQ(view(source, std::string(base) + "-source.png"), 0);
        ASSERT_EQ(view(std::string(base) + ".sec", std::string(base) + "-secured.png"), 0);
        pc::Image plain = screenshot(std::string(base) + "-source");
        pc::Image secured = screenshot(std::string(base) + "-secured");
        EXPECT_EQ(plain.width, 640);
        EXPECT_EQ(secured.width, plain.width);
        EXPECT_EQ(secured.height, plain.height);
        EXPECT_TRUE(secured.rgb == plain.rgb);
        // The picture is on the screen, not a blank screen of a refused file.
        EXPECT_GT(
            std::count_if(secured.rgb.begin(), secured.rgb.end(), [](uint8_t v) { return v; }),
            1000);
    }
}

} // namespace
} // namespace kav
