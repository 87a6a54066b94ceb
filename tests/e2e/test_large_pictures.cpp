// Pictures of today's sizes through `kav view`: 24 and 48 megapixel photographs and wide
// scans in every viewer, shown in the direct-colour mode, with the two-pass and the
// one-pass quantizer, in 16 colours and as thumbnails. The pictures are made at test time:
// a top half and a bottom half of two colours, so that each screen can be checked for the
// picture fitted to it (its size) and for its colours (the mean of each half), not for a
// message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/front_end/render.h"
#include "tests/e2e/view_folder.h"
#include "tests/viewer/secured_writer.h"
#include "tools/make_demo/gif_writer.h"
#include "tools/make_demo/jpeg_writer.h"
#include "tools/make_demo/pcx_writer.h"
#include "tools/make_demo/tiff_writer.h"

namespace {

namespace fs = std::filesystem;

struct Colour {
    int r, g, b;
};
constexpr Colour kTop{200, 60, 40};
constexpr Colour kBottom{40, 90, 200};

int greyOf(const Colour& c) {
    return c.r * 30 / 100 + c.g * 59 / 100 + c.b * 11 / 100;
}

enum class Kind {
    TiffRgb,
    TiffRgbLzw,
    TiffGrey,
    Gif,
    Pcx,
    JpegBaseline,
    JpegProgressive,
};

struct Picture {
    Kind kind;
    int width, height;
};

std::string nameOf(Kind kind) {
    switch (kind) {
    case Kind::TiffRgb:
    case Kind::TiffRgbLzw:
    case Kind::TiffGrey:
        return "pic.tif";
    case Kind::Gif:
        return "pic.gif";
    case Kind::Pcx:
        return "pic.pcx";
    default:
        return "pic.jpg";
    }
}

std::string thumbnailOf(Kind kind) {
    const std::string name = nameOf(kind);
    const std::string extension = name.substr(4);
    return "pic." + std::string(extension == "tif"   ? "tft"
                                : extension == "gif" ? "gft"
                                : extension == "pcx" ? "pxt"
                                                     : "jgt");
}

bool grey(Kind kind) {
    return kind == Kind::TiffGrey;
}

// The colour of a picture colour in colour output, and its grey level in grey output and
// thumbnails: a grey picture's own level; of three samples the first (red), which is what
// the quantizer's grey output keeps.
Colour shownColour(Kind kind, const Colour& c) {
    if (!grey(kind))
        return c;
    const int level = greyOf(c);
    return {level, level, level};
}

// A palette picture's colours are made grey by their weights on a 256-colour screen, but
// reach a thumbnail (16 greys) through the quantizer, which keeps red.
int greyLevel(Kind kind, const Colour& c, bool thumbnail) {
    if (grey(kind) || (kind == Kind::Gif && !thumbnail))
        return greyOf(c);
    return c.r;
}

demo::RgbPicture halves(int width, int height) {
    demo::RgbPicture picture{width, height, {}};
    picture.rgb.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const Colour& c = y < height / 2 ? kTop : kBottom;
        uint8_t* row = picture.rgb.data() + size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = uint8_t(c.r);
            row[3 * x + 1] = uint8_t(c.g);
            row[3 * x + 2] = uint8_t(c.b);
        }
    }
    return picture;
}

demo::IndexedPicture indexedHalves(int width, int height, bool greyLevels) {
    demo::IndexedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.bitsPerPixel = 8;
    picture.palette.assign(256, {0, 0, 0});
    if (greyLevels) {
        for (int i = 0; i < 256; ++i)
            picture.palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    } else {
        picture.palette[1] = {uint8_t(kTop.r), uint8_t(kTop.g), uint8_t(kTop.b)};
        picture.palette[2] = {uint8_t(kBottom.r), uint8_t(kBottom.g), uint8_t(kBottom.b)};
    }
    const uint8_t top = uint8_t(greyLevels ? greyOf(kTop) : 1);
    const uint8_t bottom = uint8_t(greyLevels ? greyOf(kBottom) : 2);
    picture.pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        std::fill_n(picture.pixels.begin() + ptrdiff_t(size_t(y) * width), width,
                    y < height / 2 ? top : bottom);
    return picture;
}

