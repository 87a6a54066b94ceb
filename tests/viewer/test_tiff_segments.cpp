// The pictures decoded strip by strip or tile by tile, checked pixel by pixel in the 24-bit
// direct mode 31 against the samples the file was made from: horizontal differencing,
// Deflate, 16-bit samples in both byte orders, separate planes, tiles past the picture's
// edge, extra samples, CMYK and YCbCr, bands too large for memory, and segments that end
// early.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/viewer/secured_writer.h"
#include "tests/viewer/tiff_machine.h"
#include "viewer/picture_rows.h"

namespace {

using namespace tiff_test;

// A picture of 8 or 16-bit samples: width x height pixels of `samples` values, interleaved.
struct Samples {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 8;
    std::vector<uint16_t> values;
    uint16_t at(uint32_t x, uint32_t y, uint32_t s) const {
        return values[(size_t(y) * width + x) * samples + s];
    }
};

Samples makeSamples(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
                    uint32_t seed) {
    Samples p{width, height, samples, bits, {}};
    uint32_t state = seed * 2654435761u + 1;
    const uint32_t top = bits == 16 ? 0xFFFF : 0xFF;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t s = 0; s < samples; ++s) {
                state = state * 1103515245u + 12345u;
                // Runs of one value along some rows, for the compressions to find.
                const uint32_t value = (y % 3 == 0 && x % 9 < 5) ? (y * 977 + s * 31) : state >> 8;
                p.values.push_back(uint16_t(value & top));
            }
    return p;
}

// How the file lays the samples out.
struct Layout {
    uint16_t compression = 1; // 1, 5, 8, 32946 or 32773
    bool predictor = false;
    bool separate = false;
    uint32_t tileWidth = 0, tileLength = 0; // 0: strips
    uint32_t rowsPerStrip = 1000;
    bool motorola = false;
};

