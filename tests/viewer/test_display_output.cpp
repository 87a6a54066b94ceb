// Display output: centring, the "aspect" sizing with its mode corrections and margins, the
// row and column selection, the palettes of each class and the grey palettes, and the
// message for a colour space the output cannot show.
#include "pc/machine.h"
#include "tests/viewer/tiff_machine.h"
#include "viewer/picture_description.h"
#include "viewer/tiff/strip_decoder.h"

namespace {

using namespace tiff_test;

// Sets up the output for a given option line and picture size, then checks the computed placement
// and scaling and the colours that reach the emulated VGA. startFor() runs the steps before a
// picture is drawn, and the tests read the outcome from viewer::output, from the DAC and attribute
// registers or from video memory. Palette tests go on to load colours, which are converted
// according to the mode and the greyscale option chosen there. Tests that try several modes start
// a new machine in between.
class DisplayOutput : public TiffMachine {
  protected:
    // The order matters: the options give the mode number that setScreenMode() needs, and
    // startOutput() works from the mode, the picture's size and the colour space. The colour space
    // is set after parsing, because startOutput() ends the run unless it is greyscale or RGB.
    void startFor(const std::string& options, uint32_t width, uint32_t height) {
        viewer::startViewer();
        viewer::parseOptionLine(" pic.tif / /" + options, viewer::settings);
        setScreenMode(viewer::settings.modeNumber);
        viewer::picture = viewer::PictureDescription{};
        viewer::picture.width = width;
        viewer::picture.height = height;
        viewer::picture.bitsPerSample = 8;
        viewer::picture.samplesPerPixel = 1;
        viewer::settings.outColourSpace = viewer::ColourRgb;
        viewer::startOutput();
    }
    static uint32_t listedRows() { return viewer::output.rowTableCount; }
};

TEST_F(DisplayOutput, CentredPictureInMode4) {
    startFor("R 4 /centre ", 320, 200);
    // The mode is 640 x 480, and half of what the picture leaves free goes before it: (640 - 320)
    // / 2 = 160 and (480 - 200) / 2 = 140.
    EXPECT_EQ(viewer::output.centreX, 160);
    EXPECT_EQ(viewer::output.centreY, 140);
}

TEST_F(DisplayOutput, AspectInMode3ShowsAboutAQuarterFewerRows) {
    startFor("R 3 /aspect ", 640, 480);
    ASSERT_TRUE(viewer::output.selecting);
    // 479 rows shrunk by 26 % to fit 350 lines (355), by the mode's 27 % (260), grown
    // again by 25 % (325): 325 of the 480 rows are shown, where a plain fit would show
    // every line of the screen's height on a 4:3 picture.
    EXPECT_EQ(viewer::output.pictureHeight, 325);
    // The width takes the same 26 % and 25 % steps but not the mode's 27 %: 639 - 166 = 473, then
    // 473 + 118 = 591.
    EXPECT_EQ(viewer::output.pictureWidth, 591);
    // The step is in hundredths of a picture row: 47900 / 325 gives 147, so about one row in 1.47
    // is listed. Over 480 rows the accumulator reaches 47900, and 47900 / 147 gives the 325 listed
    // rows.
    EXPECT_EQ(viewer::output.stepY, 479 * 100 / (350 - 25));
    EXPECT_EQ(listedRows(), 325u);
}

TEST_F(DisplayOutput, LargePictureInMode9IsReducedUniformlyWithAMargin) {
    startFor("R 9 /aspect ", 2000, 1000);
    ASSERT_TRUE(viewer::output.selecting);
    // The width decides the reduction: 2000 / 640 is 3.1, while 1000 / 480 is only 2.1. The limits
    // leave room for the margin, so the test does not fix its exact size.
    const uint32_t columns = viewer::output.columnCount;
    const uint32_t rows = listedRows();
    EXPECT_LE(columns, 640u);
    EXPECT_LE(rows, 480u);
    EXPECT_GE(columns, 600u);
    EXPECT_NEAR(double(columns) / rows, 2.0, 0.1); // the same reduction both ways
}

TEST_F(DisplayOutput, SmallPictureWithAspectIsNotScaled) {
    startFor("R 9 /aspect ", 200, 100);
    // The picture already fits, so no selection tables are needed and it is not enlarged.
    EXPECT_FALSE(viewer::output.selecting);
}

TEST_F(DisplayOutput, ModeCorrectionsForNonSquarePixels) {
    // Sizes count from 0, so 100 pixels give 99, and the percentages are cut to whole pixels: 99 x
    // 27 / 100 is 26, leaving 73. Modes 3, 2 and 8 shorten the height, 6 and 7 the width, and 4
    // has no correction.
    struct Case {
        const char* options;
        uint16_t width, height;
    } cases[] = {
        {"R 3 /aspect ", 99, 99 - 99 * 27 / 100}, {"R 2 /aspect ", 99, 99 - 99 * 58 / 100},
        {"R 8 /aspect ", 99, 99 - 99 * 16 / 100}, {"R 6 /aspect ", 99 - 99 * 45 / 100, 99},
        {"R 7 /aspect ", 99 - 99 * 45 / 100, 99}, {"R 4 /aspect ", 99, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        startFor(c.options, 100, 100);
        EXPECT_EQ(viewer::output.pictureWidth, c.width);
        EXPECT_EQ(viewer::output.pictureHeight, c.height);
        startMachine(pc::MachineOptions{});
    }
}

TEST_F(DisplayOutput, RowSelectionListsRowsByThePercentStep) {
    viewer::startViewer();
    viewer::settings.aspect = 1;
    viewer::picture.height = 10;
    viewer::picture.width = 1;
    viewer::output.stepX = 0;
    // Set by hand instead of by startOutput(), so that the step is exactly two and a half rows and
    // the accumulator can be followed.
    viewer::output.stepY = 250;
    viewer::output.screenWidth = 640;
    viewer::buildSelectionTables();
    // acc before each row: 0, 100, 200, 300 (listed, 50), 150, 250 (listed, 0), 100, 200,
    // 300 (listed, 50), 150.
    const std::vector<uint16_t> expected = {3, 5, 8};
    ASSERT_EQ(viewer::output.rowTableCount, expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(viewer::output.rowTable[i], expected[i]);
}

TEST_F(DisplayOutput, OutputNeedsGreyOrRgb) {
    viewer::startViewer();
    viewer::parseOptionLine(" pic.tif / /R 4 ", viewer::settings);
    viewer::settings.outColourSpace = viewer::ColourYCbCr;
    queueKey();
    EXPECT_EQ(runToEnd([] { viewer::startOutput(); }), 10);
    EXPECT_EQ(screenRow(0), "Picture must be greyscale or RGB");
}

TEST_F(DisplayOutput, SixteenColourPaletteGoesToTheDacWithTheAttributeMapping) {
    startFor("R 4 ", 10, 10);
    uint8_t colours[16][3];
    for (int i = 0; i < 16; ++i)
        colours[i][0] = uint8_t(i * 16), colours[i][1] = uint8_t(255 - i), colours[i][2] = 8;
    viewer::loadPicturePalette(16, colours);
    const auto& dac = pc::machine().vga.dac;
    // DAC entries have six bits a colour, so the eight-bit values lose their lowest two: 48
    // becomes 12 and 252 becomes 63.
    EXPECT_EQ(dac[3][0], 3 * 16 >> 2);
    EXPECT_EQ(dac[3][1], (255 - 3) >> 2);
    // The standard attribute registers send colour 6 to DAC entry 20 and colours 8 to 15 to
    // entries 56 to 63. Colours loaded only at 0 to 15 would not all be seen.
    EXPECT_EQ(dac[20][0], 6 * 16 >> 2);      // entry 6 again at 20
    EXPECT_EQ(dac[56 + 5][0], 13 * 16 >> 2); // entries 8 to 15 at 56 to 63
}

TEST_F(DisplayOutput, EgaRegistersForModes0Dh0Eh) {
    startFor("R 1 ", 10, 10);
    uint8_t colours[16][3] = {};
    colours[1][0] = 52;  // red low intensity
    colours[2][1] = 120; // green high intensity
    colours[3][2] = 188; // blue both
    colours[4][0] = colours[4][1] = colours[4][2] = 255;
    viewer::loadPicturePalette(16, colours);
    // A register has two bits for each colour: 01h, 02h and 04h are the strong blue, green and
    // red, 08h, 10h and 20h the weak ones. Blue at 188 sets both of its bits, 01h + 08h = 09h.
    EXPECT_EQ(viewer::output.egaRegisters[0], 0x00);
    EXPECT_EQ(viewer::output.egaRegisters[1], 0x20);
    EXPECT_EQ(viewer::output.egaRegisters[2], 0x02);
    EXPECT_EQ(viewer::output.egaRegisters[3], 0x09);
    EXPECT_EQ(viewer::output.egaRegisters[4], 0x3F);
    EXPECT_EQ(pc::machine().vga.attribute[4], 0x3F);
}

TEST_F(DisplayOutput, GreyPalettesByWeightingAndForEgaRegisters) {
    startFor("R 9 /greyscale ", 10, 10);
    uint8_t colours[256][3] = {};
    colours[1][0] = 200, colours[1][1] = 100, colours[1][2] = 40;
    viewer::loadPicturePalette(256, colours);
    // The values are cut to six bits first and each product is truncated on its own: 15 + 14 + 1 =
    // 30.
    const uint8_t g = uint8_t((200 >> 2) * 30 / 100 + (100 >> 2) * 59 / 100 + (40 >> 2) * 11 / 100);
    EXPECT_EQ(pc::machine().vga.dac[1][0], g);
    EXPECT_EQ(pc::machine().vga.dac[1][2], g);

    startMachine(pc::MachineOptions{});
    startFor("R 2 /greyscale ", 10, 10);
    uint8_t ega[16][3] = {};
    // Colours become register bits first and are then moved to a grey register. Here 60 sets only
    // the weak bit and 200 both, so entry 3 is 24h + 12h + 08h = 3Eh before it becomes 3Fh.
    ega[1][2] = 60;                              // 08h becomes 07h
    ega[2][0] = ega[2][1] = ega[2][2] = 60;      // 38h becomes 07h
    ega[3][0] = ega[3][1] = 200, ega[3][2] = 60; // 3Eh becomes 3Fh
    viewer::loadPicturePalette(16, ega);
    EXPECT_EQ(viewer::output.egaRegisters[0], 0x00);
    EXPECT_EQ(viewer::output.egaRegisters[1], 0x07);
    EXPECT_EQ(viewer::output.egaRegisters[2], 0x07);
    EXPECT_EQ(viewer::output.egaRegisters[3], 0x3F);
}

TEST_F(DisplayOutput, QuantizerGreyOutputUsesTheFixedGreyPalettes) {
    struct Case {
        const char* options;
        int index;
        uint8_t dac;
    } cases[] = {{"R 9 /greyscale ", 200, 50}, {"R 4 /greyscale ", 5, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        startFor(c.options, 10, 10);
        // Set after startFor(), which starts the output anew, and before the palette is loaded,
        // which depends on it.
        viewer::output.greyQuantized = true;
        // The levels are left at zero, so the non-zero DAC values expected below cannot come from
        // the map.
        uint8_t levels[256] = {};
        uint8_t* map[1] = {levels};
        viewer::loadQuantizerPalette(map, 16, 1);
        EXPECT_EQ(pc::machine().vga.dac[c.index][0], c.dac);
        startMachine(pc::MachineOptions{});
    }
    startFor("R 1 /greyscale ", 10, 10);
    viewer::output.greyQuantized = true;
    // Register i stands for the level 17 x i, so 85 and 170 fall on registers 5 and 10, where the
    // expected values change to 38h and 07h.
    uint8_t levels[4] = {0, 85, 170, 255};
    uint8_t* map[1] = {levels};
    viewer::loadQuantizerPalette(map, 4, 1);
    const uint8_t expected[16] = {0,    0,    0, 0, 0, 0x38, 0x38, 0x38,
                                  0x38, 0x38, 7, 7, 7, 7,    0x3F, 0x3F};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(viewer::output.egaRegisters[i], expected[i]) << i;
}

TEST_F(DisplayOutput, PutQuantizedRowsMapsGreyIndicesToTheirLevels) {
    startFor("R 4 /greyscale ", 4, 4);
    viewer::output.greyQuantized = true;
    uint8_t levels[16];
    for (int k = 0; k < 16; ++k)
        levels[k] = uint8_t(17 * k);
    uint8_t* map[1] = {levels};
    // Must come before the rows: putQuantizedRows() is given only indices, and their levels come
    // from the map passed here.
    viewer::loadQuantizerPalette(map, 16, 1);
    uint8_t row[4] = {0, 3, 9, 15};
    uint8_t* rows[1] = {row};
    viewer::putQuantizedRows(rows, 1);
    for (uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(planarPixel(x, 0, 80), row[x]); // 17k & 15 is k again
    // The count of rows already put out moves on by one, so a further call would continue below
    // this row.
    EXPECT_EQ(viewer::output.sourceRow, 1u);
}

} // namespace
