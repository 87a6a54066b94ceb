// The thumbnail run: the reduced size, the file and its name, the packed pixels, the
// progress bar on the environment's screen and nothing else of video memory touched; and
// the thumbnail file format itself.
#include <filesystem>
#include <fstream>

#include "common/thumbnail_format.h"
#include "tests/viewer/tiff_machine.h"
#include "viewer/thumbnail_output.h"

namespace {

using namespace tiff_test;

constexpr const char* kThumbOptions = "R 4 /greyscale  /thumb ";

// Tests work from outside: a picture goes in as a host file, thumbnailRun does the decoding and
// the finishing, and the checks read the written .tft file or compare video memory with the
// snapshot in `before`.
class Thumbnail : public TiffMachine {
  protected:
    // A thumbnail run over the environment's screen, whose video memory holds a pattern.
    int thumbnailRun(const std::string& name, const Bytes& file) {
        writeHostFile(name, file);
        // The mode is set before the pattern goes in, because a BIOS mode set normally clears the
        // screen. The snapshot comes after the fill and before the viewer starts, so that later
        // differences come from the run.
        pc::bios::setVideoMode(0x12);
        // i * 7 alone repeats every 256 bytes; adding i >> 9 shifts the pattern by one every 512
        // bytes, so distant stretches of memory differ too.
        for (uint32_t i = 0; i < pc::kVideoBytes; ++i)
            pc::machine().video[i] = uint8_t(i * 7 + (i >> 9));
        before.assign(pc::machine().video, pc::machine().video + pc::kVideoBytes);
        const int code = viewExisting(name, kThumbOptions, false);
        // Any other code means that the run ended early. It goes straight back to the test, and
        // finishThumbnail is not called on a half-done picture.
        if (code != viewer_test::kReturned)
            return code;
        return runToEnd([] { viewer::finishThumbnail(); });
    }

    Bytes hostFile(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Reads the thumbnail `name`; fails the test unless the format holds.
    void readBack(const std::string& name, uint16_t& width, uint16_t& height,
                  std::vector<uint8_t>& pixels) const {
        // ASSERT_TRUE can only stand in a function returning void, which is why the size and the
        // pixels come back through references.
        const Bytes file = hostFile(name);
        ASSERT_TRUE(
            thumbnail::readThumbnail(file.data(), uint32_t(file.size()), width, height, pixels))
            << name << ", " << file.size() << " bytes";
    }

    // Video memory as it was just before the run, filled by thumbnailRun; four plane bytes per
    // address, like the machine's own array.
    Bytes before;
};

// Left half 0, right half 255. The division rounds down, so a width of 7 gives three dark columns
// and four light ones.
Picture halves(uint32_t width, uint32_t height) {
    Picture p = makePicture(width, height, 8, 1, 1, 1, false);
    for (Bytes& row : p.rows)
        for (uint32_t x = 0; x < width; ++x)
            row[x] = x < width / 2 ? 0 : 255;
    return p;
}

TEST_F(Thumbnail, SmallPictureKeepsItsSize) {
    const Picture p = halves(50, 50);
    ASSERT_EQ(thumbnailRun("pic.tif", p.file(1, 50).build()), viewer_test::kReturned)
        << screenRow(0);
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    readBack("pic.tft", width, height, pixels);
    EXPECT_EQ(width, 50);
    EXPECT_EQ(height, 50);
    // Nine header bytes and two pixels a byte: 9 + 1250 = 1259.
    EXPECT_EQ(hostFile("pic.tft").size(), 9u + 50 * 50 / 2);
    for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 50; ++x)
            ASSERT_EQ(pixels[y * 50 + x], x < 25 ? 0 : 15) << x << ", " << y;
}

TEST_F(Thumbnail, LargePictureIsReducedToAbout86Wide) {
    const Picture p = halves(800, 600);
    ASSERT_EQ(thumbnailRun("pic.tif", p.file(5, 16).build()), viewer_test::kReturned)
        << screenRow(0);
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    readBack("pic.tft", width, height, pixels);
    EXPECT_GE(width, 80);
    EXPECT_LE(width, 86);
    EXPECT_LE(height, 86);
    EXPECT_EQ(hostFile("pic.tft").size(), 9u + uint32_t(width) * height / 2);
    // Only the two ends of the first row are compared, since the exact column of the edge depends
    // on the reduction.
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[width - 1], 15);
}

TEST_F(Thumbnail, OddSizedThumbnailDropsTheLastNibble) {
    const Picture p = halves(7, 3);
    ASSERT_EQ(thumbnailRun("pic.tif", p.file(1, 3).build()), viewer_test::kReturned);
    // 21 pixels fill ten whole bytes, so the file has 19 bytes and the last pixel is not stored.
    EXPECT_EQ(hostFile("pic.tft").size(), 9u + 7 * 3 / 2);
}

TEST_F(Thumbnail, FileNameByThePicturesExtension) {
    const Picture p = halves(10, 10);
    ASSERT_EQ(thumbnailRun("a.tif", p.file(1, 10).build()), viewer_test::kReturned);
    EXPECT_TRUE(exists("a.tft"));
    // Seven of these names keep the first and third letters of the extension and add t, which
    // keeps pcx apart from pcc and jpg from jif. The exceptions are sec, which gives set, and the
    // unknown txx, which gets the same result as tif.
    EXPECT_EQ(viewer::thumbnailFileName("b.sec"), "b.set");
    EXPECT_EQ(viewer::thumbnailFileName("c.eps"), "c.est");
    EXPECT_EQ(viewer::thumbnailFileName("d.tif"), "d.tft");
    EXPECT_EQ(viewer::thumbnailFileName("e.gif"), "e.gft");
    EXPECT_EQ(viewer::thumbnailFileName("f.pcx"), "f.pxt");
    EXPECT_EQ(viewer::thumbnailFileName("g.pcc"), "g.pct");
    EXPECT_EQ(viewer::thumbnailFileName("h.jpg"), "h.jgt");
    EXPECT_EQ(viewer::thumbnailFileName("i.jif"), "i.jft");
    EXPECT_EQ(viewer::thumbnailFileName("j.txx"), "j.tft"); // by the first letter
}