bool writePicture(const fs::path& path, const Picture& p) {
    const std::string file = path.string();
    switch (p.kind) {
    case Kind::TiffRgb:
        return demo::writeTiffRgb(file, halves(p.width, p.height), demo::TiffCompression::None, 16);
    case Kind::TiffRgbLzw:
        return demo::writeTiffRgb(file, halves(p.width, p.height), demo::TiffCompression::Lzw, 16);
    case Kind::TiffGrey:
        return demo::writeTiffGrey(file, indexedHalves(p.width, p.height, true),
                                   demo::TiffCompression::None, 16);
    case Kind::Gif:
        return demo::writeGif(file, indexedHalves(p.width, p.height, false));
    case Kind::Pcx:
        return demo::writePcxRgb(file, halves(p.width, p.height));
    case Kind::JpegBaseline:
        return demo::writeJpegBaseline(file, halves(p.width, p.height));
    case Kind::JpegProgressive:
        return demo::writeJpegProgressive(file, halves(p.width, p.height));
    }
    return false;
}

// The mean colours of the upper and lower thirds of a rectangle of the screen.
struct Thirds {
    Colour upper, lower;
};

Thirds look(const pc::Image& image, int left, int top, int width, int height) {
    auto mean = [&](int from, int to) {
        long sum[3] = {};
        long count = 0;
        for (int y = from; y < to; ++y)
            for (int x = left; x < left + width; ++x) {
                const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
                for (int c = 0; c < 3; ++c)
                    sum[c] += p[c];
                ++count;
            }
        count = std::max(count, 1L);
        return Colour{int(sum[0] / count), int(sum[1] / count), int(sum[2] / count)};
    };
    const int third = std::max(height / 3, 1);
    return {mean(top, top + third), mean(top + height - third, top + height)};
}

void expectNear(const Colour& shown, const Colour& wanted, int tolerance, const std::string& what) {
    EXPECT_NEAR(shown.r, wanted.r, tolerance) << what;
    EXPECT_NEAR(shown.g, wanted.g, tolerance) << what;
    EXPECT_NEAR(shown.b, wanted.b, tolerance) << what;
}

struct Mode {
    const char* options;
    int screenWidth, screenHeight;
    int tolerance; // how far the mean of a flat half may be from its colour
};

// Direct colour; 256 colours chosen by two passes and dithered; 256 colours of the fixed
// cube, dithered, in one pass; 16 colours, two passes; 256 greys.
const Mode kModes[] = {
    {"--mode 31", 1280, 1024, 4},
    {"--mode 16 --twopass --dither", 1280, 1024, 8},
    {"--mode 9 --onepass --dither", 640, 480, 10},
    {"--mode 4 --twopass --dither", 640, 480, 24},
    {"--mode 13 --greyscale --nodither", 1024, 768, 6},
};

class LargePictures : public e2e_test::ViewFolder {
  protected:
    void make(const Picture& p) {
        picture = p;
        ASSERT_TRUE(writePicture(folder / nameOf(p.kind), p));
    }

