// The headless tour that ./run shows without a display: the real environment and viewers
// on the demo folder with thumbnails on, two views of a picture, a PCX, a GIF and a JPEG
// picture, a thumbnail run, a confirmed Quit, a screenshot of every step.
#include "common/parent_block.h"
#include "launcher/front_end/render.h"
#include "tests/launcher/kav_runner.h"

using namespace kavtest;

namespace {

class DemoTourTest : public KavFixture {};

TEST_F(DemoTourTest, TheTourShowsThePicturesAndEndsWithAConfirmedQuit) {
    if (!fs::exists(binary("kavenv")) || !fs::exists(binary("tif")) || !fs::exists(binary("gif")) ||
        !fs::exists(binary("pcx")) || !fs::exists(binary("jpeg")))
        GTEST_SKIP() << "kavenv and the viewers are not built";
    fs::path build = fs::path(KAV_BIN_DIR).parent_path();
    ASSERT_TRUE(fs::is_directory(build / "demo" / "more")) << "the demo folder is not made";
    KavResult result = run({"--headless", "--script", KAV_SOURCE_DIR "/launcher/demo_tour.txt",
                            "--out", (root / "out").string(), "--block-out",
                            (root / "block.out").string(), (build / "demo").string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    for (const char* shot :
         {"01-main-screen", "02-sunset-selected", "03-sunset-16-colours", "04-back",
          "05-256-colours", "06-sunset-256-colours", "07-back", "08-sunset-pcx", "09-tiles-gif",
          "10-back", "11-wheel-jpeg", "12-wheel-thumbnail", "13-quit-box"})
        EXPECT_TRUE(fs::exists(root / "out" / (std::string(shot) + ".png"))) << shot;
    // sunset.tif's description (made with the demo folder) in the panel: light grey text
    // (colour 15) on the blue.
    auto whiteInPanel = [&](const char* shot) {
        pc::Image image;
        EXPECT_TRUE(pc::readPng((root / "out" / (std::string(shot) + ".png")).string(), image));
        int white = 0;
        for (int y = 166; y < 178 && image.width == 640; ++y)
            for (int x = 216; x < 312; ++x) // left of the mouse cursor at 320, 175
                white += image.rgb[size_t(y * 640 + x) * 3] > 200;
        return white;
    };
    EXPECT_EQ(whiteInPanel("01-main-screen"), 0); // the drive C: has no description
    EXPECT_GT(whiteInPanel("02-sunset-selected"), 100);
    EXPECT_GT(whiteInPanel("04-back"), 100);
    // The thumbnails made with the demo folder in the window: sunset.tif's, then after the
    // run wheel.jpg's, more than the window's grey.
    auto thumbnailPixels = [&](const char* shot) {
        pc::Image image;
        EXPECT_TRUE(pc::readPng((root / "out" / (std::string(shot) + ".png")).string(), image));
        int other = 0;
        for (int y = 296; y <= 380 && image.width == 640; ++y)
            for (int x = 202; x <= 286; ++x) {
                const uint8_t* rgb = &image.rgb[size_t(y * 640 + x) * 3];
                other += rgb[0] != 166 || rgb[1] != 166 || rgb[2] != 166; // not colour 7
            }
        return other;
    };
    EXPECT_EQ(thumbnailPixels("01-main-screen"), 0);
    EXPECT_GT(thumbnailPixels("02-sunset-selected"), 1000);
    EXPECT_GT(thumbnailPixels("12-wheel-thumbnail"), 1000);
    const std::string kavenv = "kavenv tail=\"\" dir=C:\\ exit 166 launchError=0";
    EXPECT_EQ(chainLog(),
              (std::vector<std::string>{
                  kavenv,
                  "C:\\tif.exe tail=\" sunset.tif / /R 4 /onepass /centre /aspect /dither \" "
                  "dir=C:\\ exit 0 launchError=0",
                  kavenv,
                  "C:\\tif.exe tail=\" sunset.tif / /R 9 /onepass /centre /aspect /dither \" "
                  "dir=C:\\ exit 0 launchError=0",
                  kavenv,
                  "C:\\pcx.exe tail=\" sunset.pcx / /R 9 /onepass /centre /aspect /dither \" "
                  "dir=C:\\ exit 0 launchError=0",
                  kavenv,
                  "C:\\gif.exe tail=\" tiles.gif / /R 9 /onepass /centre /aspect /dither \" "
                  "dir=C:\\ exit 0 launchError=0",
                  kavenv,
                  "C:\\jpeg.exe tail=\" wheel.jpg / /R 9 /onepass /centre /aspect /dither \" "
                  "dir=C:\\ exit 0 launchError=0",
                  kavenv,
                  "C:\\jpeg.exe tail=\" wheel.jpg / /R 4 /greyscale  /thumb \" "
                  "dir=C:\\ exit 0 launchError=0",
                  kavenv}));
    std::string bytes = block();
    ASSERT_EQ(bytes.size(), size_t(kav::kParentBlockSize));
    EXPECT_EQ(bytes[kav::pb::quitFlag], 1);
}

} // namespace
