// Colour pictures shown in 16-colour and 256-colour modes through `kav view`: the one-pass
// cube, two-pass colour maps with and without dithering, and grey output in mode 1.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "launcher/front_end/render.h"
#include "tests/e2e/view_folder.h"
#include "tests/viewer/tiff_writer.h"

namespace {

using Rgb = std::array<int, 3>;

class QuantizedViews : public e2e_test::ViewFolder {
  protected:
    // Writes an uncompressed RGB TIFF of the picture as PIC.TIF.
    void writePicture(uint32_t width, uint32_t height, const std::function<Rgb(int, int)>& at) {
        tiff_test::Picture picture;
        picture.width = width;
        picture.height = height;
        picture.samples = 3;
        picture.photometric = 2;
        for (uint32_t y = 0; y < height; ++y) {
            tiff_test::Bytes row;
            for (uint32_t x = 0; x < width; ++x)
                for (int c : at(int(x), int(y)))
                    row.push_back(uint8_t(c));
            picture.rows.push_back(row);
        }
        writeFile("pic.tif", picture.file(1, 16).build());
    }

    // Runs `kav view` with the options on pic.tif and reads the screen it saved.
    pc::Image view(const std::string& options) {
        const std::string shot = (folder / "screen.png").string();
        const std::string arguments = options + " --png '" + shot + "' pic.tif";
        EXPECT_EQ(runView(arguments), 0) << arguments;
        pc::Image image;
        EXPECT_TRUE(pc::readPng(shot, image));
        return image;
    }

    static Rgb pixel(const pc::Image& image, int x, int y) {
        const uint8_t* p = &image.rgb[size_t(y * image.width + x) * 3];
        return {p[0], p[1], p[2]};
    }
    static std::set<Rgb> colours(const pc::Image& image, int width, int height) {
        std::set<Rgb> seen;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                seen.insert(pixel(image, x, y));
        return seen;
    }
    // An 8-bit component as the 6-bit DAC shows it.
    static int throughDac(int v) {
        const int six = v >> 2;
        return (six << 2) | (six >> 4);
    }
};

// Patches of colours, 16 x 16 pixels each.
const std::vector<Rgb> kPatches{{0, 0, 0},    {255, 255, 255}, {255, 0, 0},
                                {0, 85, 255}, {0, 170, 0},     {255, 170, 255},
                                {30, 60, 90}, {200, 100, 40},  {120, 130, 140}};

Rgb patchAt(int x, int y) {
    return kPatches[size_t((x / 16 + y / 16 * 3) % int(kPatches.size()))];
}

TEST_F(QuantizedViews, OnePassCubeInMode4) {
    writePicture(48, 48, patchAt);
    const pc::Image screen = view("--mode 4 --onepass --nodither");
    ASSERT_EQ(screen.width, 640);
    ASSERT_EQ(screen.height, 480);
    // The 2 x 4 x 2 cube: red and blue 0 or 255, green 0, 85, 170 or 255.
    const std::set<int> redBlue{0, 255}, green{0, 85, 170, 255};
    for (const Rgb& c : colours(screen, 48, 48)) {
        EXPECT_TRUE(redBlue.count(c[0]) && green.count(c[1]) && redBlue.count(c[2]))
            << c[0] << "," << c[1] << "," << c[2];
    }
    // Colours of the cube show as they are.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pixel(screen, i % 3 * 16 + 8, i / 3 * 16 + 8), kPatches[size_t(i)]) << i;
}

TEST_F(QuantizedViews, TwoPassMapsInModes9And16) {
    writePicture(48, 48, patchAt);
    for (const char* options : {"--mode 9 --twopass --dither", "--mode 16 --twopass"}) {
        SCOPED_TRACE(options);
        const pc::Image screen = view(options);
        ASSERT_GE(screen.width, 640);
        // Nine colours in nine histogram cells: nine map colours, the cells' centres.
        std::set<Rgb> expected;
        for (const Rgb& c : kPatches)
            expected.insert({throughDac((c[0] >> 2) * 4 + 2), throughDac((c[1] >> 3) * 8 + 4),
                             throughDac((c[2] >> 3) * 8 + 4)});
        EXPECT_EQ(colours(screen, 48, 48), expected);
    }
}

TEST_F(QuantizedViews, TwoPassDitheringMixesMapColours) {
    // Ramps in red and green: 4096 colours, so a map of 256 cannot hold them and dithering
    // mixes neighbouring map colours where the plain mapping shows bands.
    writePicture(64, 64, [](int x, int y) { return Rgb{x * 4, y * 4, (x + y) * 2}; });
    const pc::Image plain = view("--mode 9 --twopass --nodither");
    const pc::Image dithered = view("--mode 9 --twopass --dither");
    EXPECT_LE(colours(plain, 64, 64).size(), 256u);
    EXPECT_LE(colours(dithered, 64, 64).size(), 256u);
    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            differing += pixel(plain, x, y) != pixel(dithered, x, y);
    EXPECT_GT(differing, 64 * 64 / 10);
}

TEST_F(QuantizedViews, GreyOutputInMode1HasFourLevelsInOrder) {
    // Grey output shows the red sample: a red ramp from left to right over green noise.
    writePicture(256, 8, [](int x, int y) { return Rgb{x, (x * 37 + y * 11) % 256, 0}; });
    const pc::Image screen = view("--mode 1 --greyscale --nodither");
    ASSERT_EQ(screen.width, 320);
    std::vector<Rgb> levels;
    for (int x = 0; x < 256; ++x) {
        const Rgb c = pixel(screen, x, 4);
        EXPECT_TRUE(c[0] == c[1] && c[1] == c[2]) << "column " << x;
        if (levels.empty() || levels.back() != c)
            levels.push_back(c);
    }
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels.front(), (Rgb{0, 0, 0}));
    EXPECT_EQ(levels.back(), (Rgb{255, 255, 255}));
    EXPECT_LT(levels[1][0], levels[2][0]);
}

