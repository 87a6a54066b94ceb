// Strip decoding of every picture kind the viewer accepts, checked pixel by pixel in the
// 24-bit direct mode 31 against the pixels the file was made from: files from the test's
// own writer (none, PackBits, LZW; one strip and many; odd widths; no byte counts; EPS and
// secured) and the same pictures recompressed by libtiff's tiffcp.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/viewer/secured_writer.h"
#include "tests/viewer/tiff_machine.h"
#include "viewer/picture_rows.h"
#include "viewer/tiff/strip_decoder.h"
#include "viewer/tiff/tiff_directory.h"

namespace {

using namespace tiff_test;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
}

// What the picture's pixel (x, y) is, worked out from the file's own definition.
Rgb expected(const Picture& p, uint32_t x, uint32_t y) {
    if (p.samples == 3 && p.bits == 8)
        return {p.value(x, y, 0), p.value(x, y, 1), p.value(x, y, 2)};
    const uint8_t v = p.value(x, y);
    if (!p.colourMap.empty()) {
        const size_t n = p.colourMap.size() / 3;
        auto c = [&](size_t plane) {
            const uint16_t value = p.colourMap[plane * n + v];
            return uint8_t((value >> 8) != 0 ? value >> 8 : value & 0xFF);
        };
        return {c(0), c(1), c(2)};
    }
    uint8_t level = 0;
    if (p.bits == 8)
        level = v;
    else if (p.bits == 4)
        level = uint8_t(17 * v);
    else if (p.bits == 2)
        level = uint8_t(85 * v);
    else
        level = v ? 255 : 0;
    if (p.photometric == 0)
        level = uint8_t(p.bits == 1 ? (v ? 0 : 255) : 255 - level);
    return {level, level, level};
}

class TiffDecoding : public TiffMachine {
  protected:
    static Rgb shown(uint32_t x, uint32_t y) {
        const uint8_t* pixel = linear(y * 3840 + 3 * x);
        return {pixel[2], pixel[1], pixel[0]};
    }

