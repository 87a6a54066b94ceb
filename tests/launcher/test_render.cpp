// The renderer: every kind of mode as the monitor shows it, and PNG files.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "launcher/front_end/render.h"
#include "pc/bios/bios.h"
#include "pc/bios/vesa.h"
#include "pc/hardware/text_font.h"
#include "pc/hardware/vga.h"
#include "pc/hardware/vga_ports.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "tests/pc/video_fixture.h"

namespace {

using namespace video_test;
using pc::vga::portWrite;

int widen(int v) {
    return (v << 2) | (v >> 4);
}

// Pixel (x, y) in colour c of a 16-colour planar mode, through write mode 2.
void planarPixel(int x, int y, int bytesPerLine, uint8_t colour) {
    graphics(5, 0x02);
    graphics(8, uint8_t(0x80 >> (x & 7)));
    uint32_t offset = uint32_t(y * bytesPerLine + x / 8);
    pc::vga::read(offset);
    pc::vga::write(offset, colour);
}

// Pixel (x, y) of an unchained 256-colour mode: plane x mod 4 at y * width + x / 4.
void unchainedPixel(int x, int y, int bytesPerLine, uint8_t colour) {
    sequencer(2, uint8_t(1 << (x & 3)));
    pc::vga::write(uint32_t(y * bytesPerLine + x / 4), colour);
}

class Render : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_GE(pc::createMachine(), 0); }
};

TEST_F(Render, Mode12hGoesThroughThePaletteRegistersAndTheDac) {
    pc::bios::setVideoMode(0x12);
    planarPixel(0, 0, 80, 6);
    planarPixel(639, 479, 80, 15);
    planarPixel(9, 100, 80, 1);
    pc::bios::setDacRegister(1, 1, 42, 63);
    pc::Image image = pc::render(pc::machine());
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    EXPECT_EQ(at(image, 0, 0), (Rgb{170, 85, 0})); // colour 6 is palette 14h, brown
    EXPECT_EQ(at(image, 639, 479), (Rgb{255, 255, 255}));
    EXPECT_EQ(at(image, 9, 100), (Rgb{widen(1), widen(42), widen(63)}));
    EXPECT_EQ(at(image, 8, 100), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(image, 10, 100), (Rgb{0, 0, 0}));

    // A palette register sends colour 6 to another DAC entry.
    pc::bios::setPaletteRegister(6, 0x01);
    EXPECT_EQ(at(pc::render(pc::machine()), 0, 0), (Rgb{4, 170, 255}));
}

TEST_F(Render, PlanarModesOfEveryBiosResolution) {
    struct Case {
        uint8_t mode;
        int width, height, bytesPerLine;
        Rgb colour8; // default colour 8: dark grey in each mode's palette
    };
    for (Case c : {Case{0x0D, 320, 200, 40, {85, 85, 85}}, Case{0x0E, 640, 200, 80, {85, 85, 85}},
                   Case{0x10, 640, 350, 80, {85, 85, 85}}}) {
        pc::bios::setVideoMode(c.mode);
        planarPixel(c.width - 1, c.height - 1, c.bytesPerLine, 8);
        planarPixel(1, 0, c.bytesPerLine, 14);
        pc::Image image = pc::render(pc::machine());
        ASSERT_EQ(image.width, c.width) << int(c.mode);
        ASSERT_EQ(image.height, c.height) << int(c.mode);
        EXPECT_EQ(at(image, c.width - 1, c.height - 1), c.colour8) << int(c.mode);
        EXPECT_EQ(at(image, 1, 0), (Rgb{255, 255, 85})) << int(c.mode); // yellow
        EXPECT_EQ(at(image, 0, 0), (Rgb{0, 0, 0})) << int(c.mode);
    }
}

TEST_F(Render, Mode13hShowsEachByteThroughTheDac) {
    pc::bios::setVideoMode(0x13);
    pc::vga::write(0, 31);
    pc::vga::write(199 * 320 + 319, 200);
    pc::vga::write(5 * 320 + 7, 4);
    pc::bios::setDacRegister(200, 10, 20, 30);
    pc::Image image = pc::render(pc::machine());
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    EXPECT_EQ(at(image, 0, 0), (Rgb{255, 255, 255})); // default entry 31: brightest grey
    EXPECT_EQ(at(image, 319, 199), (Rgb{widen(10), widen(20), widen(30)}));
    EXPECT_EQ(at(image, 7, 5), (Rgb{170, 0, 0}));
    EXPECT_EQ(at(image, 8, 5), (Rgb{0, 0, 0}));
    // The pel mask takes part in every index.
    portWrite(0x3C6, 0x0F);
    EXPECT_EQ(at(pc::render(pc::machine()), 0, 0), (Rgb{255, 255, 255}));  // 31 & 15 = 15
    EXPECT_EQ(at(pc::render(pc::machine()), 319, 199), (Rgb{85, 85, 85})); // 200 & 15 = 8
}

