// The demo folder's writers, checked against an independent decoder (ImageMagick) where it
// is installed, and their compressors against hand-worked streams.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

#include "tools/make_demo/drawings.h"
#include "tools/make_demo/gif_writer.h"
#include "tools/make_demo/pcx_writer.h"
#include "tools/make_demo/tiff_writer.h"

using namespace demo;
namespace fs = std::filesystem;

namespace {

// Writes drawn pictures with the TIFF, GIF and PCX writers, has ImageMagick's convert decode the
// files, and compares the result pixel by pixel with what was drawn. In DemoPictureTest a picture
// goes from a draw function or a pixel loop to a writer, then to a file in the test's own folder,
// and comes back through decodeWithConvert as plain RGB bytes. RGB pictures are compared directly,
// while indexed ones first go through expand. The DemoCompressors tests need neither files nor
// convert, so they still run where the fixture skips.
bool haveConvert() {
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

// The picture's pixels as ImageMagick decodes them, 8-bit RGB.
std::vector<uint8_t> decodeWithConvert(const fs::path& file) {
    // The raw pixels go beside the picture, as in rgb0.tif.rgb, so TearDown removes them with the
    // folder.
    fs::path raw = file;
    raw += ".rgb";
    std::string command = "convert '" + file.string() + "' -depth 8 rgb:'" + raw.string() + "'";
    // A failed decode gives an empty vector, which matches no drawn picture, so the caller's
    // comparison reports it.
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Gives the RGB bytes a correct decoder must produce. A grey index is scaled so that the highest
// one becomes 255: with 4 bits, index 5 gives 5 * 255 / 15 = 85. Otherwise the index is looked up
// in the palette, so every pixel must be below the palette's size.
std::vector<uint8_t> expand(const IndexedPicture& picture, bool grey) {
    std::vector<uint8_t> rgb;
    for (uint8_t index : picture.pixels) {
        if (grey) {
            uint8_t level = picture.bitsPerPixel == 1
                                ? uint8_t(index * 255)
                                : uint8_t(index * 255 / ((1 << picture.bitsPerPixel) - 1));
            rgb.insert(rgb.end(), {level, level, level});
        } else {
            rgb.insert(rgb.end(), picture.palette[index].begin(), picture.palette[index].end());
        }
    }
    return rgb;
}

class DemoPictureTest : public ::testing::Test {
  protected:
    // A skip returns before folder is set. TearDown still runs then, with an empty path that names
    // nothing to remove.
    void SetUp() override {
        if (!haveConvert())
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files.
        folder = fs::temp_directory_path() /
                 ("kav_demo_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(DemoPictureTest, TiffOfEveryKindDecodesToTheDrawnPixels) {
    RgbPicture sunset = drawSunset(97, 61); // odd sizes: partial strips and bytes
    IndexedPicture rings = drawRings(101, 43), wheel = drawColourWheel(77, 50),
                   tiles = drawTiles(63, 40), chequer = drawChequer(45, 33);
    for (TiffCompression compression :
         {TiffCompression::None, TiffCompression::PackBits, TiffCompression::Lzw}) {
        // The compression's number goes into each file name, so the five pictures under three
        // compressions make fifteen separate files.
        std::string kind = std::to_string(int(compression));
        ASSERT_TRUE(
            writeTiffRgb((folder / ("rgb" + kind + ".tif")).string(), sunset, compression, 7));
        EXPECT_EQ(decodeWithConvert(folder / ("rgb" + kind + ".tif")), sunset.rgb) << kind;
        ASSERT_TRUE(
            writeTiffGrey((folder / ("grey" + kind + ".tif")).string(), rings, compression, 10));
        EXPECT_EQ(decodeWithConvert(folder / ("grey" + kind + ".tif")), expand(rings, true))
            << kind;
        ASSERT_TRUE(writeTiffPalette((folder / ("palette" + kind + ".tif")).string(), wheel,
                                     compression, 50));
        EXPECT_EQ(decodeWithConvert(folder / ("palette" + kind + ".tif")), expand(wheel, false))
            << kind;
        ASSERT_TRUE(
            writeTiffPalette((folder / ("tiles" + kind + ".tif")).string(), tiles, compression, 9));
        EXPECT_EQ(decodeWithConvert(folder / ("tiles" + kind + ".tif")), expand(tiles, false))
            << kind;
        ASSERT_TRUE(
            writeTiffGrey((folder / ("mono" + kind + ".tif")).string(), chequer, compression, 33));
        EXPECT_EQ(decodeWithConvert(folder / ("mono" + kind + ".tif")), expand(chequer, true))
            << kind;
    }
}

TEST_F(DemoPictureTest, LzwStreamsPastEveryCodeWidthDecode) {
    // Noise fills the code table past 511, 1023 and 2047 and forces table resets.
    IndexedPicture noise;
    noise.width = 300;
    noise.height = 200;
    for (int i = 0; i < 256; ++i)
        noise.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    // A fixed seed gives the same noise on every run, and the unsigned multiplication wraps
    // without harm. About one pixel in seven takes a pseudo-random byte and the others cycle
    // through 0 to 4, which mixes short repeats with new strings.
    uint32_t state = 12345;
    for (int i = 0; i < noise.width * noise.height; ++i) {
        state = state * 1103515245 + 12345;
        noise.pixels.push_back(uint8_t((state >> 16) % 7 == 0 ? state >> 8 : i % 5));
    }
    ASSERT_TRUE(
        writeTiffPalette((folder / "noise.tif").string(), noise, TiffCompression::Lzw, 200));
    EXPECT_EQ(decodeWithConvert(folder / "noise.tif"), expand(noise, false));
    ASSERT_TRUE(writeGif((folder / "noise.gif").string(), noise));
    EXPECT_EQ(decodeWithConvert(folder / "noise.gif"), expand(noise, false));
}

TEST_F(DemoPictureTest, GifAndPcxDecodeToTheDrawnPixels) {
    IndexedPicture wheel = drawColourWheel(91, 67), tiles = drawTiles(50, 31),
                   chequer = drawChequer(17, 9);
    for (const IndexedPicture* picture : {&wheel, &tiles, &chequer}) {
        // The widths 91, 50 and 17 differ, so no picture overwrites another.
        fs::path gif = folder / ("p" + std::to_string(picture->width) + ".gif");
        ASSERT_TRUE(writeGif(gif.string(), *picture));
        EXPECT_EQ(decodeWithConvert(gif), expand(*picture, false)) << gif;
    }
    ASSERT_TRUE(writePcxIndexed((folder / "wheel.pcx").string(), wheel));
    EXPECT_EQ(decodeWithConvert(folder / "wheel.pcx"), expand(wheel, false));
    RgbPicture sunset = drawSunset(71, 40);
    ASSERT_TRUE(writePcxRgb((folder / "sunset.pcx").string(), sunset));
    EXPECT_EQ(decodeWithConvert(folder / "sunset.pcx"), sunset.rgb);
}

TEST(DemoCompressors, PackBitsRunsAndLiterals) {
    std::vector<uint8_t> bytes = {1, 2, 3, 7, 7, 7, 7, 9};
    // Three literals have the header 3 - 1 = 2. The run of four 7s has 1 - 4 = -3, which is 0xFD
    // as a byte, and the lone 9 is a literal with header 0.
    EXPECT_EQ(packBits(bytes), (std::vector<uint8_t>{2, 1, 2, 3, 0xFD, 7, 0, 9}));
    std::vector<uint8_t> long_run(130, 5);
    // One run holds at most 128 bytes, so 130 split into 128 (1 - 128 = -127, 0x81) and 2 (1 - 2 =
    // -1, 0xFF).
    EXPECT_EQ(packBits(long_run), (std::vector<uint8_t>{0x81, 5, 0xFF, 5}));
}

TEST(DemoCompressors, PcxEscapesHighBytes) {
    // A byte with both top bits set would be read as a run count, so even a single 0xC5 is written
    // as a run of one, 0xC1 0xC5. The three 1s become 0xC3 1.
    EXPECT_EQ(pcxRunLength({0xC5, 1, 1, 1}), (std::vector<uint8_t>{0xC1, 0xC5, 0xC3, 1}));
}

// The four 9-bit codes make 36 bits: 100000000 001000001 001000010 100000001. Cut into bytes they
// are 80 10 48 50 and a last 0001, which four zero bits fill up to 0x10.
TEST(DemoCompressors, TiffLzwStartsWithClearAndEndsWithEnd) {
    // Clear (256), 'A' (65), 'B' (66), end (257) in 9 bits, most significant bit first.
    EXPECT_EQ(tiffLzw({65, 66}), (std::vector<uint8_t>{0x80, 0x10, 0x48, 0x50, 0x10}));
}

} // namespace
