// TIFF pictures through `kav view`: every kind the viewer accepts, shown in the 24-bit mode
// 31, has exactly the pixels of an independent decode (the pixels the file was made from,
// and ImageMagick's decode of files that libtiff's tiffcp wrote); refused files end with
// their message on the text screen and exit code 10.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "launcher/front_end/render.h"
#include "tests/e2e/view_folder.h"
#include "tests/viewer/secured_writer.h"
#include "tests/viewer/tiff_writer.h"

namespace {

using namespace tiff_test;

// Asks the shell for the tool and discards what it prints; exit status 0 means it was found.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Each test gets its own folder from ViewFolder, but the runs within one test share it: `view`
// leaves `screen.png` there, and `screenText` reads the `screen.txt` beside it.
class TiffViews : public e2e_test::ViewFolder {
  protected:
    void write(const std::string& name, const Bytes& bytes) const { writeFile(name, bytes); }
    Bytes read(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Runs `kav view` on `name`; returns the exit code, the screen in `image`.
    int view(const std::string& name, const std::string& options, pc::Image& image) {
        const std::string shot = (folder / "screen.png").string();
        // One test may view many pictures in the same folder. Without this, a run that saves no
        // screen would be compared with the picture of the run before it.
        std::filesystem::remove(shot);
        const std::string arguments = options + " --png '" + shot + "' " + name;
        const int code = runView(arguments);
        // EXPECT rather than ASSERT, as a function that returns a value cannot use ASSERT; the
        // caller still gets the exit code.
        EXPECT_TRUE(pc::readPng(shot, image)) << arguments;
        return code;
    }

    std::string screenText() const {
        std::ifstream in(folder / "screen.txt");
        std::string first;
        std::getline(in, first);
        return first;
    }
};

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The order of the cases matters: three samples are taken as they are, then a colour map wins over
// the grey scale, which is what is left.
Rgb expected(const Picture& p, uint32_t x, uint32_t y) {
    if (p.samples == 3)
        return {p.value(x, y, 0), p.value(x, y, 1), p.value(x, y, 2)};
    const uint8_t v = p.value(x, y);
    if (!p.colourMap.empty()) {
        // The map holds all reds, then all greens, then all blues. With 16 colours, value 5 reads
        // entries 5, 21 and 37; the high byte of each 16-bit entry is the 8-bit level.
        const size_t n = p.colourMap.size() / 3;
        return {uint8_t(p.colourMap[v] >> 8), uint8_t(p.colourMap[n + v] >> 8),
                uint8_t(p.colourMap[2 * n + v] >> 8)};
    }
    // Stretches the value to 0...255: 17 * 15 = 255 and 17 * 5 = 85 for 4 bits, 0 or 255 for 1
    // bit. Photometric 0 means white is zero, so the inversion has to follow the stretching.
    uint8_t level = p.bits == 8 ? v : p.bits == 4 ? uint8_t(17 * v) : (v ? 255 : 0);
    if (p.photometric == 0)
        level = uint8_t(255 - level);
    return {level, level, level};
}

// Rows are packed, three bytes a pixel with no padding. Nothing checks x and y here, so the caller
// must keep them inside the image.
Rgb at(const pc::Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.rgb[(size_t(y) * size_t(image.width) + x) * 3];
    return {p[0], p[1], p[2]};
}

// Every pixel of the picture is on the screen as `colour` says; the rest is black.
template <typename Colour>
void expectScreen(const pc::Image& image, uint32_t width, uint32_t height, Colour colour) {
    // `at` relies on these sizes, so a mismatch has to leave before the loop. ASSERT returns from
    // this function only; the calling test goes on.
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 1024);
    int wrong = 0;
    for (uint32_t y = 0; y < 1024; ++y)
        for (uint32_t x = 0; x < 1280; ++x) {
            // `colour` is called only for positions inside the picture, so it may index a buffer
            // of just width x height pixels. The picture starts at (0, 0) because `runView` passes
            // --no-centre and --no-aspect.
            const Rgb want = (x < width && y < height) ? colour(x, y) : Rgb{0, 0, 0};
            // `wrong` counts every differing pixel, but only the first three are reported, which
            // keeps a wholly wrong screen from flooding the log.
            if (!(at(image, x, y) == want) && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << ", " << y;
        }
    EXPECT_EQ(wrong, 0);
}

struct Kind {
    const char* name;
    uint16_t bits, samples, photometric;
    bool colourMap;
};
// Tests pick entries by position, 4 for 8-bit grey and 7 for RGB, so new kinds belong at the end.
const Kind kKinds[] = {
    {"1-bit black is zero", 1, 1, 1, false}, {"1-bit white is zero", 1, 1, 0, false},
    {"4-bit grey", 4, 1, 1, false},          {"4-bit palette", 4, 1, 3, true},
    {"8-bit grey", 8, 1, 1, false},          {"8-bit white is zero", 8, 1, 0, false},
    {"8-bit palette", 8, 1, 3, true},        {"RGB", 8, 3, 2, false},
};

Picture pictureOf(const Kind& k, uint32_t width, uint32_t height, uint32_t seed) {
    Picture p = makePicture(width, height, k.bits, k.samples, k.photometric, seed);
    if (k.colourMap) {
        // One entry per possible value and channel: 4 bits give n = 16 and 48 entries. Multiplying
        // by 257 repeats a byte in both halves, so i = 1 gives 32 * 257 = 0x2020 and `expected`
        // gets 0x20 back.
        const size_t n = size_t(1) << k.bits;
        p.colourMap.resize(3 * n);
        for (size_t i = 0; i < 3 * n; ++i)
            p.colourMap[i] = uint16_t(((i * 29 + 3) & 0xFF) * 257); // full 16-bit values
    }
    return p;
}

TEST_F(TiffViews, EveryKindShowsItsPixelsInMode31) {
    uint32_t seed = 3;
    for (const Kind& k : kKinds) {
        // TIFF's numbers for no compression, PackBits and LZW.
        for (uint16_t compression : {uint16_t(1), uint16_t(32773), uint16_t(5)}) {
            // 23 rows at 3 a strip make eight strips, the last with 2 rows; 500 is more than the
            // height, so one strip holds the whole picture.
            for (uint32_t rowsPerStrip : {3u, 500u}) {
                SCOPED_TRACE(testing::Message() << k.name << ", compression " << compression << ", "
                                                << rowsPerStrip << " rows a strip");
                // At width 77 a 1-bit row ends with 3 unused bits and a 4-bit row with an unused
                // half byte, so a reader that ignores row padding would go wrong.
                const Picture p = pictureOf(k, 77, 23, seed++); // odd width
                TiffFile f = p.file(compression, rowsPerStrip);
                // Off only for uncompressed 3-row strips, whose sizes follow from the width, rows
                // and sample depth; the size of a compressed strip cannot be worked out that way.
                f.byteCounts = rowsPerStrip != 3 || compression != 1;
                write("pic.tif", f.build());
                pc::Image image;
                ASSERT_EQ(view("pic.tif", "--mode 31", image), 0);
                expectScreen(image, p.width, p.height,
                             [&](uint32_t x, uint32_t y) { return expected(p, x, y); });
            }
        }
    }
}

TEST_F(TiffViews, EpsPreviewAndSecuredPicture) {
    const Picture p = pictureOf(kKinds[7], 90, 60, 17); // 16 KiB: four cipher blocks
    const Bytes tiff = p.file(5, 8).build();

    // The binary EPS header: a four-byte signature, then little-endian fields, with the TIFF's
    // offset at byte 20 and its length at byte 24. The fields left at zero say there is nothing
    // else to find.
    Bytes eps = {0xC5, 0xD0, 0xD3, 0xC6};
    eps.resize(28, 0);
    eps.resize(64, '%');
    eps[20] = 64;
    // Only the two low bytes of the length are set, so the TIFF must stay below 65536 bytes; the
    // raw pixels are 90 * 60 * 3 = 16200.
    eps[24] = uint8_t(tiff.size()), eps[25] = uint8_t(tiff.size() >> 8);
    eps.insert(eps.end(), tiff.begin(), tiff.end());
    write("pic.eps", eps);
    pc::Image image;
    ASSERT_EQ(view("pic.eps", "--mode 31", image), 0);
    expectScreen(image, p.width, p.height,
                 [&](uint32_t x, uint32_t y) { return expected(p, x, y); });

    const uint8_t key[5] = {0x11, 0xE2, 0x73, 0x04, 0x95};
    // The key goes to the writer alone; the viewer is run with the same options as for the plain
    // picture.
    write("pic.sec", secured_test::securedTiff(tiff, key));
    ASSERT_EQ(view("pic.sec", "--mode 31", image), 0);
    expectScreen(image, p.width, p.height,
                 [&](uint32_t x, uint32_t y) { return expected(p, x, y); });
}

// Files written by libtiff, compared with ImageMagick's decode of the same file.
TEST_F(TiffViews, LibtiffFilesMatchAnIndependentDecode) {
    if (!have("tiffcp") || !have("convert"))
        GTEST_SKIP() << "tiffcp or ImageMagick is not installed";
    uint32_t seed = 90;
    for (const Kind& k : kKinds) {
        for (const char* compression : {"none", "packbits", "lzw"}) {
            SCOPED_TRACE(testing::Message() << k.name << ", " << compression);
            const Picture p = pictureOf(k, 101, 37, seed++);
            // The source is one uncompressed strip; tiffcp rewrites it as 5-row strips, so the
            // file viewed has libtiff's layout and compression.
            write("src.tif", p.file(1, 37).build());
            // The opening quote is closed after the file name in each command below, so the folder
            // and the name form one shell word.
            const std::string dir = "'" + folder.string() + "/";
            ASSERT_EQ(std::system(("tiffcp -c " + std::string(compression) + " -r 5 " + dir +
                                   "src.tif' " + dir + "pic.tif'")
                                      .c_str()),
                      0);
            ASSERT_EQ(std::system(("convert " + dir + "pic.tif' -depth 8 rgb:" + dir +
                                   "decoded.rgb' 2>/dev/null")
                                      .c_str()),
                      0);
            const Bytes decoded = read("decoded.rgb");
            // Raw RGB has no header and takes three bytes a pixel for grey and palette pictures
            // too. The size must be right before the lambda below indexes it.
            ASSERT_EQ(decoded.size(), size_t(3) * p.width * p.height);
            pc::Image image;
            ASSERT_EQ(view("pic.tif", "--mode 31", image), 0);
            expectScreen(image, p.width, p.height, [&](uint32_t x, uint32_t y) {
                const uint8_t* d = &decoded[3 * (size_t(y) * p.width + x)];
                return Rgb{d[0], d[1], d[2]};
            });
        }
    }
}

TEST_F(TiffViews, ThumbnailRunWritesTheThumbnailFile) {
    const Picture p = pictureOf(kKinds[4], 300, 200, 31);
    write("pic.tif", p.file(5, 16).build());
    pc::Image image;
    ASSERT_EQ(view("pic.tif", "--thumb", image), 0);
    const Bytes thumb = read("pic.tft");
    // Five letters and two little-endian 16-bit sizes make the 9-byte header read below.
    ASSERT_GE(thumb.size(), 9u);
    EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 5), "THUMB");
    const uint32_t width = thumb[5] | thumb[6] << 8, height = thumb[7] | thumb[8] << 8;
    EXPECT_GE(width, 80u);
    EXPECT_LE(width, 86u);
    EXPECT_LE(height, 86u);
    // Two pixels share a byte: 80 x 53, for instance, would take 9 + 2120 = 2129 bytes.
    EXPECT_EQ(thumb.size(), 9 + width * height / 2);
}