// The whole chain: settings chosen on the main screen, View by a double click on the file,
// the viewer's screen, back to the main screen, and so on; one run of the system.
TEST_F(QuantizedViews, SettingsOnTheMainScreenThenView) {
    // C: holds only the two pictures, so the list shows C:, A.TIF and B.TIF.
    writePicture(48, 48, patchAt);
    const std::filesystem::path disk = folder / "disk";
    std::filesystem::create_directories(disk);
    std::filesystem::create_directory(folder / "out");
    std::filesystem::rename(folder / "pic.tif", disk / "a.tif");
    writePicture(64, 8, [](int x, int y) { return Rgb{x * 4, (x * 37 + y * 11) % 256, 0}; });
    std::filesystem::rename(folder / "pic.tif", disk / "b.tif");
    // Buttons are focused by a click and run by Enter; list rows are 13 pixels apart.
    const std::string press = "wait 3 ticks\nkey Enter\nwait 30 frames\n";
    const std::string viewA = "dblclick 80 183\nwait 5 ticks\n";
    const std::string viewB = "dblclick 80 196\nwait 5 ticks\n";
    const std::string back = "key Enter\nwait 10 ticks\n";
    const std::string script =
        "wait 10 ticks\n" + viewA + "shot mode4\n" + back +          // defaults: 640x480, 16
        "click 400 356\n" + press + "click 424 435\n" + press +      // 256 colours, two-pass
        viewA + "shot mode9\n" + back + "click 500 330\n" + press +  // 1280x1024
        viewA + "shot mode16\n" + back + "click 344 286\n" + press + // 320x200
        "click 337 356\n" + press + "click 424 435\n" + press +      // 16 colours, greyscale
        "click 424 389\n" + press +                                  // no dither
        viewB + "shot mode1\n" + back +
        "click 560 430\nwait 5 ticks\nkey Enter\nwait 5 ticks\nkey Y\n";
    std::ofstream(folder / "script.txt") << script;
    const std::string command =
        "'" KAV_BIN_DIR "/kav' --headless --script '" + (folder / "script.txt").string() +
        "' --out '" + (folder / "out").string() + "' '" + disk.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream chainLog(folder / "out" / "chain.log");
    std::string chain((std::istreambuf_iterator<char>(chainLog)), {});
    for (const char* tail :
         {" a.tif / /R 4 /onepass", " a.tif / /R 9 /twopass", " a.tif / /R 16 /twopass",
          " b.tif / /R 1 /greyscale /centre /aspect /nodither"})
        EXPECT_NE(chain.find(tail), std::string::npos) << tail << " in\n" << chain;

    const auto shot = [&](const char* name) {
        pc::Image image;
        EXPECT_TRUE(pc::readPng((folder / "out" / (std::string(name) + ".png")).string(), image))
            << name;
        return image;
    };
    // The picture is centred: (640 - 48) / 2 = 296, (480 - 48) / 2 = 216, and so on.
    const pc::Image mode4 = shot("mode4");
    ASSERT_EQ(mode4.width, 640);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pixel(mode4, 296 + i % 3 * 16 + 8, 216 + i / 3 * 16 + 8), kPatches[size_t(i)])
            << "mode 4, patch " << i;

    std::set<Rgb> centres;
    for (const Rgb& c : kPatches)
        centres.insert({throughDac((c[0] >> 2) * 4 + 2), throughDac((c[1] >> 3) * 8 + 4),
                        throughDac((c[2] >> 3) * 8 + 4)});
    for (const auto& [name, width, left, top] :
         {std::tuple{"mode9", 640, 296, 216}, std::tuple{"mode16", 1280, 616, 488}}) {
        SCOPED_TRACE(name);
        const pc::Image image = shot(name);
        ASSERT_EQ(image.width, width);
        std::set<Rgb> seen;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                seen.insert(pixel(image, left + x, top + y));
        EXPECT_EQ(seen, centres);
    }

    // Mode 1 (320 x 200) shows four greys in bands, darkest on the left: (320 - 64) / 2 = 128.
    const pc::Image mode1 = shot("mode1");
    ASSERT_EQ(mode1.width, 320);
    std::vector<Rgb> levels;
    for (int x = 128; x < 128 + 64; ++x) {
        const Rgb c = pixel(mode1, x, 100);
        EXPECT_TRUE(c[0] == c[1] && c[1] == c[2]) << "column " << x;
        if (levels.empty() || levels.back() != c)
            levels.push_back(c);
    }
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels.front(), (Rgb{0, 0, 0}));
    EXPECT_EQ(levels.back(), (Rgb{255, 255, 255}));
    EXPECT_LT(levels[1][0], levels[2][0]);
}

} // namespace
