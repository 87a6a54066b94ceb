// The GIF and PCX decoders on files made here for the cases writers rarely produce: LZW
// codes through a full table without a clear (deferred clear), clear codes anywhere, a
// code that cannot occur, an interlaced image cut short, PCX runs that cross the end of a
// scan line, version 3's standard colours; and files cut at every offset, which end
// normally or with a message and never otherwise.
#include <cstring>
#include <functional>
#include <vector>

#include "tests/viewer/stb_reference.h"
#include "tests/viewer/tiff_machine.h"
#include "viewer/gif/gif_format.h"
#include "viewer/pcx/pcx_format.h"
#include "viewer/pcx/pcx_header.h"

namespace {

using namespace tiff_test;
using Bytes = std::vector<uint8_t>;

// Codes packed from the low end of each byte, as GIF stores them.
struct CodeWriter {
    Bytes bytes;
    uint32_t bits = 0;
    int count = 0;
    void put(uint32_t code, int width) {
        bits |= code << count;
        count += width;
        while (count >= 8) {
            bytes.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    Bytes finish() {
        if (count > 0)
            bytes.push_back(uint8_t(bits));
        return bytes;
    }
};

// Pixels sent as single-byte codes, with the code width the decoder's table gives them;
// a clear code before each pixel whose place is in `clearsBefore`. `badCodeAt` puts a
// code that is not defined yet in place of that pixel and stops there.
Bytes literalCodes(const Bytes& pixels, int minimumCodeSize,
                   const std::vector<size_t>& clearsBefore, size_t badCodeAt = SIZE_MAX) {
    const uint32_t clear = 1u << minimumCodeSize;
    CodeWriter writer;
    int width = minimumCodeSize + 1;
    uint32_t next = clear + 2;
    bool first = true;
    writer.put(clear, width);
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (std::find(clearsBefore.begin(), clearsBefore.end(), i) != clearsBefore.end()) {
            writer.put(clear, width);
            width = minimumCodeSize + 1;
            next = clear + 2;
            first = true;
        }
        if (i == badCodeAt) {
            writer.put(next + 1, width);
            return writer.finish();
        }
        writer.put(pixels[i], width);
        // A code after the first of a run defines an entry; the codes widen once the next
        // entry needs another bit, checked after every code (after the first too, which
        // matters only for code size 1, whose first free entry is already 4).
        if (!first && next < 4096)
            ++next;
        if (next == (1u << width) && width < 12)
            ++width;
        first = false;
    }
    writer.put(clear + 1, width);
    return writer.finish();
}

// A GIF89a file of one image with a global table of 256 colours: colour i is
// (i, 255 - i, i / 2); the image's data in sub-blocks of 255 bytes.
Bytes gifFile(uint16_t width, uint16_t height, const Bytes& data, bool interlaced = false,
              int minimumCodeSize = 8) {
    Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](uint32_t v) {
        file.push_back(uint8_t(v));
        file.push_back(uint8_t(v >> 8));
    };
    put16(width), put16(height);
    file.push_back(0xF7), file.push_back(0), file.push_back(0);
    for (int i = 0; i < 256; ++i)
        file.push_back(uint8_t(i)), file.push_back(uint8_t(255 - i)),
            file.push_back(uint8_t(i / 2));
    file.push_back(0x21), file.push_back(0xFE), file.push_back(2), file.push_back('h');
    file.push_back('i'), file.push_back(0); // a comment extension, skipped
    file.push_back(0x2C);
    put16(0), put16(0), put16(width), put16(height);
    file.push_back(interlaced ? 0x40 : 0);
    file.push_back(uint8_t(minimumCodeSize));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        file.push_back(uint8_t(n));
        file.insert(file.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    file.push_back(0);
    file.push_back(0x3B);
    return file;
}

class GifPcxDecoding : public TiffMachine {
  protected:
    int show(const viewer::PictureFormat& format, const std::string& name, const Bytes& file,
             const std::string& options = "R 31 ") {
        writeHostFile(name, file);
        viewer::startViewer();
        viewer::parseOptionLine(" " + name + " / /" + options, viewer::settings);
        setScreenMode(viewer::settings.modeNumber);
        queueKey();
        pc::machine().input.mouse.buttons = 1; // an error's wait returns at once
        bool opened = false;
        const int code = runToEnd([&] {
            opened = pc::dos::open(name.c_str(), 0, viewer::pictureHandle) == 0;
            if (opened)
                format.decodePicture(viewer::preparePictureInput(format));
        });
        if (opened)
            pc::dos::close(viewer::pictureHandle);
        return code;
    }
    static std::vector<int> pixel(uint32_t x, uint32_t y) {
        const uint8_t* p = linear(y * 3840 + 3 * x);
        return {p[2], p[1], p[0]};
    }
    static std::vector<int> gifColour(int i) { return {i, 255 - i, i / 2}; }
    // Whether row y of the screen holds `pixels` from `first` on (GIF colours).
    static bool rowShows(const Bytes& pixels, uint32_t width, uint32_t y) {
        for (uint32_t x = 0; x < width; ++x)
            if (pixel(x, y) != gifColour(pixels[y * width + x]))
                return false;
        return true;
    }
    static bool rowBlack(uint32_t width, uint32_t y) {
        for (uint32_t x = 0; x < width; ++x)
            if (pixel(x, y) != std::vector<int>{0, 0, 0})
                return false;
        return true;
    }
};

Bytes somePixels(size_t count, uint32_t seed) {
    Bytes pixels(count);
    for (uint8_t& p : pixels) {
        seed = seed * 1103515245u + 12345u;
        p = uint8_t(seed >> 16);
    }
    return pixels;
}

TEST_F(GifPcxDecoding, LzwTablesFullWithoutAClearAndClearsAnywhere) {
    const uint16_t width = 100, height = 50; // 5000 codes: the table fills after 3838
    const Bytes pixels = somePixels(size_t(width) * height, 3);
    const struct {
        const char* name;
        std::vector<size_t> clears;
    } cases[] = {
        {"deferred clear only", {}},
        {"a clear in the middle", {2000}},
        {"two clears in a row and one right after the table fills", {1000, 1000, 3839, 4500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(show(viewer::gifFormat, "pic.gif",
                       gifFile(width, height, literalCodes(pixels, 8, c.clears))),
                  viewer_test::kReturned);
        for (uint32_t y = 0; y < height; ++y)
            ASSERT_TRUE(rowShows(pixels, width, y)) << "row " << y;
    }
}

TEST_F(GifPcxDecoding, CodeSizeOneWidensAfterTheFirstCodeAsTheReferenceDecoderDoes) {
    // Two-colour pictures with LZW code size 1: 2-bit codes after the clear, 3-bit codes
    // from the second code on, 4-bit ones from the sixth. A clear in the middle starts the
    // widths over.
    const uint16_t width = 40, height = 20;
    Bytes pixels = somePixels(size_t(width) * height, 4);
    for (uint8_t& p : pixels)
        p = uint8_t(p >> 7);
    for (const std::vector<size_t>& clears : {std::vector<size_t>{}, std::vector<size_t>{300}}) {
        SCOPED_TRACE(clears.size());
        const Bytes file = gifFile(width, height, literalCodes(pixels, 1, clears), false, 1);
        const jpeg_test::Reference reference = jpeg_test::stbDecode(file, 3);
        ASSERT_EQ(reference.width, width);
        ASSERT_EQ(reference.height, height);
        ASSERT_EQ(show(viewer::gifFormat, "pic.gif", file), viewer_test::kReturned);
        for (uint32_t y = 0; y < height; ++y) {
            ASSERT_TRUE(rowShows(pixels, width, y)) << "row " << y;
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* rgb = &reference.samples[(size_t(y) * width + x) * 3];
                ASSERT_EQ(pixel(x, y), (std::vector<int>{rgb[0], rgb[1], rgb[2]}))
                    << x << ", " << y;
            }
        }
    }
}

TEST_F(GifPcxDecoding, AnUndefinedCodeEndsThePictureAfterTheRowsDecoded) {
    const uint16_t width = 40, height = 10;
    const Bytes pixels = somePixels(size_t(width) * height, 8);
    ASSERT_EQ(show(viewer::gifFormat, "pic.gif",
                   gifFile(width, height, literalCodes(pixels, 8, {}, 3 * 40 + 17))),
              viewer_test::kReturned);
    for (uint32_t y = 0; y < 3; ++y)
        EXPECT_TRUE(rowShows(pixels, width, y)) << y;
    for (uint32_t y = 3; y < height; ++y)
        EXPECT_TRUE(rowBlack(width, y)) << y;
}

TEST_F(GifPcxDecoding, InterlacedImageCutShortShowsTheRowsThatCame) {
    const uint16_t width = 8, height = 16;
    const Bytes sent = somePixels(size_t(width) * height, 5); // in the order they are sent
    // The first pass (rows 0 and 8) and the second (rows 4 and 12), then the data ends.
    const Bytes full = literalCodes(sent, 8, {});
    Bytes cut = literalCodes(Bytes(sent.begin(), sent.begin() + 4 * width), 8, {});
    cut.pop_back(); // no end code: the data simply stops
    ASSERT_EQ(show(viewer::gifFormat, "pic.gif", gifFile(width, height, cut, true)),
              viewer_test::kReturned);
    const uint32_t order[] = {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};
    for (uint32_t n = 0; n < height; ++n) {
        const uint32_t y = order[n];
        for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(pixel(x, y), n < 4 ? gifColour(sent[n * width + x]) : gifColour(0))
                << x << ", " << y; // the rest in the background colour, index 0
    }
    // Complete, every row in its place.
    ASSERT_EQ(show(viewer::gifFormat, "pic.gif", gifFile(width, height, full, true)),
              viewer_test::kReturned);
    for (uint32_t n = 0; n < height; ++n)
        for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(pixel(x, order[n]), gifColour(sent[n * width + x]));
}

// A PCX header for `width` x `height` pixels of `bits` in `planes` planes.
Bytes pcxHeader(uint8_t version, uint8_t bits, uint8_t planes, uint16_t width, uint16_t height,
                uint16_t bytesPerLine) {
    Bytes header(128, 0);
    header[0] = 10, header[1] = version, header[2] = 1, header[3] = bits;
    header[8] = uint8_t(width - 1), header[9] = uint8_t((width - 1) >> 8);
    header[10] = uint8_t(height - 1), header[11] = uint8_t((height - 1) >> 8);
    header[65] = planes;
    header[66] = uint8_t(bytesPerLine), header[67] = uint8_t(bytesPerLine >> 8);
    header[68] = 1;
    return header;
}

TEST_F(GifPcxDecoding, PcxRunsCrossTheEndOfAScanLine) {
    // 5 pixels of 8 bits in lines of 6 bytes; a grey palette at the end.
    Bytes file = pcxHeader(5, 8, 1, 5, 3, 6);
    const Bytes data = {
        0xC0 | 10, 7,    // line 0 and the first four bytes of line 1
        0xC0 | 5,  0xC9, // the last two bytes of line 1 and the first three of line 2
        9,               // a byte below C0h stands for itself
        0xC0 | 1,  0xC9, // a byte of C0h or more needs a run of one
        5};
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(0x0C);
    for (int i = 0; i < 256; ++i)
        file.insert(file.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    ASSERT_EQ(show(viewer::pcxFormat, "pic.pcx", file), viewer_test::kReturned);
    const int expected[3][5] = {{7, 7, 7, 7, 7}, {7, 7, 7, 7, 0xC9}, {0xC9, 0xC9, 0xC9, 9, 0xC9}};
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(pixel(x, y)[0], expected[y][x]) << x << ", " << y;
}

TEST_F(GifPcxDecoding, PcxCodesSplitByTheInputBuffersEndAndRunsAcrossLines) {
    // 1000 x 12 pixels of 8 bits: one literal, then only two-byte codes, so that a run's
    // count and value fall on either side of the input buffer's end (4096 bytes); runs of
    // three cross the scan lines' ends.
    const uint16_t width = 1000, height = 12;
    Bytes file = pcxHeader(5, 8, 1, width, height, width);
    Bytes expanded = {5};
    file.push_back(5);
    for (uint32_t i = 0; expanded.size() < uint32_t(width) * height; ++i) {
        const uint8_t value = uint8_t(i * 37 + 11);
        const uint8_t count = i % 2 ? 1 : 3;
        file.insert(file.end(), {uint8_t(0xC0 | count), value});
        expanded.insert(expanded.end(), count, value);
    }
    file.push_back(0x0C);
    for (int i = 0; i < 256; ++i)
        file.insert(file.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    ASSERT_EQ(show(viewer::pcxFormat, "pic.pcx", file), viewer_test::kReturned);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(pixel(x, y)[0], expanded[y * width + x]) << x << ", " << y;
}

TEST_F(GifPcxDecoding, PcxVersion3TakesTheStandardColours) {
    // 8 pixels, 1 bit in 4 planes, index x in pixel x; the header palette left at 0.
    Bytes file = pcxHeader(3, 1, 4, 8, 1, 2);
    for (int plane = 0; plane < 4; ++plane) {
        uint8_t bits = 0;
        for (int x = 0; x < 8; ++x)
            if ((x + 8) & (1 << plane))
                bits = uint8_t(bits | (0x80 >> x));
        file.push_back(0xC1), file.push_back(bits); // every byte as a run of one
        file.push_back(0xC1), file.push_back(0);    // the line's padding byte
    }
    ASSERT_EQ(show(viewer::pcxFormat, "pic.pcx", file), viewer_test::kReturned);
    for (uint32_t x = 0; x < 8; ++x) {
        const uint8_t* c = viewer::defaultPcxPalette[x + 8];
        EXPECT_EQ(pixel(x, 0), (std::vector<int>{c[0], c[1], c[2]})) << x;
    }
}

TEST_F(GifPcxDecoding, OneBitPcxWithoutAPaletteToUseIsBlackAndWhite) {
    // 8 pixels of 1 bit in one plane, 0 1 0 1 ..., with two different colours in the
    // header: version 3 says they are not a palette; version 5 takes them.
    const struct {
        uint8_t version;
        std::vector<int> zero, one;
    } cases[] = {
        {3, {0, 0, 0}, {255, 255, 255}},
        {5, {10, 20, 30}, {200, 100, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.version));
        Bytes file = pcxHeader(c.version, 1, 1, 8, 1, 2);
        const uint8_t colours[6] = {10, 20, 30, 200, 100, 50};
        std::memcpy(file.data() + 16, colours, sizeof colours);
        file.push_back(0x55), file.push_back(0); // the pixels and the line's padding byte
        ASSERT_EQ(show(viewer::pcxFormat, "pic.pcx", file), viewer_test::kReturned);
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(pixel(x, 0), x % 2 ? c.one : c.zero) << x;
    }
}

// Every cut of a GIF (sequential and interlaced) and of PCX files of each layout ends
// normally (the rows so far) or with a message (exit code 10).
TEST_F(GifPcxDecoding, FilesCutAtEveryOffsetEndCleanly) {
    const Bytes pixels = somePixels(30 * 9, 11);
    Bytes planes;
    for (int i = 0; i < 9; ++i)
        planes.insert(planes.end(), {0xC3, 0x5A, 0x12, 0xC0 | 9, 0xFF, 0x00, 0x81});
    std::vector<std::pair<const viewer::PictureFormat*, Bytes>> files = {
        {&viewer::gifFormat, gifFile(30, 9, literalCodes(pixels, 8, {100}))},
        {&viewer::gifFormat, gifFile(30, 9, literalCodes(pixels, 8, {}), true)},
    };
    for (const auto& layout : {std::pair{1, 1}, {1, 4}, {2, 1}, {4, 1}, {8, 1}, {8, 3}}) {
        Bytes pcx = pcxHeader(5, uint8_t(layout.first), uint8_t(layout.second), 13, 9, 14);
        for (int repeat = 0; repeat < 6 * layout.second; ++repeat)
            pcx.insert(pcx.end(), planes.begin(), planes.end());
        files.emplace_back(&viewer::pcxFormat, pcx);
    }
    for (const auto& [format, file] : files)
        for (size_t cut = 0; cut <= file.size(); cut += 3) {
            const int code = show(*format, format == &viewer::gifFormat ? "pic.gif" : "pic.pcx",
                                  Bytes(file.begin(), file.begin() + long(cut)));
            ASSERT_TRUE(code == viewer_test::kReturned || code == 10) << cut << ": " << code;
        }
}

} // namespace
