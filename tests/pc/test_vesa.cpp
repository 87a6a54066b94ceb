// The VESA BIOS extension: controller and mode information, set mode, the window, and
// pixels of the VESA modes written through the window.
#include <gtest/gtest.h>

#include "launcher/front_end/render.h"
#include "pc/bios/vesa.h"
#include "pc/hardware/vga.h"
#include "pc/hardware/vga_ports.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "tests/pc/video_fixture.h"

namespace {

using namespace video_test;

// Joins two little-endian bytes, so p need not be aligned.
uint16_t word(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Builds a machine that offers just these modes. The array is zeroed first, so the default modes
// are gone and an empty list leaves the machine without the extension. The list must fit into the
// array, as copy does not check. The function returns void because the ASSERT macros need that.
void makeMachine(std::initializer_list<uint16_t> modes, uint16_t granularityKb = 64) {
    pc::MachineOptions options;
    std::fill(std::begin(options.vesaModes), std::end(options.vesaModes), 0);
    std::copy(modes.begin(), modes.end(), options.vesaModes);
    options.vesaGranularityKb = granularityKb;
    ASSERT_GE(pc::createMachine(options), 0);
}

// Writes `count` bytes at a linear video address through window A, as a program does:
// window = address / window size * granules per window.
void writeLinear(uint32_t address, const uint8_t* bytes, uint32_t count) {
    uint8_t info[256];
    ASSERT_EQ(pc::vesa::modeInfo(pc::machine().vga.vesaMode, info), pc::vesa::kSuccess);
    // Both sizes are given in KiB: granularity at offset 4, window size at offset 6.
    uint32_t windowBytes = word(info + 6) * 1024u, granuleBytes = word(info + 4) * 1024u;
    for (uint32_t i = 0; i < count; ++i, ++address) {
        // setWindow counts in granules. With a 64 KiB window and 4 KiB granules, address 65537
        // gives 1 * 16 = 16, and the byte goes to offset 1 of the window.
        uint32_t window = address / windowBytes * (windowBytes / granuleBytes);
        ASSERT_EQ(pc::vesa::setWindow(0, uint16_t(window)), pc::vesa::kSuccess);
        pc::vga::write(address % windowBytes, bytes[i]);
    }
}

TEST(Vesa, ControllerInformationPointsAtTheOfferedModes) {
    makeMachine({0x101, 0x112, 0x103});
    uint8_t info[512];
    ASSERT_EQ(pc::vesa::controllerInfo(info), 0x004F);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 4), "VESA");
    EXPECT_EQ(word(info + 4), 0x0102);
    // The mode list is a far pointer, offset word first, here into the video BIOS segment.
    uint16_t offset = word(info + 14), segment = word(info + 16);
    EXPECT_EQ(segment, pc::map::kVideoBios);
    std::vector<uint16_t> modes;
    // The number of modes read so far is also the index of the next word; 0xFFFF ends the list.
    for (uint16_t m; (m = pc::peek16(segment, uint16_t(offset + 2 * modes.size()))) != 0xFFFF;)
        modes.push_back(m);
    EXPECT_EQ(modes, (std::vector<uint16_t>{0x101, 0x112, 0x103}));
    EXPECT_EQ(word(info + 18), 64); // 4 MiB in 64 KiB units
}

