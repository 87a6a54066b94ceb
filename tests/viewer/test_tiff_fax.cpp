// Fax-coded TIFF pictures (modified Huffman, Group 3, Group 4) in the viewer, shown in the
// 24-bit mode 31: libtiff's files of pictures of known pixels in both photometric
// interpretations, both fill orders and several strip layouts; strips coded here code by
// code, each coded from its first row, with and without RowsPerStrip and byte counts; and
// damaged strips, which end the picture with the rows decoded before them.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/viewer/fax_bits.h"
#include "tests/viewer/secured_writer.h"
#include "tests/viewer/tiff_machine.h"
#include "viewer/picture_rows.h"

namespace {

using namespace tiff_test;
using namespace fax_test;

class TiffFax : public TiffMachine {
  protected:
    // The grey level mode 31 shows at (x, y).
    static int shown(uint32_t x, uint32_t y) {
        const uint8_t* pixel = linear(y * 3840 + 3 * x);
        if (pixel[0] != pixel[1] || pixel[1] != pixel[2])
            return -1;
        return pixel[0];
    }

    // Every pixel of the 1-bit picture as far as the screen reaches: a 1 bit is black in a
    // WhiteIsZero picture and white in a BlackIsZero one.
    static void expectShown(const Picture& p, uint32_t rows) {
        int wrong = 0;
        for (uint32_t y = 0; y < std::min<uint32_t>(rows, 1024); ++y)
            for (uint32_t x = 0; x < std::min<uint32_t>(p.width, 1280); ++x) {
                const bool white = (p.value(x, y) != 0) == (p.photometric == 1);
                if (shown(x, y) != (white ? 255 : 0) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << shown(x, y);
            }
        EXPECT_EQ(wrong, 0);
    }

    static Bytes readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// A picture of rows given as '.' (0) and 'X' (1).
Picture pictureOfRows(const std::vector<std::string>& rows, uint16_t photometric = 0) {
    Picture p;
    p.width = uint32_t(rows[0].size());
    p.height = uint32_t(rows.size());
    p.bits = 1;
    p.photometric = photometric;
    for (const std::string& text : rows) {
        Bytes row(p.rowBytes());
        for (size_t x = 0; x < text.size(); ++x)
            if (text[x] == 'X')
                row[x / 8] = uint8_t(row[x / 8] | (0x80 >> (x % 8)));
        p.rows.push_back(row);
    }
    return p;
}

// A file of fax-coded strips and its tags; no RowsPerStrip when `rowsPerStrip` is 0.
TiffFile faxFile(uint32_t width, uint32_t height, uint16_t compression, uint32_t rowsPerStrip,
                 std::vector<Bytes> strips, uint16_t photometric = 0) {
    TiffFile f;
    f.entries = {longs(256, {width}), longs(257, {height}), shorts(259, {compression}),
                 shorts(262, {photometric})};
    if (rowsPerStrip != 0)
        f.entries.push_back(longs(278, {rowsPerStrip}));
    f.strips = std::move(strips);
    return f;
}

TEST_F(TiffFax, LibtiffFilesShowThePictureTheyWereMadeFrom) {
    if (std::system("command -v tiffcp >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffcp is not installed";
    const struct {
        const char* options;
        uint32_t width, height;
        uint16_t photometric;
    } cases[] = {
        {"-c g3", 123, 45, 0},
        {"-c g3 -r 1", 9, 20, 1},
        {"-c g3:fill -r 7", 1, 30, 0},
        {"-c g3:2d", 1728, 40, 0},
        {"-c g3:2d:fill -r 5", 123, 45, 1},
        {"-c g3:2d -f lsb2msb -r 3", 61, 17, 0},
        {"-c g3 -f lsb2msb", 200, 10, 1},
        {"-c g4", 123, 45, 0},
        {"-c g4 -r 4", 1500, 30, 1},
        {"-c g4 -r 1", 17, 9, 0},
        {"-c g4 -f lsb2msb -r 6", 123, 45, 0},
        {"-c g4 -f lsb2msb", 8, 64, 1},
        // Tiles: each coded from its first row, rows of tiles put side by side.
        {"-c g4 -t -w 32 -l 16", 123, 45, 0},
        {"-c g3:2d -t -w 16 -l 32", 61, 17, 1},
        {"-c g3 -t -w 16 -l 16 -f lsb2msb", 40, 40, 0},
    };
    uint32_t seed = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << ", " << c.width << " x " << c.height
                                        << ", photometric " << c.photometric);
        const Picture p = makePicture(c.width, c.height, 1, 1, c.photometric, seed++);
        writeHostFile("src.tif", p.file(1, c.height).build());
        const std::string command = std::string("tiffcp ") + c.options + " " +
                                    (folder / "src.tif").string() + " " +
                                    (folder / "pic.tif").string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_EQ(view("pic.tif", readFile(folder / "pic.tif"), "R 31 "), viewer_test::kReturned)
            << screenRow(0);
        EXPECT_EQ(viewer::decodedRowCount(), p.height);
        expectShown(p, p.height);
        startMachine(pc::MachineOptions{});
    }
}

// Each strip is coded from its own first row, against an all-white row: the same codes give
// the same rows in every strip.
TEST_F(TiffFax, EachStripIsCodedFromItsFirstRow) {
    const Bytes twoRows = bits(kTwoDimensionalRows[0] + kTwoDimensionalRows[1]);
    const std::vector<std::string> rows = {kPictureRows[0], kPictureRows[1], kPictureRows[0],
                                           kPictureRows[1], kPictureRows[0]};
    const struct {
        const char* name;
        uint32_t rowsPerStrip;
        bool byteCounts;
    } cases[] = {
        {"two rows a strip", 2, true},
        // Without byte counts each strip is read up to the end of the file; its rows end it.
        {"no byte counts", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffFile f = faxFile(16, 5, 4, c.rowsPerStrip, {twoRows, twoRows, twoRows});
        f.byteCounts = c.byteCounts;
        ASSERT_EQ(view("pic.tif", f.build(), "R 31 "), viewer_test::kReturned) << screenRow(0);
        EXPECT_EQ(viewer::decodedRowCount(), 5u);
        expectShown(pictureOfRows(rows), 5);
        startMachine(pc::MachineOptions{});
    }
}

TEST_F(TiffFax, WithoutRowsPerStripThePictureIsOneStrip) {
    std::string code;
    for (const std::string& row : kTwoDimensionalRows)
        code += row;
    for (uint16_t photometric : {uint16_t(0), uint16_t(1)}) {
        SCOPED_TRACE(photometric);
        ASSERT_EQ(view("pic.tif", faxFile(16, 5, 4, 0, {bits(code)}, photometric).build(), "R 31 "),
                  viewer_test::kReturned)
            << screenRow(0);
        expectShown(pictureOfRows(kPictureRows, photometric), 5);
        startMachine(pc::MachineOptions{});
    }
}

// A strip whose codes cannot occur, or whose data ends early, ends the picture: the rows
// before it stay on the screen, the rest of the screen is as it was (black).
TEST_F(TiffFax, DamagedStripsEndThePictureWithTheRowsDecodedBefore) {
    const Bytes good = bits(kTwoDimensionalRows[0] + kTwoDimensionalRows[1]);
    const struct {
        const char* name;
        uint16_t compression;
        Bytes second; // the second strip of two rows
        uint32_t rowsShown;
    } cases[] = {
        {"the uncompressed mode's code", 4, bits(kTwoDimensionalRows[0] + "0000001111 1111"), 3},
        {"a vertical mode past the row's end", 4, bits("0000011 1 1111"), 2},
        {"data that ends inside the first row", 4, bits("001 1011"), 2},
        {"an end of page", 4, bits(kEol + kEol), 2},
        {"an end of line inside a row", 3, bits(kEol + "1011 011 1011 011" + kEol + "1011" + kEol),
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes first =
            c.compression == 4
                ? good
                : bits(kEol + "1011 011 1011 011" + kEol + "1000 0011 1011 10 000111");
        // The first strip gives the picture's first two rows in either coding.
        const std::vector<std::string> rows = {kPictureRows[0], kPictureRows[1], kPictureRows[0]};
        TiffFile f = faxFile(16, 6, c.compression, 2, {first, c.second, good});
        ASSERT_EQ(view("pic.tif", f.build(), "R 31 "), viewer_test::kReturned) << screenRow(0);
        EXPECT_EQ(viewer::decodedRowCount(), c.rowsShown);
        expectShown(pictureOfRows(rows), c.rowsShown);
        for (uint32_t y = c.rowsShown; y < 6; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_EQ(shown(x, y), 0) << x << ", " << y;
        startMachine(pc::MachineOptions{});
    }
}

// A secured fax picture reads as the plain one: its strips come through the cipher.
TEST_F(TiffFax, SecuredFaxPictureShowsAsThePlainOne) {
    std::string code;
    for (const std::string& row : kTwoDimensionalRows)
        code += row;
    TiffFile f = faxFile(16, 5, 4, 0, {bits(code)});
    // Secured files are larger than one cipher block: a description makes it so.
    f.entries.push_back(Entry{270, ASCII, 6000, Bytes(6000, 'x')});
    const Bytes plain = f.build();
    const uint8_t key[5] = {0x5A, 0x13, 0xC7, 0x88, 0x21};
    ASSERT_EQ(view("pic.sec", secured_test::securedTiff(plain, key), "R 31 "),
              viewer_test::kReturned)
        << screenRow(0);
    EXPECT_EQ(viewer::decodedRowCount(), 5u);
    expectShown(pictureOfRows(kPictureRows), 5);
}

} // namespace
