// The fax decoder on strips written bit by bit from the codes of the recommendations: the
// run-length codes of both colours (terminating, make-up and the shared long make-up
// codes), the two-dimensional modes against the row above, end-of-line codes with fill
// bits and the page end, and damaged data, which ends with the rows decoded before it;
// then on the strips of libtiff's encoders (through tiffcp and Pillow) for pictures with
// every run length of both colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/viewer/fax_bits.h"
#include "tests/viewer/tiff_segments.h"
#include "viewer/tiff/ccitt_fax.h"

namespace {

using namespace fax_test;

using viewer::fax::decodeFaxStrip;
using viewer::fax::FaxCoding;
using viewer::fax::FaxEnd;
using viewer::fax::FaxParameters;
using viewer::fax::FaxResult;
using viewer::fax::FaxWork;

struct Decoded {
    FaxResult result;
    std::vector<std::string> rows; // '.' white, 'X' black
};

struct Sink {
    uint32_t width;
    std::vector<std::string> rows;
    uint32_t stopAfter = 0xFFFFFFFF;
};

bool collect(const uint8_t* row, void* context) {
    auto& sink = *static_cast<Sink*>(context);
    std::string text;
    for (uint32_t x = 0; x < sink.width; ++x)
        text += (row[x / 8] & (0x80 >> (x % 8))) ? 'X' : '.';
    sink.rows.push_back(text);
    return sink.rows.size() < sink.stopAfter;
}

Decoded decode(FaxCoding coding, bool twoDimensional, uint32_t width,
               const std::vector<uint8_t>& data, uint32_t rows, uint32_t stopAfter = 0xFFFFFFFF) {
    Sink sink{width, {}, stopAfter};
    FaxWork work;
    const FaxParameters parameters{coding, twoDimensional, width};
    const FaxResult result =
        decodeFaxStrip(parameters, data.data(), data.size(), rows, collect, &sink, work);
    return {result, sink.rows};
}

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

// One-dimensional rows: every code kind, each row on its own byte (modified Huffman).
TEST(FaxDecoder, OneDimensionalRunCodes) {
    const struct {
        const char* name;
        uint32_t width;
        std::string code;
        std::string row;
    } cases[] = {
        {"short runs of both colours", 8, "1000 11 1000", "...XX..."},
        {"a row that starts black (white 0)", 8, "00110101 000101", "XXXXXXXX"},
        {"black runs 1 and 0 ends", 5, "0111 010 0111", "..X.."},
        {"make-up and terminating codes", 200, "11011 1110  000011001000 11",
         repeat('.', 70) + repeat('X', 130)},
        {"black make-up 64 and terminating 0", 64, "00110101 0000001111 0000110111",
         repeat('X', 64)},
        {"white make-up 1728 (a fax row)", 1728, "010011011 00110101", repeat('.', 1728)},
        {"long white run of shared make-up codes", 2600, "000000011111 00101001",
         repeat('.', 2600)},
        {"black 1792 after white 0", 1800, "00110101 00000001000 000101", repeat('X', 1800)},
        {"two make-up codes in one run", 2627, "000000011111 11011 1000", repeat('.', 2627)},
        {"longest black code, 13 bits (512)", 520, "00110101 0000001101100 000101",
         repeat('X', 520)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(FaxCoding::ModifiedHuffman, false, c.width, bits(c.code), 1);
        EXPECT_EQ(d.result.end, FaxEnd::RowsDone);
        ASSERT_EQ(d.rows.size(), 1u);
        EXPECT_EQ(d.rows[0], c.row);
    }
}

TEST(FaxDecoder, ModifiedHuffmanRowsStartOnAByte) {
    // Row 1 takes 10 bits; row 2 starts after the 6 bits that fill its second byte, whatever
    // they hold.
    const auto data = bits("1000 11 1000 111111"   // W3 B2 W3, fill
                           "1011 10 000111 0000"); // W4 B3 W1
    const Decoded d = decode(FaxCoding::ModifiedHuffman, false, 8, data, 2);
    EXPECT_EQ(d.result.end, FaxEnd::RowsDone);
    EXPECT_EQ(d.result.rows, 2u);
    EXPECT_EQ(d.rows, (std::vector<std::string>{"...XX...", "....XXX."}));
}

TEST(FaxDecoder, Group4RowsInEveryMode) {
    std::string code;
    for (const std::string& row : kTwoDimensionalRows)
        code += row + " ";
    const Decoded d = decode(FaxCoding::Group4, false, 16, bits(code), 5);
    EXPECT_EQ(d.result.end, FaxEnd::RowsDone);
    EXPECT_EQ(d.rows, kPictureRows);
}

// After a vertical-left mode a0 lies left of the b1 before it, and the next b1 is a change
// of the reference row to the left of that one.
TEST(FaxDecoder, B1IsFoundLeftOfThePreviousOne) {
    const auto data = bits("001 1011 010 1"          // row 1: H W4 B1, V0
                           "0000010 0000010 1 1 1"); // row 2: VL3, VL3, V0, V0, V0
    const Decoded d = decode(FaxCoding::Group4, false, 8, data, 2);
    EXPECT_EQ(d.result.end, FaxEnd::RowsDone);
    EXPECT_EQ(d.rows, (std::vector<std::string>{"....X...", ".X..X..."}));
}

// Group 3 two-dimensional: an end of line before each row and one bit after it (1: the row
// is one-dimensional), with or without fill bits that end each end of line on a byte; the
// page end (six ends of line) before the rows asked for ends the strip.
std::string group3(const std::vector<std::pair<char, std::string>>& rows, bool fill) {
    std::string code;
    auto length = [&] {
        size_t n = 0;
        for (char c : code)
            n += c == '0' || c == '1';
        return n;
    };
    for (const auto& [tag, row] : rows) {
        while (fill && (length() + kEol.size()) % 8 != 0)
            code += '0';
        code += kEol + tag + row;
    }
    return code;
}

TEST(FaxDecoder, Group3TwoDimensionalWithEndsOfLine) {
    const std::vector<std::pair<char, std::string>> rows = {
        {'1', "1011 011 1011 011"}, // one-dimensional W4 B4 W4 B4
        {'0', kTwoDimensionalRows[1]}, {'0', kTwoDimensionalRows[2]},
        {'1', "10100 0011 0111"}, // one-dimensional W9 B5 W2
        {'0', kTwoDimensionalRows[4]},
    };
    std::vector<std::pair<char, std::string>> page = rows;
    for (int i = 0; i < 6; ++i)
        page.push_back({'1', ""});
    for (bool fill : {false, true}) {
        SCOPED_TRACE(fill ? "fill bits" : "no fill bits");
        Decoded d = decode(FaxCoding::Group3, true, 16, bits(group3(rows, fill)), 5);
        EXPECT_EQ(d.result.end, FaxEnd::RowsDone);
        EXPECT_EQ(d.rows, kPictureRows);
        // The page ends after five rows: a sixth is not there.
        d = decode(FaxCoding::Group3, true, 16, bits(group3(page, fill)), 6);
        EXPECT_EQ(d.result.end, FaxEnd::DataEnded);
        EXPECT_EQ(d.result.rows, 5u);
        EXPECT_EQ(d.rows, kPictureRows);
    }
}

// Group 3 one-dimensional: rows after ends of line (with or without fill bits), or one
// after the other without them; no bit follows an end of line.
TEST(FaxDecoder, Group3OneDimensional) {
    const std::string first = "1011 011 1011 011", second = "10100 0011 0111";
    const std::vector<std::string> picture = {"....XXXX....XXXX", ".........XXXXX.."};
    const struct {
        const char* name;
        std::string code;
    } cases[] = {
        {"ends of line", kEol + first + kEol + second},
        {"ends of line ending on a byte", "0000" + kEol + first + "000000" + kEol + second},
        {"no ends of line", first + second},
        {"end of line after each row too", kEol + first + kEol + second + kEol + kEol + kEol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(FaxCoding::Group3, false, 16, bits(c.code), 2);
        EXPECT_EQ(d.result.end, FaxEnd::RowsDone);
        EXPECT_EQ(d.rows, picture);
    }
}

// Damaged data: decoding stops at the row it cannot decode; the rows before it were handed
// on. Data that runs out, or an end of page before the rows asked for, is the end of the
// data; a code that cannot occur there is a bad code.
TEST(FaxDecoder, DamagedDataEndsWithTheRowsBeforeIt) {
    const struct {
        const char* name;
        FaxCoding coding;
        bool twoDimensional;
        uint32_t width;
        std::string code;
        uint32_t rowsAsked;
        FaxEnd end;
        uint32_t rowsDecoded;
    } cases[] = {
        {"an end of line inside a row", FaxCoding::Group3, false, 8,
         kEol + "1000 11 1000" + kEol + "1011" + kEol + "1000 11 1000", 3, FaxEnd::BadCode, 1},
        {"runs longer than the row", FaxCoding::ModifiedHuffman, false, 8, "1011 000101", 1,
         FaxEnd::BadCode, 0},
        {"a white code that cannot occur", FaxCoding::ModifiedHuffman, false, 8,
         "1000 11 1000 000000  000000001 1111 11111", 2, FaxEnd::BadCode, 1},
        {"the uncompressed mode's extension code", FaxCoding::Group4, false, 8,
         "001 1011 011  0000001111 1111", 2, FaxEnd::BadCode, 1},
        {"seven zeros in a two-dimensional row", FaxCoding::Group4, false, 16,
         "001 1011 011 0000000 1 1111", 1, FaxEnd::BadCode, 0},
        {"a horizontal run past the row's end", FaxCoding::Group4, false, 8, "001 1011 000101", 1,
         FaxEnd::BadCode, 0},
        {"a vertical mode left of the row's start", FaxCoding::Group4, false, 8,
         "001 00110101 000101  010 1111", 2, FaxEnd::BadCode, 1},
        {"a vertical mode right of the row's end", FaxCoding::Group4, false, 8, "011 1111", 1,
         FaxEnd::BadCode, 0},
        {"data that ends inside a row", FaxCoding::ModifiedHuffman, false, 16,
         "1011 011 1011 011 00 1011", 2, FaxEnd::DataEnded, 1},
        {"data that ends before a row", FaxCoding::Group4, false, 16,
         kTwoDimensionalRows[0] + kTwoDimensionalRows[1], 3, FaxEnd::DataEnded, 2},
        {"an end of page before the last row", FaxCoding::Group4, false, 16,
         kTwoDimensionalRows[0] + kTwoDimensionalRows[1] + kEol + kEol, 3, FaxEnd::DataEnded, 2},
        {"an end of page before the first row", FaxCoding::Group3, false, 16,
         kEol + kEol + kEol + kEol + kEol + kEol, 1, FaxEnd::DataEnded, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.coding, c.twoDimensional, c.width, bits(c.code), c.rowsAsked);
        EXPECT_EQ(d.result.end, c.end);
        EXPECT_EQ(d.result.rows, c.rowsDecoded);
        EXPECT_EQ(d.rows.size(), c.rowsDecoded);
    }
}

TEST(FaxDecoder, TheSinkStopsDecoding) {
    std::string code;
    for (const std::string& row : kTwoDimensionalRows)
        code += row;
    const Decoded d = decode(FaxCoding::Group4, false, 16, bits(code), 5, 2);
    EXPECT_EQ(d.result.end, FaxEnd::Stopped);
    EXPECT_EQ(d.result.rows, 2u);
    EXPECT_EQ(d.rows, (std::vector<std::string>{kPictureRows[0], kPictureRows[1]}));
}

// Rows wider than a byte boundary and whole bytes of black: the bits of each run.
TEST(FaxDecoder, RunsAcrossBytes) {
    // W3 B14 W1 B1 W7 on 26 pixels.
    const Decoded d =
        decode(FaxCoding::ModifiedHuffman, false, 26, bits("1000 00000111 000111 010 1111"), 1);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0], "..." + repeat('X', 14) + ".X" + repeat('.', 7));
}

// Pictures as rows of bits (1 black), written as PBM files for the encoders.
struct Bilevel {
    uint32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> rows;