    // Shows the picture fitted and centred in `mode`; checks the screen for the picture.
    void expectShown(const Mode& mode, const std::string& devices = "") {
        const std::string what = nameOf(picture.kind) + " " + std::to_string(picture.width) + "x" +
                                 std::to_string(picture.height) + " " + mode.options + " " +
                                 devices;
        const fs::path shot = folder / "screen.png";
        fs::remove(shot);
        ASSERT_EQ(runView(devices + " --aspect --centre " + mode.options + " --png '" +
                          shot.string() + "' " + nameOf(picture.kind)),
                  0)
            << what << ": " << screenText();
        pc::Image image;
        ASSERT_TRUE(pc::readPng(shot.string(), image)) << what;
        ASSERT_EQ(image.width, mode.screenWidth) << what;
        ASSERT_EQ(image.height, mode.screenHeight) << what;
        // Fitted and centred: the picture is reduced so that it fills the screen in one
        // direction, up to the 20 pixels of margin that fitting keeps. Its proportional
        // place is looked at inside by that margin; in the direct-colour mode, whose screen
        // is black around the picture, its edges are found too.
        const double scale = std::min(double(mode.screenWidth) / picture.width,
                                      double(mode.screenHeight) / picture.height);
        // Fitting shows at least 20 rows and columns; centring goes by the fitted size.
        const int fittedWidth = int(picture.width * scale);
        const int fittedHeight = int(picture.height * scale);
        const int width = std::max(fittedWidth, 20), height = std::max(fittedHeight, 20);
        const int left = (mode.screenWidth - fittedWidth) / 2;
        const int top = (mode.screenHeight - fittedHeight) / 2;
        const int insetX = std::min(12, width / 8), insetY = std::min(6, height / 8);
        const Thirds inside =
            look(image, left + insetX, top + insetY, std::max(width - 2 * insetX, 1),
                 std::max(height - 2 * insetY, 2));
        if (mode.screenWidth == 1280 && std::string(mode.options) == "--mode 31") {
            int minX = image.width, maxX = -1, minY = image.height, maxY = -1;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
                    if (p[0] + p[1] + p[2] != 0) {
                        minX = std::min(minX, x), maxX = std::max(maxX, x);
                        minY = std::min(minY, y), maxY = std::max(maxY, y);
                    }
                }
            // Each direction is fitted on its own: the picture fills the screen, less the
            // margin, in one of them and is at least its proportional size in the other.
            const int shownWidth = maxX - minX + 1, shownHeight = maxY - minY + 1;
            EXPECT_GE(shownWidth, width - 24) << what;
            EXPECT_GE(shownHeight, height - 24) << what;
            EXPECT_TRUE(shownWidth >= mode.screenWidth - 24 ||
                        shownHeight >= mode.screenHeight - 24)
                << what << ": " << shownWidth << "x" << shownHeight;
            EXPECT_NEAR(minX + shownWidth / 2, mode.screenWidth / 2, 24) << what;
            EXPECT_NEAR(minY + shownHeight / 2, mode.screenHeight / 2, 24) << what;
        }
        const bool greyScreen = std::string(mode.options).find("greyscale") != std::string::npos;
        auto wanted = [&](const Colour& c) {
            if (!greyScreen)
                return shownColour(picture.kind, c);
            const int level = greyLevel(picture.kind, c, false);
            return Colour{level, level, level};
        };
        expectNear(inside.upper, wanted(kTop), mode.tolerance, what + " (upper half)");
        expectNear(inside.lower, wanted(kBottom), mode.tolerance, what + " (lower half)");
    }

    // Makes the thumbnail and checks its size and its two grey levels.
    void expectThumbnail() {
        const std::string what = nameOf(picture.kind) + " " + std::to_string(picture.width) + "x" +
                                 std::to_string(picture.height) + " --thumb";
        ASSERT_EQ(runView("--thumb " + nameOf(picture.kind)), 0) << what << ": " << screenText();
        std::ifstream in(folder / thumbnailOf(picture.kind), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 9u) << what;
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "THUMB") << what;
        const int width = bytes[5] | bytes[6] << 8, height = bytes[7] | bytes[8] << 8;
        ASSERT_EQ(bytes.size(), 9u + size_t(width) * height / 2) << what;
        EXPECT_LE(width, 86) << what;
        EXPECT_LE(height, 86) << what;
        EXPECT_GE(std::max(width, height), 60) << what;
        EXPECT_GE(std::min(width, height), 20) << what;
        auto level = [&](int x, int y) {
            const size_t i = size_t(y) * width + x;
            const uint8_t byte = bytes[9 + i / 2];
            return (i % 2 == 0 ? byte >> 4 : byte & 15) * 255 / 15;
        };
        double upper = 0, lower = 0;
        const int third = std::max(height / 3, 1);
        for (int y = 0; y < third; ++y)
            for (int x = 0; x < width; ++x) {
                upper += level(x, y);
                lower += level(x, height - 1 - y);
            }
        EXPECT_NEAR(upper / (third * width), greyLevel(picture.kind, kTop, true), 20) << what;
        EXPECT_NEAR(lower / (third * width), greyLevel(picture.kind, kBottom, true), 20) << what;
    }

    void expectEveryMode() {
        for (const Mode& mode : kModes)
            expectShown(mode);
        expectThumbnail();
    }

    std::string screenText() const {
        std::ifstream in(folder / "screen.txt");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.erase(std::unique(text.begin(), text.end(),
                               [](char a, char b) { return a == ' ' && b == ' '; }),
                   text.end());
        return text;
    }

    bool temporaryFilesLeft() const {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".tmp" || entry.path().extension() == ".TMP")
                return true;
        return false;
    }

    Picture picture{};
};

