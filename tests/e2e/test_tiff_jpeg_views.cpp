// JPEG-compressed TIFF pictures (compression 7) written at test time by libtiff's tiffcp
// and ImageMagick, shown by `kav view` in mode 31 and compared with stb_image's decode of
// the same streams (each strip or tile joined to the JPEGTables stream): within 2 of it
// everywhere. In a 16-colour mode and as a thumbnail they show as any other TIFF picture.
#include "tests/e2e/foreign_folder.h"
#include "tests/viewer/tiff_jpeg_reference.h"

namespace {

using namespace foreign_test;

class JpegTiffViews : public ForeignFolder {
  protected:
    // The tools are looked for first, so a machine without them skips before any folder is set up.
    // GTEST_SKIP leaves only the function it stands in, so a skip raised in the base SetUp still
    // returns here and has to be tested for before the conversions run.
    void SetUp() override {
        if (shell("command -v tiffcp >/dev/null 2>&1 && command -v ppm2tiff >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "libtiff's tools are not installed";
        ForeignFolder::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(run("ppm2tiff photo.ppm photo.ppm.tif && ppm2tiff photo.pgm photo.pgm.tif"), 0);
    }
};

// Each command must leave its result in pic.tif, the name the test reads back. Between them they
// vary strip height, tiles, quality, and colour against grey input; `jpeg:r:60` keeps the samples
// as RGB instead of YCbCr, at quality 60.
const char* const kJpegWriters[] = {
    "tiffcp -c jpeg photo.ppm.tif pic.tif",
    "tiffcp -c jpeg -r 16 photo.ppm.tif pic.tif",
    "tiffcp -c jpeg:r:60 photo.ppm.tif pic.tif",
    "tiffcp -c jpeg -t -w 64 -l 32 photo.ppm.tif pic.tif",
    "tiffcp -c jpeg photo.pgm.tif pic.tif",
    "tiffcp -c jpeg -r 8 photo.pgm.tif pic.tif",
    "convert photo.png -compress JPEG pic.tif",
    "convert photo.png -type Grayscale -compress JPEG -quality 50 pic.tif",
};

TEST_F(JpegTiffViews, ScreenAgreesWithStbImagesDecodeOfTheStreams) {
    for (const char* command : kJpegWriters) {
        SCOPED_TRACE(command);
        // Without this, a command that wrote nothing yet returned 0 would be judged on the
        // previous writer's picture.
        std::filesystem::remove(folder / "pic.tif");
        ASSERT_EQ(run(command), 0);
        tiff_test::TiffSegments f;
        ASSERT_TRUE(tiff_test::readTiffSegments(folder / "pic.tif", f));
        ASSERT_EQ(f.compression, 7u);
        tiff_test::Samples reference;
        ASSERT_TRUE(tiff_test::stbDecodeTiff(f, reference));
        pc::Image image;
        ASSERT_EQ(view("pic.tif", "--mode 31", image), 0);
        ASSERT_EQ(image.width, 1280);
        int worst = 0;
        for (uint32_t y = 0; y < reference.height; ++y)
            for (uint32_t x = 0; x < reference.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    // A one-channel reference has its single sample compared with red, green and
                    // blue in turn, so grey must reach the screen as three nearly equal
                    // components.
                    const int want = reference.samples[(size_t(y) * reference.width + x) *
                                                           size_t(reference.channels) +
                                                       size_t(reference.channels == 1 ? 0 : c)];
                    // The picture starts at the screen's top left corner, and rows are 1280 pixels
                    // apart: x 3, y 2 is at byte (2 * 1280 + 3) * 3 = 7689.
                    const int got = image.rgb[(size_t(y) * 1280 + x) * 3 + size_t(c)];
                    worst = std::max(worst, std::abs(got - want));
                }
        EXPECT_LE(worst, 2);
    }
}

TEST_F(JpegTiffViews, SixteenColoursAndThumbnail) {
    ASSERT_EQ(run("tiffcp -c jpeg -r 16 photo.ppm.tif pic.tif"), 0);
    pc::Image image;
    ASSERT_EQ(view("pic.tif", "--mode 4", image), 0);
    EXPECT_EQ(image.width, 640);
    size_t coloured = 0;
    // Counts pixels whose three components are not all equal, so a screen of pure greys gives 0.
    for (size_t i = 0; i < image.rgb.size(); i += 3)
        coloured += image.rgb[i] != image.rgb[i + 1] || image.rgb[i + 1] != image.rgb[i + 2];
    EXPECT_GT(coloured, size_t(123 * 45 / 4));
    ASSERT_EQ(view("pic.tif", "--thumb", image), 0);
    const Bytes thumb = readFile(folder / "pic.tft");
    ASSERT_GE(thumb.size(), 9u);
    EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 5), "THUMB");
    // Both sizes are 16-bit, low byte first, after the five-letter tag, which makes a 9-byte
    // header. The pixels follow at two to a byte: 80 x 60 would give 9 + 2400 = 2409 bytes.
    const uint32_t width = thumb[5] | thumb[6] << 8, height = thumb[7] | thumb[8] << 8;
    EXPECT_EQ(thumb.size(), 9 + width * height / 2);
    EXPECT_GT(width, 0u);
}

} // namespace