TEST(Vesa, WithoutTheExtensionNoCallSucceeds) {
    makeMachine({});
    uint8_t info[512];
    EXPECT_NE(pc::vesa::controllerInfo(info), pc::vesa::kSuccess);
    EXPECT_NE(pc::vesa::modeInfo(0x101, info), pc::vesa::kSuccess);
    EXPECT_NE(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
}

TEST(Vesa, ModeInformationDescribesEachMode) {
    makeMachine({0x100, 0x102, 0x10D, 0x111, 0x112, 0x11B}, 16);
    struct Case {
        uint16_t mode, width, height, bytesPerLine;
        uint8_t bits, model, planes;
        uint8_t fields[6]; // red size, position, green size, position, blue size, position
    };
    // Bytes per line follow from the pixel size: 800 / 8 = 100 in each plane of mode 102h, 320 * 2
    // = 640 for 15 bits, which take a whole word, and 1280 * 3 = 3840 for 24 bits. Memory model 3
    // is planar, 4 packed pixels and 6 direct colour.
    const Case cases[] = {
        {0x100, 640, 400, 640, 8, 4, 1, {0, 0, 0, 0, 0, 0}},
        {0x102, 800, 600, 100, 4, 3, 4, {0, 0, 0, 0, 0, 0}},
        {0x10D, 320, 200, 640, 15, 6, 1, {5, 10, 5, 5, 5, 0}},
        {0x111, 640, 480, 1280, 16, 6, 1, {5, 11, 6, 5, 5, 0}},
        {0x112, 640, 480, 1920, 24, 6, 1, {8, 16, 8, 8, 8, 0}},
        {0x11B, 1280, 1024, 3840, 24, 6, 1, {8, 16, 8, 8, 8, 0}},
    };
    for (const Case& c : cases) {
        uint8_t info[256];
        ASSERT_EQ(pc::vesa::modeInfo(c.mode, info), pc::vesa::kSuccess) << c.mode;
        EXPECT_EQ(word(info) & 0x19, 0x19) << c.mode; // supported, colour, graphics
        EXPECT_EQ(info[2] & 0x07, 0x07) << c.mode;    // window A readable and writable
        EXPECT_EQ(word(info + 4), 16) << c.mode;      // granularity
        EXPECT_EQ(word(info + 6), 64) << c.mode;      // window size
        EXPECT_EQ(word(info + 8), 0xA000) << c.mode;
        EXPECT_EQ(word(info + 16), c.bytesPerLine) << c.mode;
        EXPECT_EQ(word(info + 18), c.width) << c.mode;
        EXPECT_EQ(word(info + 20), c.height) << c.mode;
        EXPECT_EQ(info[24], c.planes) << c.mode;
        EXPECT_EQ(info[25], c.bits) << c.mode;
        EXPECT_EQ(info[27], c.model) << c.mode;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(info[31 + i], c.fields[i]) << c.mode << " field byte " << i;
    }
    uint8_t info[256];
    // Other tests use this mode, so it is refused here only because the list leaves it out.
    EXPECT_NE(pc::vesa::modeInfo(0x101, info), pc::vesa::kSuccess); // not offered
    EXPECT_NE(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
}

TEST(Vesa, SetModeKeepsMemoryWithBit15AndReportsTheMode) {
    makeMachine({0x101});
    ASSERT_EQ(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
    pc::vga::write(10, 0x42);
    // 0x8101 is mode 101h with bit 15 set, which asks for the memory to be kept. getMode below
    // must report the number without that bit.
    ASSERT_EQ(pc::vesa::setMode(0x8101), pc::vesa::kSuccess);
    EXPECT_EQ(pc::machine().video[10], 0x42);
    uint16_t mode = 0;
    ASSERT_EQ(pc::vesa::getMode(mode), pc::vesa::kSuccess);
    EXPECT_EQ(mode, 0x101);
    // Without bit 15 the same mode set clears the memory.
    ASSERT_EQ(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
    EXPECT_EQ(pc::machine().video[10], 0);
    EXPECT_FALSE(pc::isTextMode(pc::machine()));
}

TEST(Vesa, TheWindowMovesInGranularitySteps) {
    makeMachine({0x101}, 4);
    ASSERT_EQ(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
    // 17 granules of 4 KiB are 69632 bytes, which is no multiple of 64 KiB: the window may start
    // at any granule.
    ASSERT_EQ(pc::vesa::setWindow(0, 17), pc::vesa::kSuccess);
    uint16_t position = 0;
    ASSERT_EQ(pc::vesa::getWindow(0, position), pc::vesa::kSuccess);
    EXPECT_EQ(position, 17);
    pc::vga::write(0x0123, 0x99);
    EXPECT_EQ(pc::machine().video[17 * 4096 + 0x0123], 0x99);
    EXPECT_EQ(pc::vga::read(0x0123), 0x99);
    EXPECT_NE(pc::vesa::setWindow(1, 0), pc::vesa::kSuccess);    // there is no window B
    EXPECT_NE(pc::vesa::setWindow(0, 1024), pc::vesa::kSuccess); // beyond 4 MiB
}

// The parameter is the window granularity in KiB. The pixels must come out the same for each
// value, since writeLinear works out the window position from the mode information.
class VesaPixels : public ::testing::TestWithParam<uint16_t> {};

TEST_P(VesaPixels, EightBitModeThroughTheWindow) {
    makeMachine({0x101}, GetParam());
    ASSERT_EQ(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
    // In the default palette 12 is light red, while 15 and 31 are both white.
    const uint8_t colours[] = {12, 15, 31};
    writeLinear(0, colours, 1);
    // 102 * 640 + 255 = 65535, so the first byte is the last of one window and the other two open
    // the next.
    writeLinear(102 * 640 + 255, colours, 3); // crosses the first 64 KiB window edge
    writeLinear(479 * 640 + 639, colours + 1, 1);
    pc::Image image = pc::render(pc::machine());
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    EXPECT_EQ(at(image, 0, 0), (Rgb{255, 85, 85}));
    EXPECT_EQ(at(image, 255, 102), (Rgb{255, 85, 85}));
    EXPECT_EQ(at(image, 256, 102), (Rgb{255, 255, 255}));
    EXPECT_EQ(at(image, 257, 102), (Rgb{255, 255, 255}));
    EXPECT_EQ(at(image, 639, 479), (Rgb{255, 255, 255}));
    EXPECT_EQ(at(image, 1, 0), (Rgb{0, 0, 0}));
}

TEST_P(VesaPixels, TwentyFourBitModeThroughTheWindow) {
    makeMachine({0x112}, GetParam());
    ASSERT_EQ(pc::vesa::setMode(0x112), pc::vesa::kSuccess);
    // Blue, green, red bytes; pixel 21845 of line 34 straddles the 64 KiB edge.
    const uint8_t first[] = {0x10, 0x20, 0x30}, edge[] = {0xA0, 0xB0, 0xC0},
                  last[] = {0xFF, 0x00, 0x80};
    writeLinear(0, first, 3);
    writeLinear(65535, edge, 3); // x = 21845 % 640 = 85, y = 34
    writeLinear(479 * 1920 + 639 * 3, last, 3);
    pc::Image image = pc::render(pc::machine());
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    EXPECT_EQ(at(image, 0, 0), (Rgb{0x30, 0x20, 0x10}));
    EXPECT_EQ(at(image, 85, 34), (Rgb{0xC0, 0xB0, 0xA0}));
    EXPECT_EQ(at(image, 639, 479), (Rgb{0x80, 0x00, 0xFF}));
    // The neighbour stays black, so the three bytes did not spill into the next pixel.
    EXPECT_EQ(at(image, 86, 34), (Rgb{0, 0, 0}));
}

// Lines that no program wrote show pixel value 0, which in a 256-colour mode is whatever
// DAC entry 0 holds, not black.
TEST(Vesa, LinesNobodyWroteShowPixelValueZero) {
    makeMachine({0x101});
    ASSERT_EQ(pc::vesa::setMode(0x101), pc::vesa::kSuccess);
    // Port 3C8h picks the DAC entry to write; the three writes to 3C9h then fill its red, green
    // and blue.
    pc::vga::portWrite(0x3C8, 0);
    for (uint8_t component : {63, 0, 32})
        pc::vga::portWrite(0x3C9, component);
    const uint8_t colour = 15;
    writeLinear(300 * 640 + 5, &colour, 1);
    pc::Image image = pc::render(pc::machine());
    // Six-bit components widen by repeating their top bits: 32 becomes 32 * 4 + 32 / 16 = 130, and
    // 63 becomes 255.
    EXPECT_EQ(at(image, 0, 0), (Rgb{255, 0, 130}));
    EXPECT_EQ(at(image, 5, 300), (Rgb{255, 255, 255}));
    // A line that was written in part shows entry 0 in the rest of it as well.
    EXPECT_EQ(at(image, 6, 300), (Rgb{255, 0, 130}));
    EXPECT_EQ(at(image, 639, 479), (Rgb{255, 0, 130}));
}

// A 64 KiB window spans 1, 4 or 16 granules with these values.
INSTANTIATE_TEST_SUITE_P(Granularity, VesaPixels, ::testing::Values(64, 16, 4));

TEST(Vesa, FifteenAndSixteenBitPixelsWidenTheirFields) {
    struct Case {
        uint16_t mode, value;
        Rgb expected;
    };
    // 15 bits: x rrrrr ggggg bbbbb; 16 bits: rrrrr gggggg bbbbb.
    for (Case c : {Case{0x110, 0x7C00, {255, 0, 0}}, Case{0x110, 0x0200, {0, 132, 0}},
                   Case{0x111, 0x07E0, {0, 255, 0}}, Case{0x111, 0x0821, {8, 4, 8}}}) {
        // A new machine for each case, so no pixel is left from the case before.
        makeMachine({c.mode});
        ASSERT_EQ(pc::vesa::setMode(c.mode), pc::vesa::kSuccess);
        const uint8_t bytes[] = {uint8_t(c.value), uint8_t(c.value >> 8)};
        // Pixel (3, 1): one line of 640 pixels and 3 more, at two bytes each.
        writeLinear(2 * (640 + 3), bytes, 2);
        // Fields widen by repeating their top bits. In 0x0200 green is 16 of 31, giving 16 * 8 +
        // 16 / 4 = 132. In 0x0821 each field is 1: the 5-bit red and blue give 8, the 6-bit green
        // gives 4.
        EXPECT_EQ(at(pc::render(pc::machine()), 3, 1), c.expected) << std::hex << c.value;
    }
}

TEST(Vesa, FourBitPlanarModeGoesThroughTheGraphicsController) {
    makeMachine({0x102}, 16);
    ASSERT_EQ(pc::vesa::setMode(0x102), pc::vesa::kSuccess);
    graphics(5, 0x02); // write mode 2
    graphics(8, 0x01); // the last pixel of a byte
    // Pixel (799, 599): plane byte 599 * 100 + 99 = 59999, in the fourth 16 KiB granule.
    ASSERT_EQ(pc::vesa::setWindow(0, 3), pc::vesa::kSuccess);
    // The read loads the latches, from which the write takes the seven pixels that the bit mask
    // leaves out. Granule 3 starts at 49152, so the offset is 10847.
    pc::vga::read(59999 - 3 * 16384);
    pc::vga::write(59999 - 3 * 16384, 12);
    // Video memory holds the four planes interleaved, four bytes to a plane offset. Colour 12 is
    // binary 1100, so its bits are in planes 2 and 3.
    EXPECT_EQ(pc::machine().video[4 * 59999 + 2], 0x01);
    EXPECT_EQ(pc::machine().video[4 * 59999 + 3], 0x01);
    pc::Image image = pc::render(pc::machine());
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 600);
    EXPECT_EQ(at(image, 799, 599), (Rgb{255, 85, 85}));
    EXPECT_EQ(at(image, 798, 599), (Rgb{0, 0, 0}));
}

TEST(Vesa, TextModesShowTheirColumnsAndRows) {
    makeMachine({0x109, 0x108});
    ASSERT_EQ(pc::vesa::setMode(0x109), pc::vesa::kSuccess);
    EXPECT_TRUE(pc::isTextMode(pc::machine()));
    // A cell is two bytes, the character first. This one is the last column of the second row.
    pc::vga::textScreen()[2 * (132 + 131)] = 'Q';
    pc::Image image = pc::render(pc::machine());
    EXPECT_EQ(image.width, 132 * 8);
    EXPECT_EQ(image.height, 25 * 16);
    std::string text = pc::renderText(pc::machine());
    // Trailing blanks are dropped, so the empty first row is a bare newline: 1 + 131 spaces + Q
    // and newline = 134 characters.
    EXPECT_EQ(text.substr(0, 134), "\n" + std::string(131, ' ') + "Q\n");
    ASSERT_EQ(pc::vesa::setMode(0x108), pc::vesa::kSuccess);
    image = pc::render(pc::machine());
    EXPECT_EQ(image.width, 80 * 8);
    // The cells stay 16 pixels high with 60 rows, so the image grows to 960 lines.
    EXPECT_EQ(image.height, 60 * 16);
}

} // namespace