// The widths at which the row buffers outgrew the small pool, and the pictures of the
// issue's first rows: every mode and the thumbnail.
TEST_F(LargePictures, WideStripsAndFirstRowsOfTheTable) {
    const Picture pictures[] = {
        {Kind::TiffRgb, 6144, 100},  {Kind::TiffRgb, 6400, 100},    {Kind::TiffRgb, 7000, 100},
        {Kind::TiffGrey, 6000, 100}, {Kind::TiffGrey, 16000, 1000},
    };
    for (const Picture& p : pictures) {
        make(p);
        expectEveryMode();
    }
}

// Rows of three samples of more than 65,535 bytes (22,000 and 24,000 pixels) in the
// 24-bit PCX and the TIFF viewer. (The PCX viewer holds a scan line and a row.)
TEST_F(LargePictures, RowsOfMoreThanSixtyFourKilobytes) {
    const Picture pictures[] = {{Kind::TiffRgb, 24000, 40}, {Kind::Pcx, 22000, 40}};
    for (const Picture& p : pictures) {
        make(p);
        expectEveryMode();
    }
}

// A phone's progressive photograph and a 24-megapixel camera's baseline and progressive.
TEST_F(LargePictures, PhoneJpeg) {
    make({Kind::JpegProgressive, 4000, 3000});
    expectEveryMode();
}

TEST_F(LargePictures, CameraJpegBaseline) {
    make({Kind::JpegBaseline, 6000, 4000});
    expectEveryMode();
}

TEST_F(LargePictures, CameraJpegProgressive) {
    make({Kind::JpegProgressive, 6000, 4000});
    expectEveryMode();
}

// The four viewers at 48 megapixels and on a 16,000-pixel-wide scan.
struct ViewerCase {
    Kind kind;
    int width, height;
};

class LargePicturesOfEveryViewer : public LargePictures,
                                   public ::testing::WithParamInterface<ViewerCase> {};

TEST_P(LargePicturesOfEveryViewer, EveryModeAndTheThumbnail) {
    make({GetParam().kind, GetParam().width, GetParam().height});
    expectEveryMode();
}

std::string caseName(const ::testing::TestParamInfo<ViewerCase>& parameter) {
    static const char* const kinds[] = {"TiffRgb", "TiffRgbLzw",   "TiffGrey",       "Gif",
                                        "Pcx",     "JpegBaseline", "JpegProgressive"};
    return std::string(kinds[int(parameter.param.kind)]) + "_" +
           std::to_string(parameter.param.width) + "x" + std::to_string(parameter.param.height);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargePicturesOfEveryViewer,
    ::testing::Values(ViewerCase{Kind::TiffRgb, 8000, 6000},
                      ViewerCase{Kind::TiffRgbLzw, 8000, 6000}, ViewerCase{Kind::Gif, 8000, 6000},
                      ViewerCase{Kind::Pcx, 8000, 6000}, ViewerCase{Kind::JpegBaseline, 8000, 6000},
                      ViewerCase{Kind::TiffRgb, 16000, 1000}, ViewerCase{Kind::Gif, 16000, 1000},
                      ViewerCase{Kind::Pcx, 16000, 1000},
                      ViewerCase{Kind::JpegBaseline, 16000, 1000}),
    caseName);