    // Every pixel of the picture (as far as the 1280 x 1024 screen reaches) as expected.
    static void expectShown(const Picture& p) {
        int mismatches = 0;
        for (uint32_t y = 0; y < std::min<uint32_t>(p.height, 1024); ++y)
            for (uint32_t x = 0; x < std::min<uint32_t>(p.width, 1280); ++x)
                if (shown(x, y) != expected(p, x, y) && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << shown(x, y)
                                  << ", the picture has " << expected(p, x, y);
        EXPECT_EQ(mismatches, 0);
    }

    void expectDecoded(const Picture& p, const Bytes& file, const std::string& name = "pic.tif") {
        ASSERT_EQ(view(name, file, "R 31 "), viewer_test::kReturned) << screenRow(0);
        EXPECT_EQ(viewer::decodedRowCount(), p.height);
        expectShown(p);
    }
};

struct Kind {
    const char* name;
    uint16_t bits, samples, photometric;
    bool colourMap;
};

const Kind kKinds[] = {
    {"1-bit black is zero", 1, 1, 1, false},
    {"1-bit white is zero", 1, 1, 0, false},
    {"4-bit grey", 4, 1, 1, false},
    {"4-bit inverted grey", 4, 1, 0, false},
    {"4-bit palette", 4, 1, 3, true},
    {"8-bit grey", 8, 1, 1, false},
    {"8-bit inverted grey", 8, 1, 0, false},
    {"8-bit palette", 8, 1, 3, true},
    {"RGB", 8, 3, 2, false},
    {"2-bit grey", 2, 1, 1, false},
    {"2-bit inverted grey", 2, 1, 0, false},
    {"2-bit palette", 2, 1, 3, true},
};

Picture pictureOf(const Kind& k, uint32_t width, uint32_t height, uint32_t seed) {
    Picture p = makePicture(width, height, k.bits, k.samples, k.photometric, seed);
    if (k.colourMap) {
        const size_t n = size_t(1) << k.bits;
        p.colourMap.resize(3 * n);
        for (size_t i = 0; i < 3 * n; ++i)
            p.colourMap[i] = uint16_t(((i * 37 + 11) & 0xFF) << 8 | (i & 0x7F));
    }
    return p;
}

TEST_F(TiffDecoding, EveryKindWithEveryCompressionAndStripLayout) {
    uint32_t seed = 1;
    for (const Kind& k : kKinds) {
        for (uint16_t compression : {uint16_t(1), uint16_t(32773), uint16_t(5)}) {
            for (uint32_t rowsPerStrip : {1u, 4u, 1000u}) {
                SCOPED_TRACE(testing::Message() << k.name << ", compression " << compression << ", "
                                                << rowsPerStrip << " rows a strip");
                const Picture p = pictureOf(k, 37, 11, seed++);
                expectDecoded(p, p.file(compression, rowsPerStrip).build());
                startMachine(pc::MachineOptions{});
            }
        }
    }
}

TEST_F(TiffDecoding, OddWidthsSkipTheUnusedBitsOfEachRow) {
    for (uint32_t width : {1u, 9u, 13u, 15u}) {
        for (uint16_t bits : {uint16_t(1), uint16_t(4)}) {
            SCOPED_TRACE(testing::Message() << width << " wide, " << bits << " bits");
            Picture p = makePicture(width, 5, bits, 1, 1, width * bits);
            // Set every pad bit: a decoder that reads them shows them.
            for (Bytes& row : p.rows)
                row.back() |= uint8_t(0xFF >> ((width * bits) % 8 == 0 ? 8 : (width * bits) % 8));
            expectDecoded(p, p.file(1, 5).build());
            startMachine(pc::MachineOptions{});
        }
    }
}

TEST_F(TiffDecoding, WithoutByteCountsStripsAreReadUntilThePictureIsComplete) {
    const Picture p = pictureOf(kKinds[5], 30, 9, 99);
    for (uint16_t compression : {uint16_t(1), uint16_t(32773), uint16_t(5)}) {
        SCOPED_TRACE(compression);
        TiffFile f = p.file(compression, compression == 1 ? 9 : 3);
        f.byteCounts = false;
        expectDecoded(p, f.build());
        startMachine(pc::MachineOptions{});
    }
}

TEST_F(TiffDecoding, TruncatedStripsEndQuietlyWithTheRowsDecodedSoFar) {
    const Picture p = pictureOf(kKinds[5], 20, 10, 4);
    // The strip ends after four rows and a half.
    TiffFile f = p.file(1, 10);
    f.strips[0].resize(4 * 20 + 10);
    ASSERT_EQ(view("pic.tif", f.build(), "R 31 "), viewer_test::kReturned);
    EXPECT_EQ(viewer::decodedRowCount(), 4u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 20; ++x)
            ASSERT_EQ(shown(x, y), expected(p, x, y));
    EXPECT_EQ(shown(0, 4), (Rgb{0, 0, 0}));
}

TEST_F(TiffDecoding, EpsPreviewDecodes) {
    const Picture p = pictureOf(kKinds[7], 17, 6, 21);
    const Bytes tiff = p.file(5, 2).build();
    Bytes eps(300, '%');
    std::fill(eps.begin(), eps.begin() + 28, 0);
    eps[0] = 0xC5, eps[1] = 0xD0, eps[2] = 0xD3, eps[3] = 0xC6;
    eps[20] = 44, eps[21] = 1; // TIFF start 300
    eps[24] = uint8_t(tiff.size()), eps[25] = uint8_t(tiff.size() >> 8);
    eps.insert(eps.end(), tiff.begin(), tiff.end());
    expectDecoded(p, eps, "pic.eps");
}

// The secured file of a TIFF file, made as the image-security writer makes it.
Bytes secure(const Bytes& tiff) {
    const uint8_t key[5] = {0x5A, 0x13, 0xC7, 0x88, 0x21};
    return secured_test::securedTiff(tiff, key);
}

TEST_F(TiffDecoding, SecuredTiffDecodesAsThePlainFile) {
    for (uint16_t compression : {uint16_t(1), uint16_t(5)}) {
        SCOPED_TRACE(compression);
        const Picture p = pictureOf(kKinds[8], 70, 40, 8); // 8400 bytes: three blocks
        expectDecoded(p, secure(p.file(compression, 7).build()), "pic.sec");
        startMachine(pc::MachineOptions{});
    }
}

TEST_F(TiffDecoding, LzwWidthGrowsAfterCode510AndLongStringsComeOutWhole) {
    // A picture of one value compresses to ever longer strings; 6000 bytes need codes well
    // past 510 and 1022, and strings of up to 100 bytes.
    Picture p = makePicture(6000, 2, 8, 1, 1, 1, false);
    for (Bytes& row : p.rows)
        std::fill(row.begin(), row.end(), uint8_t(0x5C));
    // And random rows, for codes past 2046 and a table reset.
    Picture q = makePicture(3000, 4, 8, 1, 1, 77, false);
    for (const Picture* picture : {&p, &q}) {
        expectDecoded(*picture, picture->file(5, 1000).build());
        startMachine(pc::MachineOptions{});
    }
}

TEST_F(TiffDecoding, LzwStripNotStartingWithClearCodeIsRefused) {
    const Picture p = pictureOf(kKinds[5], 8, 2, 3);
    TiffFile f = p.file(5, 2);
    f.strips[0][0] = 0x41; // the first 9 bits now read 130: a plain code
    EXPECT_EQ(rejection(f.build()), "File access error aborting.");
}

// LZW codes of 9 bits that spell out `data` byte by byte, a ClearCode first and again
// every 250 codes (so the width stays 9), padded with ClearCodes to a whole number of
// bytes, with EndOfInformation last when `ended`.
Bytes literalLzw(const Bytes& data, bool ended) {
    std::vector<uint32_t> codes = {256};
    for (uint8_t byte : data) {
        if (codes.size() % 250 == 0)
            codes.push_back(256);
        codes.push_back(byte);
    }
    while ((codes.size() + (ended ? 1 : 0)) % 8 != 0)
        codes.push_back(256);
    if (ended)
        codes.push_back(257);
    Bytes out;
    uint32_t buffer = 0;
    int bits = 0;
    for (uint32_t code : codes) {
        buffer = (buffer << 9) | code;
        bits += 9;
        while (bits >= 8) {
            out.push_back(uint8_t(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    return out;
}

// Strips are decoded several at once, and their rows must come out as one strip after
// another would give them: a strip without EndOfInformation runs on into the next strip's
// codes (here in the middle of a row), and an empty strip gives nothing.
TEST_F(TiffDecoding, LzwStripsRunOnAsTheyWouldInTurn) {
    const Picture p = pictureOf(kKinds[5], 20, 40, 17);
    Bytes all;
    for (const Bytes& row : p.rows)
        all.insert(all.end(), row.begin(), row.end());
    auto part = [&](size_t from, size_t to) {
        return Bytes(all.begin() + long(from), all.begin() + long(to));
    };
    struct Case {
        const char* name;
        std::vector<Bytes> strips;
    };
    const Case cases[] = {
        {"a strip without its end",
         {literalLzw(part(0, 80), true), literalLzw(part(80, 250), false),
          literalLzw(part(250, 400), true), literalLzw(part(400, 800), true)}},
        {"an empty strip",
         {literalLzw(part(0, 80), true), Bytes{}, literalLzw(part(80, 400), true),
          literalLzw(part(400, 800), true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffFile f = p.file(5, 10);
        f.strips = c.strips;
        expectDecoded(p, f.build());
        startMachine(pc::MachineOptions{});
    }
}

TEST_F(TiffDecoding, PackBitsNoOperationAndLongestRepeat) {
    Picture p = makePicture(130, 1, 8, 1, 1, 1, false);
    Bytes strip = {0x80, 0x81, 0x42, 0x80, 0x01, 0x07, 0x09};
    // -128 (skipped), -127 repeats 0x42 128 times, -128, then a literal of two bytes.
    std::fill(p.rows[0].begin(), p.rows[0].begin() + 128, 0x42);
    p.rows[0][128] = 7, p.rows[0][129] = 9;
    TiffFile f = p.file(32773, 1);
    f.strips[0] = strip;
    expectDecoded(p, f.build());
}

TEST_F(TiffDecoding, PackBitsRunsStopAtTheRowEnd) {
    Picture p = makePicture(4, 2, 8, 1, 1, 1, false);
    p.rows[0] = {1, 1, 1, 1};
    p.rows[1] = {2, 3, 4, 5};
    TiffFile f = p.file(32773, 2);
    // A repeat of 6 for a row of 4 (two dropped), then a literal of 5 (one dropped).
    f.strips[0] = {0xFB, 0x01, 0x04, 0x02, 0x03, 0x04, 0x05, 0x63};
    expectDecoded(p, f.build());
}

TEST_F(TiffDecoding, EscapeBetweenRowsStopsDecoding) {
    const Picture p = pictureOf(kKinds[5], 10, 50, 6);
    writeHostFile("pic.tif", p.file(1, 50).build());
    viewer::startViewer();
    viewer::parseOptionLine(" pic.tif / /R 31 ", viewer::settings);
    setScreenMode(31);
    queueKey(0x01, 27);
    ASSERT_EQ(pc::dos::open("pic.tif", 0, viewer::pictureHandle), 0);
    ASSERT_EQ(runToEnd([] { viewer::tiffFormat.decodePicture(viewer::FileKind::Plain); }),
              viewer_test::kReturned);
    EXPECT_TRUE(viewer::decodingAborted());
    EXPECT_EQ(viewer::decodedRowCount(), 1u); // the key was waiting after the first row
    EXPECT_EQ(shown(3, 0), expected(p, 3, 0));
    EXPECT_EQ(shown(3, 1), (Rgb{0, 0, 0}));
}

// FillOrder 2: the strip bytes are stored with their bits in reverse order, whatever the
// compression; reversed back they are the picture.
TEST_F(TiffDecoding, ReversedFillOrderIsReadBitReversed) {
    uint32_t seed = 40;
    for (const Kind& k : {kKinds[0], kKinds[2], kKinds[8]}) {
        for (uint16_t compression : {uint16_t(1), uint16_t(32773), uint16_t(5)}) {
            SCOPED_TRACE(testing::Message() << k.name << ", compression " << compression);
            const Picture p = pictureOf(k, 29, 9, seed++);
            TiffFile f = p.file(compression, 4);
            for (Bytes& strip : f.strips)
                for (uint8_t& byte : strip) {
                    uint8_t reversed = 0;
                    for (int bit = 0; bit < 8; ++bit)
                        reversed = uint8_t(reversed | (((byte >> bit) & 1) << (7 - bit)));
                    byte = reversed;
                }
            f.entries.push_back(shorts(266, {2}));
            expectDecoded(p, f.build());
            startMachine(pc::MachineOptions{});
        }
    }
}

// libtiff's own writer: the same pictures recompressed by tiffcp.
bool haveTiffcp() {
    return std::system("command -v tiffcp >/dev/null 2>&1") == 0;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(TiffDecoding, PicturesWrittenByLibtiff) {
    if (!haveTiffcp())
        GTEST_SKIP() << "tiffcp is not installed";
    uint32_t seed = 500;
    for (const Kind& k : kKinds) {
        for (const char* compression : {"none", "packbits", "lzw"}) {
            for (const char* rows : {"1", "5", "64"}) {
                SCOPED_TRACE(testing::Message()
                             << k.name << ", " << compression << ", " << rows << " rows a strip");
                const Picture p = pictureOf(k, 45, 13, seed++);
                writeHostFile("src.tif", p.file(1, 13).build());
                const std::string command = std::string("tiffcp -c ") + compression + " -r " +
                                            rows + " " + (folder / "src.tif").string() + " " +
                                            (folder / "pic.tif").string();
                ASSERT_EQ(std::system(command.c_str()), 0) << command;
                expectDecoded(p, readFile(folder / "pic.tif"));
                startMachine(pc::MachineOptions{});
            }
        }
    }
}

} // namespace