TEST_F(TiffViews, RefusedFilesShowTheirMessageAndExitWith10) {
    const Picture p = pictureOf(kKinds[4], 8, 4, 5);
    // Starts from a fresh good file each time and replaces the entry with the same tag, or adds it
    // if there was none, so each case differs from a good file by one tag.
    auto withTag = [&](Entry entry) {
        TiffFile f = p.file(1, 4);
        std::erase_if(f.entries, [&](const Entry& e) { return e.tag == entry.tag; });
        f.entries.push_back(entry);
        return f.build();
    };
    Bytes neitherOrder = p.file(1, 4).build();
    // The second byte stays as it was, so the mark matches neither "II" nor "MM".
    neitherOrder[0] = 'M';
    // The last case is a complete TIFF under an .eps name: it is refused because the EPS header
    // around it is absent.
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"pic.tif", neitherOrder, "File is not Intel based."},
        {"pic.tif", withTag(longs(256, {0})), "Header corrupt, aborting..."},
        {"pic.tif", withTag(shorts(258, {8, 8, 16})),
         "File type not supported yet by this program."},
        {"pic.tif", withTag(shorts(258, {8, 8})), "File type not supported yet by this program."},
        {"pic.tif", withTag(shorts(317, {2})), "Unsupported Predictor"},
        {"pic.tif", withTag(shorts(317, {3})), "Unsupported Predictor"},
        {"pic.tif", withTag(shorts(259, {3})), "File has compression scheme not supported."},
        {"pic.tif", withTag(shorts(259, {6})), "File has compression scheme not supported."},
        {"pic.tif", withTag(longs(254, {4})), "File is not supported Tiff type aborting..."},
        {"pic.eps", p.file(1, 4).build(), "File doesn't contain Tiff Picture."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        write(c.name, c.file);
        pc::Image image;
        // EXPECT lets the remaining cases run after a failure. `view` also requires a saved
        // screen, so a refusal must still show one.
        EXPECT_EQ(view(c.name, "--mode 9", image), 10);
        EXPECT_EQ(screenText(), c.message);
    }
}

} // namespace