// Mode 13h unchained: chain-4 and odd/even off, double-word off, byte mode on.
void unchain() {
    sequencer(4, 0x06);
    graphics(5, 0x40);
    graphics(6, 0x05);
    sequencer(2, 0x0F);
    for (uint32_t offset = 0; offset < 0x10000; ++offset)
        pc::vga::write(offset, 0);
    crtc(0x14, pc::machine().vga.crtc[0x14] & ~0x40);
    crtc(0x17, pc::machine().vga.crtc[0x17] | 0x40);
}

TEST_F(Render, UnchainedModesBuiltFromMode13h) {
    struct Case {
        bool noLineDoubling;
        int height;
    };
    for (Case c : {Case{false, 200}, Case{true, 400}}) {
        pc::bios::setVideoMode(0x13);
        unchain();
        if (c.noLineDoubling)
            crtc(0x09, pc::machine().vga.crtc[0x09] & ~0x1F);
        unchainedPixel(0, 0, 80, 1);
        unchainedPixel(319, c.height - 1, 80, 2);
        unchainedPixel(6, 1, 80, 4);
        pc::Image image = pc::render(pc::machine());
        ASSERT_EQ(image.width, 320);
        ASSERT_EQ(image.height, c.height);
        EXPECT_EQ(at(image, 0, 0), (Rgb{0, 0, 170}));
        EXPECT_EQ(at(image, 319, c.height - 1), (Rgb{0, 170, 0}));
        EXPECT_EQ(at(image, 6, 1), (Rgb{170, 0, 0}));
        EXPECT_EQ(at(image, 5, 1), (Rgb{0, 0, 0}));
        EXPECT_EQ(at(image, 6, 0), (Rgb{0, 0, 0}));
    }
}

TEST_F(Render, Unchained360x480BuiltByRegisterWrites) {
    pc::bios::setVideoMode(0x13);
    sequencer(4, 0x06);
    sequencer(0, 0x01); // synchronous reset around the clock change
    portWrite(0x3C2, 0xE7);
    sequencer(0, 0x03);
    crtc(0x11, pc::machine().vga.crtc[0x11] & 0x7F);
    const uint8_t values[][2] = {
        {0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A},
        {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA}, {0x11, 0xAC}, {0x12, 0xDF},
        {0x13, 0x2D}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3}};
    for (const auto& v : values)
        crtc(v[0], v[1]);
    sequencer(2, 0x0F);
    for (uint32_t offset = 0; offset < 0x10000; ++offset)
        pc::vga::write(offset, 0);

    unchainedPixel(359, 479, 90, 9);
    unchainedPixel(0, 0, 90, 12);
    unchainedPixel(181, 240, 90, 14);
    pc::Image image = pc::render(pc::machine());
    ASSERT_EQ(image.width, 360);
    ASSERT_EQ(image.height, 480);
    EXPECT_EQ(at(image, 359, 479), (Rgb{85, 85, 255}));
    EXPECT_EQ(at(image, 0, 0), (Rgb{255, 85, 85}));
    EXPECT_EQ(at(image, 181, 240), (Rgb{255, 255, 85}));
    EXPECT_EQ(at(image, 180, 240), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(image, 181, 239), (Rgb{0, 0, 0}));
}

TEST_F(Render, TextModeDrawsTheFontInTheAttributeColours) {
    ASSERT_TRUE(pc::isTextMode(pc::machine())); // power-on: mode 03h
    uint8_t* screen = pc::vga::textScreen();
    screen[0] = 'A';
    screen[1] = 0x1E; // yellow on blue
    screen[2 * (24 * 80 + 79)] = 'z';
    pc::Image image = pc::render(pc::machine());
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    for (int line = 0; line < 16; ++line)
        for (int x = 0; x < 8; ++x) {
            bool on = pc::kTextFont['A'][line] & (0x80 >> x);
            EXPECT_EQ(at(image, x, line), on ? (Rgb{255, 255, 85}) : (Rgb{0, 0, 170}));
        }
    int lit = 0;
    for (int line = 0; line < 16; ++line)
        for (int x = 0; x < 8; ++x)
            lit += at(image, 632 + x, 384 + line) == (Rgb{170, 170, 170});
    int fontBits = 0;
    for (uint8_t row : pc::kTextFont['z'])
        fontBits += __builtin_popcount(row);
    EXPECT_GT(fontBits, 0);
    EXPECT_EQ(lit, fontBits);

    EXPECT_EQ(pc::renderText(pc::machine()),
              "A\n" + std::string(23, '\n') + std::string(79, ' ') + "z\n");
}