    void addRow(const std::vector<uint32_t>& runs) { // white, black, white, ...
        std::vector<uint8_t> row((width + 7) / 8);
        uint32_t x = 0;
        for (size_t i = 0; i < runs.size(); ++i)
            for (uint32_t n = 0; n < runs[i]; ++n, ++x)
                if (i & 1)
                    row[x / 8] = uint8_t(row[x / 8] | (0x80 >> (x % 8)));
        EXPECT_EQ(x, width);
        rows.push_back(row);
        height = uint32_t(rows.size());
    }
    void writePbm(const std::filesystem::path& path) const {
        std::ofstream out(path, std::ios::binary);
        out << "P4\n" << width << " " << height << "\n";
        for (const auto& row : rows)
            out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
    }
};

// Every white and every black run from 0 to 2660 (row y: white y, black 2660 - y, then
// short runs), so every terminating and make-up code of both colours, the shared make-up
// codes and runs that need two make-up codes; and rows of noise, for the two-dimensional
// modes.
Bilevel runLengths() {
    Bilevel b;
    b.width = 2700;
    for (uint32_t y = 0; y <= 2660; ++y) {
        std::vector<uint32_t> runs = {y, 2660 - y};
        uint32_t used = 2660, k = y;
        while (used < b.width) {
            const uint32_t n = std::min(b.width - used, k++ % 7 + 1);
            runs.push_back(n);
            used += n;
        }
        b.addRow(runs);
    }
    // 2600 white and 100 black, and the other way round: two make-up codes in each.
    b.addRow({2600, 100});
    b.addRow({0, 2690, 10});
    return b;
}

Bilevel noise() {
    Bilevel b;
    b.width = 333;
    uint32_t state = 12345;
    for (int y = 0; y < 300; ++y) {
        std::vector<uint32_t> runs;
        uint32_t used = 0;
        while (used < b.width) {
            state = state * 1103515245u + 12345u;
            // Mostly short runs, now and then a long one; the rows above are alike enough
            // for vertical modes and different enough for pass and horizontal ones.
            const uint32_t r = (state >> 16) % 64 == 0 ? 100 : (state >> 16) % 9;
            const uint32_t n = std::min(b.width - used, runs.empty() ? r : r + 1);
            runs.push_back(n);
            used += n;
        }
        b.addRow(runs);
    }
    return b;
}

int shell(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str());
}

