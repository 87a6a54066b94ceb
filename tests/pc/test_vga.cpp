// The VGA's read/write logic and its ports, on an in-process machine.
#include <gtest/gtest.h>

#include "pc/bios/bios.h"
#include "pc/hardware/vga.h"
#include "pc/hardware/vga_ports.h"
#include "pc/machine.h"
#include "tests/pc/video_fixture.h"

namespace {

using namespace video_test;
using pc::vga::portRead;
using pc::vga::portWrite;

uint8_t plane(int p, uint32_t offset) {
    return pc::machine().video[4 * offset + p];
}

void setPlanes(uint32_t offset, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    uint8_t* v = pc::machine().video + 4 * offset;
    v[0] = p0, v[1] = p1, v[2] = p2, v[3] = p3;
}

class Vga : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(pc::createMachine(), 0);
        pc::bios::setVideoMode(0x12);
    }
};

TEST_F(Vga, WriteMode0WithSetResetAndBitMaskKeepsUnmaskedLatchBits) {
    setPlanes(100, 0xAA, 0x55, 0xF0, 0x0F);
    graphics(0, 0x05);         // set/reset colour 5: planes 0 and 2 set
    graphics(1, 0x0F);         // enable set/reset on every plane
    graphics(8, 0x3C);         // bit mask
    pc::vga::read(100);        // loads the latches
    pc::vga::write(100, 0x00); // the CPU byte is ignored under set/reset
    EXPECT_EQ(plane(0, 100), (0xFF & 0x3C) | (0xAA & 0xC3));
    EXPECT_EQ(plane(1, 100), (0x00 & 0x3C) | (0x55 & 0xC3));
    EXPECT_EQ(plane(2, 100), (0xFF & 0x3C) | (0xF0 & 0xC3));
    EXPECT_EQ(plane(3, 100), (0x00 & 0x3C) | (0x0F & 0xC3));
}

TEST_F(Vga, WriteMode0MixesCpuDataAndSetResetByPlaneUnderTheMapMask) {
    setPlanes(7, 0x11, 0x22, 0x33, 0x44);
    graphics(0, 0x02);  // set/reset: plane 1 set
    graphics(1, 0x03);  // ... enabled for planes 0 and 1; planes 2 and 3 take CPU data
    sequencer(2, 0x0B); // plane 2 is not written
    graphics(3, 0x04);  // rotate right by 4, function: replace
    pc::vga::read(7);
    pc::vga::write(7, 0x9C); // rotated: 0xC9
    EXPECT_EQ(plane(0, 7), 0x00);
    EXPECT_EQ(plane(1, 7), 0xFF);
    EXPECT_EQ(plane(2, 7), 0x33);
    EXPECT_EQ(plane(3, 7), 0xC9);
}

TEST_F(Vga, LogicalFunctionsCombineWithTheLatches) {
    struct Case {
        uint8_t function;
        uint8_t expected;
    };
    // Latch 0x0F combined with CPU data 0x3C.
    for (Case c : {Case{0, 0x3C}, Case{1, 0x0C}, Case{2, 0x3F}, Case{3, 0x33}}) {
        setPlanes(1, 0x0F, 0x0F, 0x0F, 0x0F);
        graphics(3, uint8_t(c.function << 3));
        pc::vga::read(1);
        pc::vga::write(1, 0x3C);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(plane(p, 1), c.expected) << "function " << int(c.function);
    }
}

TEST_F(Vga, WriteMode2SpreadsTheColourOverThePlanesWhereTheMaskSelects) {
    setPlanes(80, 0xFF, 0x00, 0xFF, 0x00); // colour 5 everywhere in this byte
    graphics(5, 0x02);
    graphics(8, 0x10); // pixel 3 of the byte
    pc::vga::read(80);
    pc::vga::write(80, 0xFA); // colour 0Ah; the high bits are ignored
    EXPECT_EQ(plane(0, 80), 0xEF);
    EXPECT_EQ(plane(1, 80), 0x10);
    EXPECT_EQ(plane(2, 80), 0xEF);
    EXPECT_EQ(plane(3, 80), 0x10);
}

TEST_F(Vga, WriteMode1CopiesAllFourLatchesForAreaSaves) {
    setPlanes(40, 0x12, 0x34, 0x56, 0x78);
    graphics(5, 0x01);
    graphics(8, 0x00); // the bit mask does not apply to latch copies
    pc::vga::read(40);
    pc::vga::write(38480, 0x00);
    EXPECT_EQ(plane(0, 38480), 0x12);
    EXPECT_EQ(plane(1, 38480), 0x34);
    EXPECT_EQ(plane(2, 38480), 0x56);
    EXPECT_EQ(plane(3, 38480), 0x78);
}