TEST_F(Render, FortyColumnTextAndNoTextInGraphicsModes) {
    pc::bios::setVideoMode(0x00);
    pc::Image image = pc::render(pc::machine());
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 400);
    pc::bios::setVideoMode(0x12);
    EXPECT_FALSE(pc::isTextMode(pc::machine()));
    EXPECT_EQ(pc::renderText(pc::machine()), "");
}

class Png : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("kav-png-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(Png, WrittenImagesReadBackTheSame) {
    pc::Image image;
    image.width = 5;
    image.height = 3;
    for (int i = 0; i < 45; ++i)
        image.rgb.push_back(uint8_t(i * 37));
    std::string path = folder / "shot.png";
    ASSERT_TRUE(pc::writePng(path, image));
    pc::Image back;
    ASSERT_TRUE(pc::readPng(path, back));
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.rgb, image.rgb);
}

// A screen of up to 256 colours is stored as a palette picture, one of more colours as RGB;
// either way every pixel reads back as it was. Colours come in runs and come back later, as
// on a screen, and colours that differ in one component only must not share an entry.
TEST_F(Png, ScreensEitherSideOfTheLimitOf256ColoursReadBackTheSame) {
    for (int colours : {1, 256, 257}) {
        pc::Image image;
        image.width = 40;
        image.height = 30;
        for (int i = 0; i < image.width * image.height; ++i) {
            int colour = (i / 3 * 7) % colours;
            image.rgb.push_back(uint8_t(colour & 1 ? 200 : 0));
            image.rgb.push_back(uint8_t(colour >> 1));
            image.rgb.push_back(uint8_t(colour == 256 ? 1 : 0));
        }
        std::string path = folder / "shot.png";
        ASSERT_TRUE(pc::writePng(path, image));
        std::ifstream file(path, std::ios::binary);
        std::string header(26, '\0');
        file.read(header.data(), 26);
        EXPECT_EQ(header[25], colours <= 256 ? 3 : 2) << colours; // the colour type
        pc::Image back;
        ASSERT_TRUE(pc::readPng(path, back));
        EXPECT_EQ(back.rgb, image.rgb) << colours;
    }
}

// A screen large enough to be compressed in several bands is still one zlib stream: every
// chunk's CRC holds, the IDAT chunks' data inflate (the Adler-32 checked by zlib) to the rows,
// each behind filter byte 0, and the stream ends with the last IDAT chunk. A palette screen
// and an RGB one, each with a photograph-like part beside runs of one colour.
TEST_F(Png, LargeScreensAreOneZlibStreamOfTheirRows) {
    for (int colours : {200, 1 << 24}) {
        pc::Image image;
        image.width = 1280;
        image.height = 1024;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                uint32_t colour = x < 700 && y < 600 ? uint32_t(x * 7919 + y * 104729) : 0;
                colour %= uint32_t(colours);
                image.rgb.insert(image.rgb.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8),
                                                   uint8_t(colour * 3)});
            }
        std::string path = folder / "large.png";
        ASSERT_TRUE(pc::writePng(path, image));
        std::ifstream in(path, std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto word = [&file](size_t at) {
            return uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
                   uint32_t(uint8_t(file[at + 2])) << 8 | uint32_t(uint8_t(file[at + 3]));
        };
        std::string stream, last;
        int idatChunks = 0;
        for (size_t at = 8; at + 12 <= file.size();) {
            const uint32_t length = word(at);
            ASSERT_LE(at + 12 + length, file.size());
            const auto* typeAndData = reinterpret_cast<const Bytef*>(file.data() + at + 4);
            EXPECT_EQ(word(at + 8 + length), crc32(0, typeAndData, uInt(length + 4)));
            last = file.substr(at + 4, 4);
            if (last == "IDAT") {
                stream += file.substr(at + 8, length);
                ++idatChunks;
            }
            at += 12 + length;
        }
        EXPECT_EQ(last, "IEND");
        EXPECT_GT(idatChunks, 2) << colours;
        const size_t rowBytes = 1 + size_t(image.width) * (colours <= 256 ? 1 : 3);
        std::string rows(rowBytes * image.height + 1, '\0');
        z_stream inflater{};
        ASSERT_EQ(inflateInit(&inflater), Z_OK);
        inflater.next_in = reinterpret_cast<Bytef*>(stream.data());
        inflater.avail_in = uInt(stream.size());
        inflater.next_out = reinterpret_cast<Bytef*>(rows.data());
        inflater.avail_out = uInt(rows.size());
        EXPECT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END) << colours;
        EXPECT_EQ(inflater.avail_in, 0u);
        EXPECT_EQ(inflater.total_out, rowBytes * image.height);
        inflateEnd(&inflater);
        for (int y = 0; y < image.height; ++y) {
            ASSERT_EQ(rows[y * rowBytes], 0) << y;
            if (colours > 256) {
                ASSERT_EQ(0, std::memcmp(&rows[y * rowBytes + 1], &image.rgb[y * (rowBytes - 1)],
                                         rowBytes - 1))
                    << y;
            }
        }
        pc::Image back;
        ASSERT_TRUE(pc::readPng(path, back));
        EXPECT_EQ(back.rgb, image.rgb) << colours;
    }
}

