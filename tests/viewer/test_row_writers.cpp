// The row writers: a known row lands in the right bytes of video memory in a planar mode
// (also across a VESA window), an unchained mode, a banked 256-colour VESA mode across a
// window boundary with a granularity smaller than the window, and 15, 16 and 24-bit modes.
#include "tests/viewer/tiff_machine.h"
#include "viewer/picture_description.h"
#include "viewer/row_writers.h"

namespace {

using namespace tiff_test;

class RowWriters : public TiffMachine {
  protected:
    // Output start for a picture `width` wide in `modeNumber`; the next row written is
    // picture row `row`.
    void startFor(uint16_t modeNumber, uint16_t width, uint32_t row,
                  const std::string& extra = "") {
        viewer::startViewer();
        viewer::parseOptionLine(" pic.tif / /R " + std::to_string(modeNumber) + " " + extra,
                                viewer::settings);
        setScreenMode(modeNumber);
        viewer::picture = viewer::PictureDescription{};
        viewer::picture.width = width;
        viewer::picture.height = 2001;
        viewer::picture.bitsPerSample = 8;
        viewer::picture.samplesPerPixel = 1;
        viewer::settings.outColourSpace = viewer::ColourRgb;
        viewer::startOutput();
        viewer::output.sourceRow = row;
    }
};

TEST_F(RowWriters, PlanarRowThroughTheMapMask) {
    startFor(4, 100, 7);
    Bytes row(100);
    for (size_t x = 0; x < row.size(); ++x)
        row[x] = uint8_t((x * 5 + 3) % 16);
    viewer::writeRow(row.data());
    for (uint32_t x = 0; x < 100; ++x)
        ASSERT_EQ(planarPixel(x, 7, 80), row[x]) << x;
    EXPECT_EQ(planarPixel(100, 7, 80), 0);
    EXPECT_EQ(planarPixel(5, 6, 80), 0);
    EXPECT_EQ(planarPixel(5, 8, 80), 0);
}

TEST_F(RowWriters, PlanarRowOfAVesaModeBeyondTheFirstWindow) {
    startMachine([] {
        pc::MachineOptions o;
        o.vesaGranularityKb = 4;
        return o;
    }());
    startFor(12, 1024, 700); // 1024 x 768, 128 bytes a line: line 700 is at 89600
    Bytes row(1024);
    for (size_t x = 0; x < row.size(); ++x)
        row[x] = uint8_t((x / 3) % 16);
    viewer::writeRow(row.data());
    for (uint32_t x = 0; x < 1024; ++x)
        ASSERT_EQ(planarPixel(x, 700, 128), row[x]) << x;
}

TEST_F(RowWriters, UnchainedRowGoesToPlaneXModuloFour) {
    startFor(7, 360, 479); // 360 x 480, 90 bytes a line
    Bytes row(360);
    for (size_t x = 0; x < row.size(); ++x)
        row[x] = uint8_t(x * 7 + 1);
    viewer::writeRow(row.data());
    for (uint32_t x = 0; x < 360; ++x)
        ASSERT_EQ(unchainedPixel(x, 479, 90), row[x]) << x;
    EXPECT_EQ(unchainedPixel(0, 478, 90), 0);
}

TEST_F(RowWriters, BankedRowAcrossAWindowBoundaryWithSmallGranularity) {
    startMachine([] {
        pc::MachineOptions o;
        o.vesaGranularityKb = 4;
        return o;
    }());
    startFor(11, 800, 81); // 800 x 600: line 81 runs from 64800 to 65599
    EXPECT_EQ(viewer::output.granulesPerWindow, 16);
    Bytes row(800);
    for (size_t x = 0; x < row.size(); ++x)
        row[x] = uint8_t(255 - x);
    viewer::writeRow(row.data());
    for (uint32_t x = 0; x < 800; ++x)
        ASSERT_EQ(*linear(81 * 800 + x), row[x]) << x;
    EXPECT_EQ(*linear(81 * 800 + 800), 0);
    EXPECT_EQ(*linear(81 * 800 - 1), 0);
}

TEST_F(RowWriters, DirectPixelsFromFieldSizesAndPositions) {
    struct Case {
        uint16_t mode;
        int bytesPerPixel;
        uint32_t (*pixel)(uint8_t r, uint8_t g, uint8_t b);
    } cases[] = {
        {23, 2,
         [](uint8_t r, uint8_t g, uint8_t b) {
             return uint32_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
         }},
        {24, 2,
         [](uint8_t r, uint8_t g, uint8_t b) {
             return uint32_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
         }},
        {25, 3, [](uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r << 16 | g << 8 | b); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        startMachine(pc::MachineOptions{});
        startFor(c.mode, 800, 50); // 800 x 600: line 50 crosses the first window
        Bytes row(3 * 800);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t(i * 13 + 5);
        viewer::writeRow(row.data());
        const uint32_t line = 800 * uint32_t(c.bytesPerPixel);
        for (uint32_t x = 0; x < 800; ++x) {
            const uint8_t* at = linear(50 * line + x * uint32_t(c.bytesPerPixel));
            uint32_t value = at[0] | at[1] << 8;
            if (c.bytesPerPixel == 3)
                value |= uint32_t(at[2]) << 16;
            const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            ASSERT_EQ(value, c.pixel(r, g, b)) << x;
        }
    }
}

TEST_F(RowWriters, RowsBeyondTheScreenAndColumnsPastItsEdgeAreDropped) {
    startFor(4, 700, 480);
    Bytes row(700, 9);
    viewer::writeRow(row.data()); // row 480 of a 480-line screen
    for (uint32_t o = 0; o < 4 * 38400u; ++o)
        ASSERT_EQ(video()[o], 0) << o;
    viewer::output.sourceRow = 479;
    viewer::writeRow(row.data());
    EXPECT_EQ(planarPixel(639, 479, 80), 9);
    EXPECT_EQ(planarPixel(0, 0, 80), 0); // nothing wrapped to the next line
}

TEST_F(RowWriters, CentredRowsStartAtTheirOffset) {
    startFor(9, 100, 0, "/centre ");
    Bytes row(100);
    for (size_t x = 0; x < row.size(); ++x)
        row[x] = uint8_t(x + 1);
    viewer::writeRow(row.data());
    const uint32_t left = (640 - 99) / 2;
    EXPECT_EQ(viewer::output.centreX, left);
    EXPECT_EQ(viewer::output.centreY, 0); // the picture is taller than the screen
    EXPECT_EQ(*linear(left - 1), 0);
    for (uint32_t x = 0; x < 100; ++x)
        ASSERT_EQ(*linear(left + x), row[x]);
}

} // namespace