TEST_F(Vga, LatchCopyWithWriteMode0AndAZeroBitMask) {
    setPlanes(65280, 0x01, 0x02, 0x03, 0x04);
    graphics(8, 0x00);
    pc::vga::read(65280);
    pc::vga::write(3, 0xFF);
    EXPECT_EQ(plane(0, 3), 0x01);
    EXPECT_EQ(plane(3, 3), 0x04);
}

TEST_F(Vga, WriteMode3UsesTheRotatedByteAsMaskAndSetResetAsColour) {
    setPlanes(5, 0x00, 0x00, 0x00, 0x00);
    graphics(5, 0x03);
    graphics(0, 0x09);
    graphics(8, 0xF0);
    pc::vga::read(5);
    pc::vga::write(5, 0x3C); // mask = 0x3C & 0xF0 = 0x30
    EXPECT_EQ(plane(0, 5), 0x30);
    EXPECT_EQ(plane(1, 5), 0x00);
    EXPECT_EQ(plane(2, 5), 0x00);
    EXPECT_EQ(plane(3, 5), 0x30);
}

TEST_F(Vga, ReadModesSelectAPlaneOrCompareColours) {
    setPlanes(9, 0xF0, 0xCC, 0xAA, 0x00);
    graphics(4, 2);
    EXPECT_EQ(pc::vga::read(9), 0xAA);
    graphics(5, 0x08); // read mode 1
    graphics(2, 0x07); // colour 7
    graphics(7, 0x0F);
    // Pixel colours from left: 7, 3, 5, 1, 6, 2, 4, 0; only the first is 7.
    EXPECT_EQ(pc::vga::read(9), 0x80);
    graphics(7, 0x01); // compare plane 0 only: colours with bit 0 set
    EXPECT_EQ(pc::vga::read(9), 0xF0);
}

TEST_F(Vga, ChainFourAddressesTheBytesOfThePlanarView) {
    pc::bios::setVideoMode(0x13);
    pc::vga::write(0x1235, 0x77);
    EXPECT_EQ(pc::machine().video[0x1235], 0x77);
    EXPECT_EQ(plane(1, 0x48D), 0x77); // 0x1235 = 4 * 0x48D + 1
    EXPECT_EQ(pc::vga::read(0x1235), 0x77);
    // Unchained, the map mask picks the plane of a planar offset.
    sequencer(4, 0x06);
    sequencer(2, 0x04);
    pc::vga::write(0x48D, 0x55);
    EXPECT_EQ(plane(2, 0x48D), 0x55);
    EXPECT_EQ(plane(1, 0x48D), 0x77);
}

TEST_F(Vga, ChainFourWritesGoThroughTheWriteLogicOfTheirPlane) {
    pc::bios::setVideoMode(0x13);
    uint8_t* video = pc::machine().video;
    for (int i = 0; i < 8; ++i)
        video[i] = uint8_t(0x10 + i);
    graphics(5, 0x41); // write mode 1: latch copy
    pc::vga::read(4);  // latches from video[4..7]
    pc::vga::write(9, 0xEE);
    EXPECT_EQ(video[9], 0x15); // plane 1 of the latches
    EXPECT_EQ(video[8], 0x00);
    graphics(5, 0x40);
    graphics(8, 0x0F); // the bit mask keeps the latch's high nibble
    pc::vga::read(0);
    pc::vga::write(2, 0xAB);
    EXPECT_EQ(video[2], 0x1B);
}

TEST_F(Vga, WriteBlockActsAsByteWritesAndWrapsAtTheWindowEnd) {
    pc::bios::setVideoMode(0x13);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    pc::vga::writeBlock(0xFFFE, bytes, 4);
    uint8_t* video = pc::machine().video;
    EXPECT_EQ(video[0xFFFE], 1);
    EXPECT_EQ(video[0xFFFF], 2);
    EXPECT_EQ(video[0x0000], 3);
    EXPECT_EQ(video[0x0001], 4);
    EXPECT_EQ(video[0x10000], 0);

    // Planar: the same logic as write(), here write mode 2 with one pixel's bit mask.
    pc::bios::setVideoMode(0x12);
    graphics(5, 0x02);
    graphics(8, 0x80);
    const uint8_t colours[3] = {0x0F, 0x01, 0x08};
    pc::vga::writeBlock(10, colours, 3);
    EXPECT_EQ(plane(0, 10), 0x80);
    EXPECT_EQ(plane(3, 10), 0x80);
    EXPECT_EQ(plane(0, 11), 0x80);
    EXPECT_EQ(plane(1, 11), 0x00);
    EXPECT_EQ(plane(3, 12), 0x80);
    EXPECT_EQ(plane(0, 12), 0x00);
}