// A many-coloured screen goes out uncompressed, in blocks of at most 65,535 bytes: a row of
// 22,000 RGB pixels spans two blocks, and a band of one row each still joins up.
TEST_F(Png, RowsLongerThanOneUncompressedBlockReadBackTheSame) {
    pc::Image image;
    image.width = 22000;
    image.height = 5;
    for (int i = 0; i < image.width * image.height * 3; ++i)
        image.rgb.push_back(uint8_t(i * 7 + i / 3000));
    std::string path = folder / "wide.png";
    ASSERT_TRUE(pc::writePng(path, image));
    pc::Image back;
    ASSERT_TRUE(pc::readPng(path, back));
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_EQ(back.rgb, image.rgb);
}

// An 8-bit VESA screen goes to its PNG as its own indices with the DAC's 256 colours, two
// entries alike included; its pixels read back as render() shows them, and so do the lines
// no program wrote (pixel value 0, DAC entry 0's colour).
TEST_F(Png, AnEightBitVesaScreenIsWrittenFromItsIndices) {
    ASSERT_GE(pc::createMachine(), 0);
    ASSERT_EQ(pc::vesa::setMode(0x107), pc::vesa::kSuccess); // 1280x1024
    for (uint8_t entry : {0, 3, 7}) {
        pc::vga::portWrite(0x3C8, entry);
        for (int component : {10, 20, 30 + entry % 2}) // entries 3 and 7 alike
            pc::vga::portWrite(0x3C9, uint8_t(component));
    }
    uint8_t* video = pc::machine().video;
    for (uint32_t i = 0; i < 1280 * 600; ++i)
        video[i] = uint8_t(i * 7 + i / 1280);
    const pc::Image shown = pc::render(pc::machine());
    const pc::Image forPng = pc::renderForPng(pc::machine());
    EXPECT_TRUE(forPng.rgb.empty());
    ASSERT_EQ(forPng.indices.size(), size_t(1280) * 1024);
    std::string path = folder / "vesa.png";
    ASSERT_TRUE(pc::writePng(path, forPng));
    pc::Image back;
    ASSERT_TRUE(pc::readPng(path, back));
    EXPECT_EQ(back.width, 1280);
    EXPECT_EQ(back.height, 1024);
    EXPECT_EQ(back.rgb, shown.rgb);
}

TEST_F(Png, RejectsWhatIsNoPngAndAnInconsistentImage) {
    std::string path = folder / "not.png";
    std::ofstream(path) << "GIF89a";
    pc::Image image;
    EXPECT_FALSE(pc::readPng(path, image));
    image.width = 2;
    image.height = 2;
    image.rgb.assign(5, 0);
    EXPECT_FALSE(pc::writePng(folder / "bad.png", image));
}

// A file from another PNG writer uses row filters and may carry alpha.
TEST_F(Png, ReadsFilteredFilesOfAnotherWriter) {
    if (std::system("convert -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    std::string png = folder / "gradient.png", raw = folder / "gradient.rgb";
    std::string make = "convert -size 37x23 gradient:'#10e0a0-#f02040' -swirl 90 -depth 8 "
                       "-define png:color-type=6 '" +
                       png + "' && convert '" + png + "' -depth 8 rgb:'" + raw + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    pc::Image image;
    ASSERT_TRUE(pc::readPng(png, image));
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    EXPECT_EQ(image.width, 37);
    EXPECT_EQ(image.height, 23);
    EXPECT_EQ(image.rgb, expected);
}

// Another reader gets the pixels of a written file, which replaced the old one whole.
TEST_F(Png, WrittenFilesReadByAnotherReaderReplaceTheOldFile) {
    if (std::system("convert -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    pc::Image image;
    image.width = 300;
    image.height = 7;
    for (int i = 0; i < 300 * 7 * 3; ++i)
        image.rgb.push_back(uint8_t(i * 7 + i / 900));
    std::string png = folder / "shot.png", raw = folder / "shot.rgb";
    std::ofstream(png) << "an older and longer file that the screenshot replaces";
    ASSERT_TRUE(pc::writePng(png, image));
    EXPECT_FALSE(std::filesystem::exists(png + ".part"));
    ASSERT_EQ(std::system(("convert '" + png + "' -depth 8 rgb:'" + raw + "'").c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(read, image.rgb);
    EXPECT_FALSE(pc::writePng(folder / "missing" / "shot.png", image));
}

} // namespace