TEST_F(Thumbnail, ProgressBarIsTheOnlyChangeOfVideoMemory) {
    const Picture p = halves(40, 300);
    ASSERT_EQ(thumbnailRun("pic.tif", p.file(1, 20).build()), viewer_test::kReturned)
        << screenRow(0);
    // 300 rows, 300 div 226 = 1 row a step: the bar ends at 226 steps, x 206 to 427.
    const uint8_t* video = pc::machine().video;
    // The four planes lie interleaved, so a quarter of the bytes is the number of addresses. The
    // loop runs past the 38400 visible ones (80 x 480) to catch stray writes there too.
    for (uint32_t offset = 0; offset < pc::kVideoBytes / 4; ++offset) {
        const uint32_t y = offset / 80, byteColumn = offset % 80;
        for (uint32_t bit = 0; bit < 8; ++bit) {
            const uint32_t x = byteColumn * 8 + bit;
            // Both ends fall inside a byte: x 206 is bit 6 of column 25 and x 427 is bit 3 of
            // column 53. The neighbouring pixels in those bytes must survive, so the comparison
            // goes bit by bit.
            const bool inBar = y >= 238 && y <= 251 && x >= 206 && x <= 427 && offset < 38400;
            uint8_t colour = 0, old = 0;
            for (int plane = 0; plane < 4; ++plane) {
                // The leftmost pixel is the top bit, and each plane gives one bit of the colour
                // number. Colour 4 therefore means plane 2 set and the other three cleared,
                // whatever the pattern held.
                if (video[4 * offset + plane] & (0x80 >> bit))
                    colour |= uint8_t(1 << plane);
                if (before[4 * offset + plane] & (0x80 >> bit))
                    old |= uint8_t(1 << plane);
            }
            ASSERT_EQ(colour, inBar ? 4 : old) << "x " << x << ", y " << y;
        }
    }
}

TEST_F(Thumbnail, OneBitPixelsByTheirPaletteRed) {
    Picture p = makePicture(16, 2, 1, 1, 0, 3, false); // white is zero
    // Set bits are x 0 to 3 and 12 to 15 in the first row, and x 8 to 15 in the second.
    p.rows[0] = {0xF0, 0x0F};
    p.rows[1] = {0x00, 0xFF};
    ASSERT_EQ(thumbnailRun("pic.tif", p.file(1, 2).build()), viewer_test::kReturned);
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    readBack("pic.tft", width, height, pixels);
    ASSERT_EQ(width, 16);
    for (uint32_t x = 0; x < 16; ++x) {
        const bool set = x < 4 || (x >= 12);
        EXPECT_EQ(pixels[x], set ? 0 : 15) << x; // a set bit is black here
        // The second row starts at pixel 16, which holds only because the width was asserted to be
        // 16.
        EXPECT_EQ(pixels[16 + x], x >= 8 ? 0 : 15) << x;
    }
}

TEST(ThumbnailSize, ReductionRules) {
    struct Case {
        uint16_t lastColumn, lastRow, width, height;
    } cases[] = {
        {49, 49, 49, 49},   // not reduced
        {799, 599, 86, 79}, // 799/9 = 88, then /3 = 29 and 22, then +58 -1
        {86, 9, 86, 61},    // a side of 87 still shrinks (one halving at least)
    };
    // The inputs are the last column and row counted from 0, so 800 x 600 goes in as 799 and 599.
    // The last case shows that this is no plain scaling: the width stays 86 while the height rises
    // from 9 to 61.
    for (const Case& c : cases) {
        uint16_t width = 0, height = 0;
        viewer::thumbnailSize(c.lastColumn, c.lastRow, width, height);
        EXPECT_EQ(width, c.width) << c.lastColumn << " x " << c.lastRow;
        EXPECT_EQ(height, c.height) << c.lastColumn << " x " << c.lastRow;
    }
}

TEST(ThumbnailFormat, PacksTwoPixelsAByteAcrossRows) {
    const uint8_t pixels[3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Exactly the header and 9 / 2 = 4 pixel bytes, because sizeof file is passed on as the file's
    // length.
    uint8_t file[9 + 4] = {};
    thumbnail::writeHeader(file, 3, 3);
    thumbnail::packPixels(pixels, 3, 3, file + 9);
    // Width and height are stored low byte first. Rows are not padded: 0x34 joins the last pixel
    // of the first row with the first of the second.
    const uint8_t expected[] = {'T', 'H', 'U', 'M', 'B', 3, 0, 3, 0, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(std::memcmp(file, expected, sizeof expected), 0);
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(thumbnail::readThumbnail(file, sizeof file, width, height, back));
    // The ninth pixel was never stored and reads back as 0.
    EXPECT_EQ(back, std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 0}));
    // One byte short of what the header's size calls for is refused.
    EXPECT_FALSE(thumbnail::readThumbnail(file, sizeof file - 1, width, height, back));
    // The length is right again here, so the refusal comes from the changed letter alone: the
    // signature is case-sensitive.
    file[0] = 't';
    EXPECT_FALSE(thumbnail::readThumbnail(file, sizeof file, width, height, back));
}

} // namespace