Bytes deflate(const Bytes& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

Bytes compressed(const Bytes& raw, uint16_t compression) {
    switch (compression) {
    case 5:
        return lzw(raw);
    case 8:
    case 32946:
        return deflate(raw);
    case 32773:
        return packBits(raw);
    default:
        return raw;
    }
}

// The file of `p` with photometric interpretation `photometric` laid out as `l`; `extra`
// entries are added as they are.
TiffFile fileOf(const Samples& p, uint16_t photometric, const Layout& l,
                const std::vector<Entry>& extra = {}) {
    TiffFile f;
    f.motorola = l.motorola;
    f.tiles = l.tileWidth != 0;
    f.entries.push_back(longs(256, {p.width}));
    f.entries.push_back(longs(257, {p.height}));
    f.entries.push_back(shorts(258, std::vector<uint32_t>(p.samples, p.bits)));
    f.entries.push_back(shorts(259, {l.compression}));
    f.entries.push_back(shorts(262, {photometric}));
    f.entries.push_back(shorts(277, {p.samples}));
    if (f.tiles) {
        f.entries.push_back(longs(322, {l.tileWidth}));
        f.entries.push_back(longs(323, {l.tileLength}));
    } else {
        f.entries.push_back(longs(278, {l.rowsPerStrip}));
    }
    if (l.separate)
        f.entries.push_back(shorts(284, {2}));
    if (l.predictor)
        f.entries.push_back(shorts(317, {2}));
    for (const Entry& e : extra)
        f.entries.push_back(e);

    const uint32_t segmentWidth = f.tiles ? l.tileWidth : p.width;
    const uint32_t segmentLength = f.tiles ? l.tileLength : l.rowsPerStrip;
    const uint32_t planes = l.separate ? p.samples : 1;
    const uint32_t perPixel = l.separate ? 1 : p.samples;
    for (uint32_t plane = 0; plane < planes; ++plane)
        for (uint32_t top = 0; top < p.height; top += segmentLength)
            for (uint32_t left = 0; left < p.width; left += segmentWidth) {
                const uint32_t rows =
                    f.tiles ? segmentLength : std::min(segmentLength, p.height - top);
                Bytes raw;
                for (uint32_t r = 0; r < rows; ++r) {
                    std::vector<uint16_t> row;
                    for (uint32_t x = left; x < left + segmentWidth; ++x)
                        for (uint32_t s = 0; s < perPixel; ++s) {
                            const bool inside = x < p.width && top + r < p.height;
                            row.push_back(inside ? p.at(x, top + r, l.separate ? plane : s) : 0);
                        }
                    if (l.predictor)
                        for (size_t i = row.size(); i-- > perPixel;)
                            row[i] = uint16_t(row[i] - row[i - perPixel]);
                    for (uint16_t v : row) {
                        if (p.bits == 8)
                            raw.push_back(uint8_t(v));
                        else if (l.motorola)
                            raw.push_back(uint8_t(v >> 8)), raw.push_back(uint8_t(v));
                        else
                            raw.push_back(uint8_t(v)), raw.push_back(uint8_t(v >> 8));
                    }
                }
                f.strips.push_back(compressed(raw, l.compression));
            }
    return f;
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
}

uint8_t eightBits(const Samples& p, uint16_t v) {
    return p.bits == 16 ? uint8_t((uint32_t(v) * 255 + 32767) / 65535) : uint8_t(v);
}

// The pixel as the TIFF definition makes it: grey (with extra samples passed over), RGB,
// or CMYK with each colour (255 - ink) x (255 - black) / 255.
Rgb expected(const Samples& p, uint16_t photometric, uint32_t x, uint32_t y) {
    auto s = [&](uint32_t i) { return eightBits(p, p.at(x, y, i)); };
    if (photometric == 1)
        return {s(0), s(0), s(0)};
    if (photometric == 5) {
        const uint32_t white = 255u - s(3);
        return {uint8_t((255u - s(0)) * white / 255), uint8_t((255u - s(1)) * white / 255),
                uint8_t((255u - s(2)) * white / 255)};
    }
    return {s(0), s(1), s(2)};
}

class TiffSegments : public TiffMachine {
  protected:
    static Rgb shown(uint32_t x, uint32_t y) {
        const uint8_t* pixel = linear(y * 3840 + 3 * x);
        return {pixel[2], pixel[1], pixel[0]};
    }

    void expectDecoded(const Samples& p, uint16_t photometric, const Bytes& file,
                       const std::string& name = "pic.tif") {
        ASSERT_EQ(view(name, file, "R 31 "), viewer_test::kReturned) << screenRow(0);
        EXPECT_EQ(viewer::decodedRowCount(), p.height);
        int mismatches = 0;
        for (uint32_t y = 0; y < std::min<uint32_t>(p.height, 1024); ++y)
            for (uint32_t x = 0; x < std::min<uint32_t>(p.width, 1280); ++x)
                if (shown(x, y) != expected(p, photometric, x, y) && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << shown(x, y)
                                  << ", the picture has " << expected(p, photometric, x, y);
        EXPECT_EQ(mismatches, 0);
    }
};

TEST_F(TiffSegments, EveryLayoutOfEveryCompression) {
    const struct {
        const char* name;
        uint16_t samples, bits, photometric;
        Layout layout;
    } cases[] = {
        {"grey, LZW with differencing", 1, 8, 1, {5, true, false, 0, 0, 4, false}},
        {"grey, Deflate with differencing", 1, 8, 1, {8, true, false, 0, 0, 5, false}},
        {"grey, Deflate as 32946", 1, 8, 1, {32946, false, false, 0, 0, 3, false}},
        {"RGB, LZW with differencing", 3, 8, 2, {5, true, false, 0, 0, 2, false}},
        {"RGB, Deflate, Motorola", 3, 8, 2, {8, false, false, 0, 0, 7, true}},
        {"16-bit grey, uncompressed", 1, 16, 1, {1, false, false, 0, 0, 3, false}},
        {"16-bit grey, Motorola", 1, 16, 1, {32773, false, false, 0, 0, 3, true}},
        {"16-bit RGB, Deflate with differencing, Motorola",
         3,
         16,
         2,
         {8, true, false, 0, 0, 4, true}},
        {"16-bit RGB, LZW with differencing", 3, 16, 2, {5, true, false, 0, 0, 1000, false}},
        {"grey and alpha, LZW with differencing", 2, 8, 1, {5, true, false, 0, 0, 3, false}},
        {"16-bit grey and alpha", 2, 16, 1, {1, false, false, 0, 0, 6, false}},
        {"RGBA, PackBits", 4, 8, 2, {32773, false, false, 0, 0, 5, false}},
        {"RGB planes, uncompressed", 3, 8, 2, {1, false, true, 0, 0, 4, false}},
        {"RGB planes, PackBits", 3, 8, 2, {32773, false, true, 0, 0, 1000, false}},
        {"RGBA planes, Deflate with differencing", 4, 8, 2, {8, true, true, 0, 0, 3, false}},
        {"16-bit RGB planes, LZW with differencing, Motorola",
         3,
         16,
         2,
         {5, true, true, 0, 0, 5, true}},
        {"RGB tiles, uncompressed", 3, 8, 2, {1, false, false, 16, 16, 0, false}},
        {"RGB tiles, LZW with differencing", 3, 8, 2, {5, true, false, 32, 16, 0, false}},
        {"grey tiles, Deflate", 1, 8, 1, {8, false, false, 16, 32, 0, false}},
        {"grey tiles, PackBits", 1, 8, 1, {32773, false, false, 48, 16, 0, false}},
        {"RGB tiles in planes, Deflate with differencing",
         3,
         8,
         2,
         {8, true, true, 16, 16, 0, false}},
        {"16-bit RGBA tiles, Motorola", 4, 16, 2, {1, false, false, 16, 16, 0, true}},
        {"CMYK, uncompressed", 4, 8, 5, {1, false, false, 0, 0, 4, false}},
        {"CMYK and alpha, LZW with differencing", 5, 8, 5, {5, true, false, 0, 0, 4, false}},
        {"CMYK planes in tiles, Deflate", 4, 8, 5, {8, false, true, 16, 16, 0, false}},
        {"16-bit CMYK, Motorola", 4, 16, 5, {1, false, false, 0, 0, 3, true}},
    };
    uint32_t seed = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 37 x 21: tiles reach past the right and the bottom edge.
        const Samples p = makeSamples(37, 21, c.samples, c.bits, seed++);
        expectDecoded(p, c.photometric, fileOf(p, c.photometric, c.layout).build());
        startMachine(pc::MachineOptions{});
    }
}

// Without StripByteCounts each segment is read from its offset on until its codec ends
// it (the codecs then run in turn, not ahead on helper threads).
TEST_F(TiffSegments, SegmentsWithoutByteCounts) {
    uint32_t seed = 70;
    for (const Layout& layout :
         {Layout{5, true, false, 0, 0, 4, false}, Layout{8, true, false, 0, 0, 3, true},
          Layout{8, false, true, 16, 16, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "compression " << layout.compression);
        const Samples p = makeSamples(37, 21, 3, 8, seed++);
        TiffFile f = fileOf(p, 2, layout);
        f.byteCounts = false;
        expectDecoded(p, 2, f.build());
        startMachine(pc::MachineOptions{});
    }
}

// 16-bit samples become 8 bits as (v x 255 + 32767) / 65535: the halves round apart at
// 128/129 and 32767/32768.
TEST_F(TiffSegments, SixteenBitSamplesRoundToEightBits) {
    const struct {
        uint16_t value;
        uint8_t shown;
    } cases[] = {{0, 0},       {128, 0},     {129, 1},     {257, 1},    {32767, 127},
                 {32768, 128}, {65406, 254}, {65407, 255}, {65535, 255}};
    Samples p{uint32_t(std::size(cases)), 1, 1, 16, {}};
    for (const auto& c : cases)
        p.values.push_back(c.value);
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        Layout l;
        l.motorola = motorola;
        ASSERT_EQ(view("pic.tif", fileOf(p, 1, l).build(), "R 31 "), viewer_test::kReturned);
        for (uint32_t x = 0; x < p.width; ++x)
            EXPECT_EQ(shown(x, 0), (Rgb{cases[x].shown, cases[x].shown, cases[x].shown}))
                << cases[x].value;
        startMachine(pc::MachineOptions{});
    }
}

TEST_F(TiffSegments, CmykInksBecomeColours) {
    const struct {
        uint8_t c, m, y, k;
        Rgb shown;
    } cases[] = {
        {0, 0, 0, 0, {255, 255, 255}},   {255, 0, 0, 0, {0, 255, 255}},
        {0, 255, 0, 0, {255, 0, 255}},   {0, 0, 255, 0, {255, 255, 0}},
        {0, 0, 0, 255, {0, 0, 0}},       {100, 50, 0, 50, {124, 164, 205}},
        {255, 255, 255, 255, {0, 0, 0}}, {1, 1, 1, 1, {253, 253, 253}},
    };
    Samples p{uint32_t(std::size(cases)), 1, 4, 8, {}};
    for (const auto& c : cases)
        p.values.insert(p.values.end(), {c.c, c.m, c.y, c.k});
    ASSERT_EQ(view("pic.tif", fileOf(p, 5, Layout{}, {shorts(332, {1})}).build(), "R 31 "),
              viewer_test::kReturned);
    for (uint32_t x = 0; x < p.width; ++x)
        EXPECT_EQ(shown(x, 0), cases[x].shown) << x;
}

// Bands of tiles and planes too large to stay in memory keep one row there and the rest in
// the backing store; the rows come out the same.
TEST_F(TiffSegments, BandsLargerThanMemoryGoThroughTheBackingStore) {
    const struct {
        const char* name;
        uint32_t width, height;
        Layout layout;
    } cases[] = {
        {"a row of tiles", 1300, 40, {5, true, false, 400, 48, 0, false}},
        {"three planes of a strip", 1100, 45, {8, false, true, 0, 0, 45, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Samples p = makeSamples(c.width, c.height, 3, 8, 11);
        expectDecoded(p, 2, fileOf(p, 2, c.layout).build());
        startMachine(pc::MachineOptions{});
    }
}

// A tile whose data ends early: its band is shown with what came (the rest of the tile
// black, the band's other tiles whole) and decoding ends there; the picture counts as
// incomplete.
TEST_F(TiffSegments, ATileThatEndsEarlyEndsDecodingAfterItsBand) {
    const Samples p = makeSamples(40, 40, 3, 8, 5);
    TiffFile f = fileOf(p, 2, {1, false, false, 16, 16, 0, false});
    // Tiles 3 across and 3 down; the second tile of the second band keeps 5 rows and 6
    // pixels of the next.
    f.strips[4].resize(16 * 3 * 5 + 18);
    ASSERT_EQ(view("pic.tif", f.build(), "R 31 "), viewer_test::kReturned);
    EXPECT_EQ(viewer::decodedRowCount(), 32u);
    EXPECT_FALSE(viewer::pictureComplete());
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            const bool lost = x >= 16 && x < 32 && y >= 16 && (y > 21 || (y == 21 && x >= 22));
            ASSERT_EQ(shown(x, y), (lost ? Rgb{0, 0, 0} : expected(p, 2, x, y))) << x << ", " << y;
        }
    EXPECT_EQ(shown(0, 32), (Rgb{0, 0, 0}));
}

// Esc is read between the tiles of a band too: decoding stops before the band's rows go
// out, and the screen keeps what was shown before (here nothing).
TEST_F(TiffSegments, EscapeBetweenTilesStopsDecoding) {
    const Samples p = makeSamples(40, 30, 3, 8, 9);
    writeHostFile("pic.tif", fileOf(p, 2, {8, false, false, 16, 16, 0, false}).build());
    viewer::startViewer();
    viewer::parseOptionLine(" pic.tif / /R 31 ", viewer::settings);
    setScreenMode(31);
    queueKey(0x01, 27);
    ASSERT_EQ(pc::dos::open("pic.tif", 0, viewer::pictureHandle), 0);
    ASSERT_EQ(runToEnd([] { viewer::tiffFormat.decodePicture(viewer::FileKind::Plain); }),
              viewer_test::kReturned);
    EXPECT_TRUE(viewer::decodingAborted());
    EXPECT_EQ(viewer::decodedRowCount(), 0u);
    EXPECT_EQ(shown(3, 0), (Rgb{0, 0, 0}));
}

TEST_F(TiffSegments, SecuredAndEpsFilesInMotorolaOrder) {
    const Samples p = makeSamples(70, 40, 3, 16, 8); // 16800 bytes: five cipher blocks
    const Bytes tiff = fileOf(p, 2, {8, true, false, 0, 0, 7, true}).build();
    expectDecoded(p, 2, tiff);
    startMachine(pc::MachineOptions{});
    const uint8_t key[5] = {0x5A, 0x13, 0xC7, 0x88, 0x21};
    expectDecoded(p, 2, secured_test::securedTiff(tiff, key), "pic.sec");
    startMachine(pc::MachineOptions{});

    Bytes eps(300, '%');
    std::fill(eps.begin(), eps.begin() + 28, 0);
    eps[0] = 0xC5, eps[1] = 0xD0, eps[2] = 0xD3, eps[3] = 0xC6;
    eps[20] = 44, eps[21] = 1; // TIFF start 300
    eps[24] = uint8_t(tiff.size()), eps[25] = uint8_t(tiff.size() >> 8);
    eps.insert(eps.end(), tiff.begin(), tiff.end());
    expectDecoded(p, 2, eps, "pic.eps");
}

// 16-bit palettes: each index goes through the colour map (red values, then green, then
// blue) to RGB, a map value v shown as (v x 255 + 32767) / 65535, or as it is when no value
// of the map has a high byte; in either byte order, with every layout, from a map shorter
// than 65,536 entries whose indices stay within it, and secured.
TEST_F(TiffSegments, SixteenBitPalettesShowTheirMapsColours) {
    const struct {
        const char* name;
        Layout layout;
        uint32_t entries;
        bool eightBitMap;
    } cases[] = {
        {"uncompressed, Intel", {1, false, false, 0, 0, 3, false}, 65536, false},
        {"uncompressed, Motorola", {1, false, false, 0, 0, 3, true}, 65536, false},
        {"LZW with differencing, Motorola", {5, true, false, 0, 0, 4, true}, 65536, false},
        {"Deflate tiles past the edge", {8, false, false, 16, 16, 0, false}, 65536, false},
        {"PackBits, a map of 1,000 entries", {32773, false, false, 0, 0, 5, false}, 1000, false},
        {"8-bit levels, Motorola", {1, false, false, 0, 0, 21, true}, 65536, true},
    };
    uint32_t seed = 90;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Samples p = makeSamples(37, 21, 1, 16, seed++);
        for (uint16_t& index : p.values)
            index = uint16_t(index % c.entries);
        std::vector<uint32_t> map;
        uint32_t state = seed;
        for (uint32_t i = 0; i < 3 * c.entries; ++i) {
            state = state * 1103515245u + 12345u;
            map.push_back(c.eightBitMap ? (state >> 16) & 0xFF : (state >> 16) & 0xFFFF);
        }
        auto level = [&](uint32_t v) {
            return uint8_t(c.eightBitMap ? v : (v * 255 + 32767) / 65535);
        };
        const Bytes tiff = fileOf(p, 3, c.layout, {shorts(320, map)}).build();
        for (const bool secured : {false, true}) {
            SCOPED_TRACE(secured ? "secured" : "plain");
            const uint8_t key[5] = {0x5A, 0x13, 0xC7, 0x88, 0x21};
            ASSERT_EQ(view(secured ? "pic.sec" : "pic.tif",
                           secured ? secured_test::securedTiff(tiff, key) : tiff, "R 31 "),
                      viewer_test::kReturned)
                << screenRow(0);
            EXPECT_EQ(viewer::decodedRowCount(), p.height);
            int mismatches = 0;
            for (uint32_t y = 0; y < p.height; ++y)
                for (uint32_t x = 0; x < p.width; ++x) {
                    const uint32_t index = p.at(x, y, 0);
                    const Rgb want{level(map[index]), level(map[c.entries + index]),
                                   level(map[2 * c.entries + index])};
                    if (shown(x, y) != want && ++mismatches <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << shown(x, y)
                                      << ", index " << index << " maps to " << want;
                }
            EXPECT_EQ(mismatches, 0);
            EXPECT_EQ(shown(p.width, 0), (Rgb{0, 0, 0}));
            startMachine(pc::MachineOptions{});
        }
    }
}

// An index of a 16-bit palette beyond the entries of a shorter map is a corrupt file; the
// pixels of a tile past the picture's edge are not looked up.
TEST_F(TiffSegments, SixteenBitPaletteIndicesBeyondTheMapAreRefused) {
    for (const bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        Samples p = makeSamples(20, 6, 1, 16, 3);
        for (uint16_t& index : p.values)
            index = uint16_t(index % 300);
        p.values[5 * 20 + 7] = 300;
        const std::vector<uint32_t> map(900, 0x8000);
        EXPECT_EQ(
            rejection(
                fileOf(p, 3, {1, false, false, 0, 0, 2, motorola}, {shorts(320, map)}).build()),
            "File has unexpected data type in Tag fields.");
        startMachine(pc::MachineOptions{});
        // The same index only in a tile's part past the edge shows the picture.
        p.values[5 * 20 + 7] = 0;
        TiffFile f = fileOf(p, 3, {1, false, false, 16, 16, 0, motorola}, {shorts(320, map)});
        const size_t pastEdge = (size_t(16) * 1 + 5) * 2; // tile 2, row 1, pixel 20
        f.strips[1][pastEdge] = motorola ? 0x7F : 0xFF;
        f.strips[1][pastEdge + 1] = motorola ? 0xFF : 0x7F;
        ASSERT_EQ(view("pic.tif", f.build(), "R 31 "), viewer_test::kReturned) << screenRow(0);
        EXPECT_EQ(viewer::decodedRowCount(), p.height);
        EXPECT_EQ(shown(0, 0), (Rgb{128, 128, 128}));
        startMachine(pc::MachineOptions{});
    }
}

// The directory in Motorola order: SHORT values in the entry (two strip offsets in one
// field), arrays in the file, and the colour map.
TEST_F(TiffSegments, MotorolaDirectoriesReadTheirValuesInTheirOrder) {
    Picture q = makePicture(21, 6, 8, 1, 3, 9);
    q.colourMap.resize(768);
    for (size_t i = 0; i < 768; ++i)
        q.colourMap[i] = uint16_t((i * 97 + 5) & 0xFFFF);
    for (uint16_t type : {SHORT, LONG}) {
        SCOPED_TRACE(type == SHORT ? "SHORT" : "LONG");
        TiffFile f = q.file(1, 3);
        f.offsetType = type;
        f.motorola = true;
        ASSERT_EQ(view("pic.tif", f.build(), "R 31 "), viewer_test::kReturned) << screenRow(0);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 21; ++x) {
                const uint8_t v = q.value(x, y);
                auto c = [&](size_t plane) {
                    const uint16_t value = q.colourMap[plane * 256 + v];
                    return uint8_t((value >> 8) != 0 ? value >> 8 : value & 0xFF);
                };
                ASSERT_EQ(shown(x, y), (Rgb{c(0), c(1), c(2)})) << x << ", " << y;
            }
        startMachine(pc::MachineOptions{});
    }
}

// A file whose first directory is a 2 x 2 picture of another kind (`tag` = `value`: a
// reduced-resolution one, a mask), followed by `full`'s own directory; `next` replaces
// the offset of the directory after the first one when given.
Bytes withDirectoryBefore(const Bytes& full, uint16_t tag, uint16_t type, uint32_t value,
                          int64_t next = -1) {
    Bytes file = full;
    const uint32_t fullIfd = uint32_t(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24);
    if (file.size() & 1)
        file.push_back(0);
    const auto first = uint32_t(file.size());
    const uint32_t entries[][4] = {{tag, type, 1, value}, {256, 4, 1, 2}, {257, 4, 1, 2},
                                   {258, 3, 1, 8},        {262, 3, 1, 1}, {273, 4, 1, 8},
                                   {277, 3, 1, 1},        {279, 4, 1, 4}};
    put16(file, uint16_t(std::size(entries)));
    for (const auto& e : entries) {
        put16(file, e[0]);
        put16(file, e[1]);
        put32(file, e[2]);
        put32(file, e[3]);
    }
    put32(file, next < 0 ? fullIfd : uint32_t(next));
    file[4] = uint8_t(first), file[5] = uint8_t(first >> 8), file[6] = uint8_t(first >> 16),
    file[7] = uint8_t(first >> 24);
    return file;
}

TEST_F(TiffSegments, TheFirstFullPictureOfSeveralDirectoriesIsShown) {
    const Samples p = makeSamples(37, 21, 3, 8, 12);
    const Bytes full = fileOf(p, 2, {8, true, false, 0, 0, 5, false}).build();
    const struct {
        const char* name;
        uint16_t tag, type;
        uint32_t value;
    } passedOver[] = {
        {"NewSubfileType 1, a reduced picture", 254, 4, 1},
        {"NewSubfileType 5, a reduced page's mask", 254, 4, 5},
        {"NewSubfileType 4 as a SHORT, a mask", 254, 3, 4},
        {"SubfileType 2, a reduced picture", 255, 3, 2},
    };
    for (const auto& c : passedOver) {
        SCOPED_TRACE(c.name);
        expectDecoded(p, 2, withDirectoryBefore(full, c.tag, c.type, c.value));
        startMachine(pc::MachineOptions{});
    }
    // No full picture after the reduced one (the chain ends, runs past the file, or comes
    // back to itself): the reduced one is shown, as a file of one directory is.
    for (int64_t next : {int64_t(0), int64_t(0x7FFFFFF0), int64_t(-2)}) {
        SCOPED_TRACE(next);
        Bytes file = withDirectoryBefore(full, 254, 4, 1, next == -2 ? 0 : next);
        if (next == -2) { // the first directory's next offset names itself
            const uint32_t first = uint32_t(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24);
            const size_t at = file.size() - 4;
            file[at] = uint8_t(first), file[at + 1] = uint8_t(first >> 8),
            file[at + 2] = uint8_t(first >> 16), file[at + 3] = uint8_t(first >> 24);
        }
        ASSERT_EQ(view("pic.tif", file, "R 31 "), viewer_test::kReturned) << screenRow(0);
        EXPECT_EQ(viewer::decodedRowCount(), 2u);
        startMachine(pc::MachineOptions{});
    }
}

// YCbCr is compared with libtiff's own decode (tiff2rgba, read back as netpbm's PPM).
bool haveLibtiffTools() {
    return std::system("command -v tiff2rgba >/dev/null 2>&1 && "
                       "command -v tifftopnm >/dev/null 2>&1") == 0;
}

Bytes readHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The pixels of a binary PPM.
bool readPpm(const Bytes& file, uint32_t& width, uint32_t& height, Bytes& rgb) {
    size_t at = 0;
    auto number = [&]() {
        while (at < file.size() &&
               (file[at] == ' ' || file[at] == '\n' || file[at] == '\r' || file[at] == '\t'))
            ++at;
        uint32_t value = 0;
        while (at < file.size() && file[at] >= '0' && file[at] <= '9')
            value = value * 10 + uint32_t(file[at++] - '0');
        return value;
    };
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6')
        return false;
    at = 2;
    width = number();
    height = number();
    if (number() != 255)
        return false;
    ++at;
    if (file.size() < at + size_t(3) * width * height)
        return false;
    rgb.assign(file.begin() + long(at), file.begin() + long(at + size_t(3) * width * height));
    return true;
}

// Y, Cb, Cr data units of unitWidth x unitHeight luma samples and one Cb and Cr each.
TiffFile ycbcrFile(const Samples& p, uint16_t unitWidth, uint16_t unitHeight, uint32_t tile,
                   uint32_t rowsPerStrip, const std::vector<Entry>& extra) {
    TiffFile f;
    f.tiles = tile != 0;
    f.entries = {longs(256, {p.width}),
                 longs(257, {p.height}),
                 shorts(258, {8, 8, 8}),
                 shorts(259, {1}),
                 shorts(262, {6}),
                 shorts(277, {3}),
                 shorts(530, {unitWidth, unitHeight})};
    if (f.tiles)
        f.entries.insert(f.entries.end(), {longs(322, {tile}), longs(323, {tile})});
    else
        f.entries.push_back(longs(278, {rowsPerStrip}));
    f.entries.insert(f.entries.end(), extra.begin(), extra.end());
    const uint32_t segmentWidth = f.tiles ? tile : p.width;
    const uint32_t segmentLength = f.tiles ? tile : rowsPerStrip;
    auto sample = [&](uint32_t x, uint32_t y, uint32_t s) -> uint8_t {
        return x < p.width && y < p.height ? uint8_t(p.at(x, y, s)) : 0;
    };
    for (uint32_t top = 0; top < p.height; top += segmentLength)
        for (uint32_t left = 0; left < p.width; left += segmentWidth) {
            Bytes raw;
            const uint32_t rows = f.tiles ? segmentLength : std::min(segmentLength, p.height - top);
            for (uint32_t uy = top; uy < top + rows; uy += unitHeight)
                for (uint32_t ux = left; ux < left + segmentWidth; ux += unitWidth) {
                    for (uint32_t dy = 0; dy < unitHeight; ++dy)
                        for (uint32_t dx = 0; dx < unitWidth; ++dx)
                            raw.push_back(sample(ux + dx, uy + dy, 0));
                    raw.push_back(sample(ux, uy, 1));
                    raw.push_back(sample(ux, uy, 2));
                }
            f.strips.push_back(raw);
        }
    return f;
}

TEST_F(TiffSegments, YCbCrShowsAsLibtiffDecodesIt) {
    if (!haveLibtiffTools())
        GTEST_SKIP() << "libtiff's tools or netpbm are not installed";
    // ReferenceBlackWhite of studio video levels: Y from 16 to 235, Cb and Cr 128 +- 112.
    Entry studio{532, RATIONAL, 6, {}};
    for (uint32_t v : {16u, 235u, 128u, 240u, 128u, 240u})
        put32(studio.data, v), put32(studio.data, 1);
    const struct {
        const char* name;
        uint16_t across, down;
        uint32_t tile, rowsPerStrip;
        bool studioLevels;
    } cases[] = {
        {"1 x 1", 1, 1, 0, 5, false},
        {"2 x 1", 2, 1, 0, 3, false},
        {"2 x 2", 2, 2, 0, 4, false},
        {"2 x 2, one strip", 2, 2, 0, 1000, false},
        {"2 x 2 in tiles", 2, 2, 16, 0, false},
        {"2 x 1 in tiles", 2, 1, 16, 0, true},
        {"1 x 1, studio levels", 1, 1, 0, 7, true},
        {"2 x 2, studio levels", 2, 2, 0, 6, true},
    };
    uint32_t seed = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 37 x 23: units and tiles past the right and the bottom edge.
        const Samples p = makeSamples(37, 23, 3, 8, seed++);
        std::vector<Entry> extra;
        if (c.studioLevels)
            extra.push_back(studio);
        writeHostFile("ycc.tif",
                      ycbcrFile(p, c.across, c.down, c.tile, c.rowsPerStrip, extra).build());
        const std::string command = "cd '" + folder.string() +
                                    "' && tiff2rgba -c none -n ycc.tif rgb.tif && "
                                    "tifftopnm rgb.tif > rgb.ppm 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        uint32_t width = 0, height = 0;
        Bytes rgb;
        ASSERT_TRUE(readPpm(readHostFile(folder / "rgb.ppm"), width, height, rgb));
        ASSERT_EQ(width, p.width);
        ASSERT_EQ(height, p.height);
        ASSERT_EQ(view("ycc.tif", readHostFile(folder / "ycc.tif"), "R 31 "),
                  viewer_test::kReturned)
            << screenRow(0);
        int mismatches = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* want = &rgb[(size_t(y) * width + x) * 3];
                if (shown(x, y) != Rgb{want[0], want[1], want[2]} && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << shown(x, y)
                                  << ", libtiff " << Rgb{want[0], want[1], want[2]};
            }
        EXPECT_EQ(mismatches, 0);
        startMachine(pc::MachineOptions{});
    }
}

} // namespace
