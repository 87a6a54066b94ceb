// Fax-coded TIFF pictures (modified Huffman, Group 3 and Group 4) written at test time by
// libtiff's tiffcp, ImageMagick, GraphicsMagick and Pillow, each shown by `kav view` and
// compared with the screen of its uncompressed copy (`tiffcp -c none`), which the plain
// reader shows: exactly the same pixels. An A4 fax page at 200 dpi in a 16-colour mode, in
// mode 31 and as a thumbnail; and the files whose coding's uncompressed mode is on, which
// are refused.
#include "tests/e2e/foreign_folder.h"

namespace {

using namespace foreign_test;

class FaxViews : public ForeignFolder {
  protected:
    void SetUp() override {
        if (shell("command -v tiffcp >/dev/null 2>&1 && command -v ppm2tiff >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "libtiff's tools are not installed";
        ForeignFolder::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(run("ppm2tiff photo.pbm bilevel.tif"), 0);
    }

    // `kav view` of pic.tif and of its uncompressed copy with `options`: the same screen,
    // with a picture on it (white and black pixels).
    void expectSameAsUncompressed(const std::string& options) const {
        std::filesystem::remove(folder / "plain.tif");
        ASSERT_EQ(run("tiffcp -c none pic.tif plain.tif"), 0);
        pc::Image got, want;
        ASSERT_EQ(view("pic.tif", options, got), 0);
        ASSERT_EQ(view("plain.tif", options, want), 0);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        size_t black = 0, white = 0, wrong = 0;
        for (size_t i = 0; i < want.rgb.size(); i += 3) {
            black += want.rgb[i] == 0;
            white += want.rgb[i] == 255;
            if (got.rgb[i] != want.rgb[i] || got.rgb[i + 1] != want.rgb[i + 1] ||
                got.rgb[i + 2] != want.rgb[i + 2])
                if (++wrong <= 3)
                    ADD_FAILURE() << "pixel " << (i / 3) % size_t(want.width) << ", "
                                  << (i / 3) / size_t(want.width);
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(black, 0u);
        EXPECT_GT(white, 0u);
    }
};

const char* const kFaxWriters[] = {
    "tiffcp -c g3 bilevel.tif pic.tif",
    "tiffcp -c g3:fill -r 7 bilevel.tif pic.tif",
    "tiffcp -c g3:2d bilevel.tif pic.tif",
    "tiffcp -c g3:2d:fill -r 10 bilevel.tif pic.tif",
    "tiffcp -c g4 bilevel.tif pic.tif",
    "tiffcp -c g4 -r 1 bilevel.tif pic.tif",
    "tiffcp -c g4 -f lsb2msb bilevel.tif pic.tif",
    "tiffcp -c g3:2d -f lsb2msb -r 8 bilevel.tif pic.tif",
    "tiffcp -c g3 -f lsb2msb bilevel.tif pic.tif",
    "tiffcp -c g4 -t -w 64 -l 16 bilevel.tif pic.tif",
    // BlackIsZero: the same codes, the other colours.
    "tiffcp -c g4 bilevel.tif pic.tif && tiffset -s 262 1 pic.tif",
    "tiffcp -c g3:2d bilevel.tif pic.tif && tiffset -s 262 1 pic.tif",
    "convert photo.pbm -compress Fax pic.tif",
    "convert photo.pbm -compress Group4 pic.tif",
    "convert photo.png -compress Group4 pic.tif",
    "gm convert photo.pbm -compress Fax pic.tif",
    "gm convert photo.pbm -compress Group4 pic.tif",
    "/usr/bin/python3 -c \"from PIL import Image; "
    "Image.open('photo.pbm').save('pic.tif', compression='tiff_ccitt')\"",
    "/usr/bin/python3 -c \"from PIL import Image; "
    "Image.open('photo.pbm').save('pic.tif', compression='group3')\"",
    "/usr/bin/python3 -c \"from PIL import Image; "
    "Image.open('photo.pbm').save('pic.tif', compression='group4')\"",
};

TEST_F(FaxViews, EveryWriterShowsAsItsUncompressedCopy) {
    int tried = 0;
    for (const char* command : kFaxWriters) {
        if (!installed(command))
            continue;
        SCOPED_TRACE(command);
        ++tried;
        std::filesystem::remove(folder / "pic.tif");
        ASSERT_EQ(run(command), 0);
        expectSameAsUncompressed("--mode 31");
    }
    EXPECT_GT(tried, 0);
}

// An A4 page at 200 dpi, 1728 x 2200: text-like bars, lines, a disc and a dithered
// photograph, as Group 4 and as two-dimensional Group 3, in the 16-colour mode 4, the
// direct-colour mode 31, a 256-colour mode quantized in two passes and a grey one fitted to
// the screen, and as a thumbnail.
TEST_F(FaxViews, A4PageInModes4And31AndAsAThumbnail) {
    ASSERT_EQ(run("convert -seed 11 -size 800x600 plasma:fractal -colorspace Gray -monochrome "
                  "photo.gif && "
                  "convert -size 1728x2200 xc:white -fill black "
                  "-draw 'rectangle 150,150 1578,230' -draw 'rectangle 150,300 900,330' "
                  "-draw 'rectangle 150,360 1200,390' -draw 'line 150,450 1578,1450' "
                  "-draw 'circle 1300,700 1300,900' photo.gif -geometry +464+1500 -composite "
                  "-monochrome page.pbm && ppm2tiff page.pbm page.tif"),
              0);
    for (const char* command :
         {"tiffcp -c g4 page.tif pic.tif", "tiffcp -c g3:2d:fill -r 64 page.tif pic.tif"}) {
        SCOPED_TRACE(command);
        std::filesystem::remove(folder / "pic.tif");
        ASSERT_EQ(run(command), 0);
        for (const char* mode : {"--mode 4", "--mode 31", "--mode 9 --twopass --dither",
                                 "--mode 12 --greyscale --aspect"}) {
            SCOPED_TRACE(mode);
            expectSameAsUncompressed(mode);
        }
        pc::Image image;
        ASSERT_EQ(view("pic.tif", "--thumb", image), 0);
        ASSERT_EQ(view("plain.tif", "--thumb", image), 0);
        const Bytes thumb = readFile(folder / "pic.tft");
        ASSERT_GE(thumb.size(), 9u);
        EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 5), "THUMB");
        EXPECT_EQ(thumb, readFile(folder / "plain.tft"));
    }
}

// The codings' uncompressed mode is not read; a fax coding of anything but a bilevel
// picture is not either.
TEST_F(FaxViews, RefusedKindsEndWithTheirMessage) {
    ASSERT_EQ(run("ppm2tiff photo.pgm grey.tif"), 0);
    for (const char* command : {
             "tiffcp -c g3:2d bilevel.tif pic.tif && tiffset -s 292 3 pic.tif",
             "tiffcp -c g3 bilevel.tif pic.tif && tiffset -s 292 2 pic.tif",
             "tiffcp -c g4 bilevel.tif pic.tif && tiffset -s 293 2 pic.tif",
             "tiffcp -c none grey.tif pic.tif && tiffset -s 259 4 pic.tif",
         }) {
        SCOPED_TRACE(command);
        std::filesystem::remove(folder / "pic.tif");
        ASSERT_EQ(run(command), 0);
        pc::Image image;
        EXPECT_EQ(view("pic.tif", "--mode 9", image), 10);
        EXPECT_EQ(screenText(), "File has compression scheme not supported.");
    }
}

} // namespace