class LibtiffFax : public ::testing::Test {
  protected:
    void SetUp() override {
        if (shell("command -v tiffcp && command -v ppm2tiff") != 0)
            GTEST_SKIP() << "libtiff's tools are not installed";
        char pattern[] = "/tmp/kav-fax-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

    // Decodes every strip of the file and compares each row with the picture's, bit for bit
    // across the whole width.
    void expectDecodesTo(const Bilevel& picture) const {
        tiff_test::TiffSegments f;
        ASSERT_TRUE(tiff_test::readTiffSegments(folder / "fax.tif", f));
        ASSERT_EQ(f.width, picture.width);
        ASSERT_EQ(f.height, picture.height);
        ASSERT_EQ(f.fillOrder, 1u);
        FaxParameters parameters{};
        parameters.width = f.width;
        parameters.coding = f.compression == 2   ? FaxCoding::ModifiedHuffman
                            : f.compression == 3 ? FaxCoding::Group3
                                                 : FaxCoding::Group4;
        parameters.twoDimensional = (f.t4Options & 1) != 0;
        ASSERT_TRUE(f.compression >= 2 && f.compression <= 4) << f.compression;
        // The encoders' bits are the file's samples: 1 is black in a WhiteIsZero file.
        const uint8_t flip = f.photometric == 1 ? 0xFF : 0;
        struct Rows {
            std::vector<std::vector<uint8_t>> rows;
            size_t bytes;
        } got{{}, (f.width + 7) / 8};
        auto sink = [](const uint8_t* row, void* context) {
            auto& r = *static_cast<Rows*>(context);
            r.rows.emplace_back(row, row + r.bytes);
            return true;
        };
        FaxWork work;
        uint32_t done = 0;
        for (const auto& strip : f.segments) {
            const uint32_t rows = std::min(f.rowsPerStrip, f.height - done);
            const FaxResult result =
                decodeFaxStrip(parameters, strip.data(), strip.size(), rows, sink, &got, work);
            ASSERT_EQ(result.end, FaxEnd::RowsDone) << "strip from row " << done;
            done += rows;
        }
        ASSERT_EQ(got.rows.size(), picture.height);
        int wrong = 0;
        const uint32_t tail = f.width % 8 == 0 ? 0xFF : (0xFF00 >> (f.width % 8)) & 0xFF;
        for (uint32_t y = 0; y < picture.height; ++y)
            for (size_t i = 0; i < got.bytes; ++i) {
                const uint8_t mask = i + 1 == got.bytes ? uint8_t(tail) : 0xFF;
                if (((got.rows[y][i] ^ flip) & mask) != (picture.rows[y][i] & mask) && ++wrong <= 3)
                    ADD_FAILURE() << "row " << y << ", pixels from " << 8 * i;
            }
        EXPECT_EQ(wrong, 0);
    }

    std::filesystem::path folder;
};

TEST_F(LibtiffFax, EveryCodingOfEveryRunLength) {
    const Bilevel pictures[] = {runLengths(), noise()};
    const char* const commands[] = {
        "tiffcp -c g3 -r 100000 plain.tif fax.tif",
        "tiffcp -c g3:fill -r 100000 plain.tif fax.tif",
        "tiffcp -c g3:2d -r 100000 plain.tif fax.tif",
        "tiffcp -c g3:2d:fill -r 9 plain.tif fax.tif",
        "tiffcp -c g4 -r 100000 plain.tif fax.tif",
        "tiffcp -c g4 -r 64 plain.tif fax.tif",
    };
    for (const Bilevel& picture : pictures) {
        picture.writePbm(folder / "picture.pbm");
        ASSERT_EQ(shell("cd " + folder.string() + " && ppm2tiff picture.pbm plain.tif"), 0);
        for (const char* command : commands) {
            SCOPED_TRACE(testing::Message() << command << ", " << picture.width << " wide");
            std::filesystem::remove(folder / "fax.tif");
            ASSERT_EQ(shell("cd " + folder.string() + " && " + command), 0);
            expectDecodesTo(picture);
        }
    }
}

// Modified Huffman (compression 2) comes from Pillow's writer, where it is installed.
TEST_F(LibtiffFax, ModifiedHuffmanOfPillow) {
    if (shell("/usr/bin/python3 -c 'import PIL'") != 0)
        GTEST_SKIP() << "Pillow is not installed";
    const Bilevel pictures[] = {runLengths(), noise()};
    for (const Bilevel& picture : pictures) {
        SCOPED_TRACE(picture.width);
        picture.writePbm(folder / "picture.pbm");
        std::filesystem::remove(folder / "fax.tif");
        ASSERT_EQ(shell("cd " + folder.string() +
                        " && /usr/bin/python3 -c \"from PIL import Image; "
                        "Image.open('picture.pbm').save('fax.tif', compression='tiff_ccitt')\""),
                  0);
        expectDecodesTo(picture);
    }
}

} // namespace