TEST_F(Vga, DacAutoIncrementsOverTheThreeComponents) {
    portWrite(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 4, 5, 70}) // 70 is cut to 6 bits
        portWrite(0x3C9, v);
    const auto& dac = pc::machine().vga.dac;
    EXPECT_EQ(dac[254][0], 1);
    EXPECT_EQ(dac[254][2], 3);
    EXPECT_EQ(dac[255][2], 70 & 0x3F);
    EXPECT_EQ(portRead(0x3C8), 0); // the index wrapped past 255
    portWrite(0x3C7, 254);
    EXPECT_EQ(portRead(0x3C7), 3); // DAC in read mode
    uint8_t read[6];
    for (uint8_t& v : read)
        v = portRead(0x3C9);
    EXPECT_EQ(read[0], 1);
    EXPECT_EQ(read[3], 4);
    EXPECT_EQ(read[5], 70 & 0x3F);
}

TEST_F(Vga, AttributeFlipFlopAlternatesAndInputStatusResetsIt) {
    portRead(0x3DA);
    portWrite(0x3C0, 0x05);
    portWrite(0x3C0, 0x2A);
    EXPECT_EQ(pc::machine().vga.attribute[5], 0x2A);
    portWrite(0x3C0, 0x06); // index ...
    portRead(0x3DA);        // ... forgotten: the next write is an index again
    portWrite(0x3C0, 0x07);
    portWrite(0x3C0, 0x11);
    EXPECT_EQ(pc::machine().vga.attribute[6], 0x14); // the mode's own value stays
    EXPECT_EQ(pc::machine().vga.attribute[7], 0x11);
}

TEST_F(Vga, CrtcRegistersZeroToSevenAreWriteProtectedByRegister11Bit7) {
    uint8_t before = pc::machine().vga.crtc[1];
    portWrite(0x3D4, 0x11);
    portWrite(0x3D5, 0x8C); // protection on
    portWrite(0x3D4, 0x01);
    portWrite(0x3D5, 0x59);
    EXPECT_EQ(pc::machine().vga.crtc[1], before);
    portWrite(0x3D4, 0x11);
    portWrite(0x3D5, 0x0C);
    portWrite(0x3D4, 0x01);
    portWrite(0x3D5, 0x59);
    EXPECT_EQ(pc::machine().vga.crtc[1], 0x59);
}

int retracesInOneSecond() {
    pc::Machine& m = pc::machine();
    m.clock.stepMicros = 100;
    int count = 0;
    bool was = false;
    for (uint64_t t = 0; t < 1000000; t += 100) {
        m.clock.nowMicros = t;
        bool now = pc::vga::portRead(0x3DA) & 0x08;
        count += now && !was;
        was = now;
    }
    return count;
}

TEST_F(Vga, VerticalRetraceComesAtTheModesFrameRate) {
    EXPECT_NEAR(retracesInOneSecond(), 60, 1); // mode 12h: 525 lines at 31.5 kHz
    pc::bios::setVideoMode(0x13);
    EXPECT_NEAR(retracesInOneSecond(), 70, 1); // 449 lines
}

// The input status register at machine time `micros` (the read's own poll moves the
// clock by one step first).
uint8_t statusAt(double micros) {
    pc::Machine& m = pc::machine();
    m.clock.nowMicros = uint64_t(micros) - m.clock.stepMicros;
    return portRead(0x3DA) & 0x09;
}

TEST_F(Vga, DisplayEnableBitIsClearOnlyWhileALineIsDrawn) {
    pc::machine().clock.stepMicros = 100;
    // Mode 12h: 800 dots a line at 25.175 MHz (31.78 us), 640 of them displayed.
    const double line = 800 / 25.175;
    EXPECT_EQ(statusAt(line * 40 + 2), 0x00);   // drawing line 40
    EXPECT_EQ(statusAt(line * 40 + 30), 0x01);  // its horizontal blanking
    EXPECT_EQ(statusAt(line * 481 + 2), 0x01);  // below the last displayed line
    EXPECT_EQ(statusAt(line * 490 + 20), 0x09); // vertical retrace from line 490
}

TEST_F(Vga, ACoarseClockStepStillSeesEachRetraceBeginAndEnd) {
    pc::Machine& m = pc::machine();
    m.clock.stepMicros = 1000; // longer than the retrace itself
    int count = 0;
    bool was = false;
    for (uint64_t t = 0; t < 1000000; t += 1000) {
        m.clock.nowMicros = t;
        bool now = pc::vga::inRetrace();
        count += now && !was;
        was = now;
    }
    EXPECT_NEAR(count, 60, 1);
}

} // namespace