// Without XMS and EMS the stored picture of a 48-megapixel two-pass view goes through the
// temporary file: the same screen, and no JPGnnn.TMP left behind.
TEST_F(LargePictures, WithoutXmsAndEmsTheTemporaryFileHoldsTheStoredPicture) {
    make({Kind::JpegBaseline, 8000, 6000});
    const Mode twoPass{"--mode 16 --twopass --dither", 1280, 1024, 8};
    const fs::path shot = folder / "screen.png";
    ASSERT_EQ(runView("--aspect --centre --mode 16 --twopass --dither --png '" + shot.string() +
                      "' pic.jpg"),
              0);
    pc::Image withXms;
    ASSERT_TRUE(pc::readPng(shot.string(), withXms));
    expectShown(twoPass, "--xms 0 --ems 0");
    pc::Image withFile;
    ASSERT_TRUE(pc::readPng(shot.string(), withFile));
    EXPECT_EQ(withFile.rgb, withXms.rgb);
    EXPECT_FALSE(temporaryFilesLeft());
}

// A picture started again for base memory reads its secured file from the start again: a
// secured 48-megapixel JPEG gives the screen and the thumbnail of the plain one.
TEST_F(LargePictures, ASecuredPictureStartsAgainFromItsHeader) {
    make({Kind::JpegBaseline, 8000, 6000});
    std::ifstream in(folder / "pic.jpg", std::ios::binary);
    std::vector<uint8_t> stream(10, ' ');
    stream.insert(stream.end(), std::istreambuf_iterator<char>(in),
                  std::istreambuf_iterator<char>());
    const uint8_t key[5] = {3, 1, 4, 1, 5};
    writeFile("pic.sec", secured_test::securedFile(stream, "JPG", key));
    auto screenOf = [&](const std::string& name) {
        const fs::path shot = folder / "screen.png";
        EXPECT_EQ(runView("--aspect --centre --mode 16 --twopass --dither --png '" + shot.string() +
                          "' " + name),
                  0)
            << name << ": " << screenText();
        pc::Image image;
        EXPECT_TRUE(pc::readPng(shot.string(), image)) << name;
        return image.rgb;
    };
    auto thumbnailOfFile = [&](const std::string& name, const std::string& thumbnail) {
        EXPECT_EQ(runView("--thumb " + name), 0) << name << ": " << screenText();
        std::ifstream file(folder / thumbnail, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    };
    const auto plain = screenOf("pic.jpg");
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(screenOf("pic.sec"), plain);
    const auto plainThumbnail = thumbnailOfFile("pic.jpg", "pic.jgt");
    ASSERT_GT(plainThumbnail.size(), 9u);
    EXPECT_EQ(thumbnailOfFile("pic.sec", "pic.set"), plainThumbnail);
}

// RGB pictures wider than a row chunk (65,441 to 65,535 pixels), a few rows high: the
// quantizers' rows each take a DOS block of their own, so that they are shown undithered
// in one pass and in greys, with and without XMS and EMS. (Dithered, and in two passes,
// their error rows and histogram do not fit in base memory beside their rows: see the
// README's memory section. Grey and palette pictures of that width were shown before.)
TEST_F(LargePictures, RgbRowsWiderThanARowChunk) {
    // Undithered, a colour is the nearest of the fixed cube's, up to half its step away.
    const Mode onePass{"--mode 9 --onepass --nodither", 640, 480, 48};
    const Mode greys{"--mode 13 --greyscale --nodither", 1024, 768, 6};
    const struct {
        Picture picture;
        std::vector<Mode> modes;
        std::string devices;
    } cases[] = {
        {{Kind::TiffRgb, 65535, 64}, {onePass, greys}, ""},
        {{Kind::TiffRgb, 65441, 64}, {onePass, greys}, "--xms 0 --ems 0"},
    };
    for (const auto& c : cases) {
        make(c.picture);
        for (const Mode& mode : c.modes)
            expectShown(mode, c.devices);
        EXPECT_FALSE(temporaryFilesLeft());
    }
}

} // namespace
