// Colour conversion: the range-limit table, the YCbCr-to-RGB tables and converter, the
// greyscale and null converters, and the selection's checks with their messages.
#include "tests/viewer/viewer_machine.h"
#include "viewer/colour_convert.h"
#include "viewer/viewer_main.h"
#include "viewer/viewer_settings.h"

namespace {

using namespace viewer;

// Converts single pixels through the converter that the selection installs, and checks the tables
// behind it. select() puts the two colour spaces into the settings, lets the selection choose a
// converter and starts it; convertPixel() then calls it through convertRows. The settings, the
// component counts and the tables are globals of the viewer, so a test sets what it needs before
// select() and reads the results after it. Refused pairs end the run with a message instead of
// returning.
class ColourConvert : public viewer_test::ViewerMachine {
  protected:
    void SetUp() override {
        ViewerMachine::SetUp();
        startViewer();
        // The selection checks this count against the input space: three suits YCbCr, RGB and YIQ,
        // while greyscale or CMYK with three is refused.
        inputComponents = 3;
        buildRangeLimitTable();
    }

    // One pixel through the installed converter.
    static void convertPixel(const uint8_t in[3], uint8_t out[3]) {
        // Samples are addressed as component, row, column: each component has its own plane, a
        // list of row pointers into it, and an entry in the outer array that points to that list.
        uint8_t planes[3][1] = {{in[0]}, {in[1]}, {in[2]}};
        uint8_t results[3][1] = {};
        SampleRow inRows[3] = {planes[0], planes[1], planes[2]};
        SampleRow outRows[3] = {results[0], results[1], results[2]};
        SampleArray input[3] = {&inRows[0], &inRows[1], &inRows[2]};
        SampleArray output[3] = {&outRows[0], &outRows[1], &outRows[2]};
        convertRows(input, output, 1, 1);
        for (int c = 0; c < 3; ++c)
            out[c] = results[c][0];
    }

    void select(uint16_t in, uint16_t out) {
        settings.inColourSpace = in;
        settings.outColourSpace = out;
        selectColourConverter();
        converterStart();
    }
};

TEST_F(ColourConvert, RangeLimitClampsFromMinus256To511) {
    // The table is indexed with negative values too, so rangeLimit must point 256 entries or more
    // into its storage. Sums of a sample and a chroma offset can then be clamped by a lookup,
    // without a comparison.
    EXPECT_EQ(rangeLimit[-40], 0);
    EXPECT_EQ(rangeLimit[-256], 0);
    EXPECT_EQ(rangeLimit[300], 255);
    EXPECT_EQ(rangeLimit[511], 255);
    EXPECT_EQ(rangeLimit[128], 128);
    EXPECT_EQ(rangeLimit[0], 0);
    EXPECT_EQ(rangeLimit[255], 255);
}

TEST_F(ColourConvert, YCbCrTablesAtTheirEndsAndCentre) {
    select(ColourYCbCr, ColourRgb);
    const YCbCrTables& t = *ycbcrTables;
    // Rounded to the nearest integer: 1.402 x -128 = -179.46 gives -179, and 1.772 x -128 = -226.8
    // gives -227.
    EXPECT_EQ(t.crToRed[0], -179);
    EXPECT_EQ(t.crToRed[255], 178);
    EXPECT_EQ(t.cbToBlue[0], -227);
    EXPECT_EQ(t.cbToBlue[255], 225);
    // Cb and Cr of 128 add nothing: a grey stays grey.
    EXPECT_EQ(t.crToRed[128], 0);
    EXPECT_EQ(t.cbToBlue[128], 0);
    // The green tables are scaled by 65536, and the sum carries an extra half, 32768, so that
    // shifting it right by 16 rounds. The half sits in cbToGreen, which is why the loop below
    // subtracts it there.
    EXPECT_EQ(t.crToGreen[128] + t.cbToGreen[128], 32768);
    for (int i = 0; i < 256; ++i) {
        ASSERT_NEAR(t.crToRed[i], 1.402 * (i - 128), 0.5) << i;
        ASSERT_NEAR(t.cbToBlue[i], 1.772 * (i - 128), 0.5) << i;
        ASSERT_NEAR(t.crToGreen[i] / 65536.0, -0.71414 * (i - 128), 0.01) << i;
        ASSERT_NEAR((t.cbToGreen[i] - 32768) / 65536.0, -0.34414 * (i - 128), 0.01) << i;
    }
}

TEST_F(ColourConvert, YCbCrToRgbPixels) {
    select(ColourYCbCr, ColourRgb);
    struct Case {
        uint8_t in[3], out[3];
    } cases[] = {
        {{128, 128, 128}, {128, 128, 128}},
        {{255, 128, 255}, {255, 164, 255}},
        {{0, 0, 0}, {0, 135, 0}},
    };
    // In the second pixel red is 255 + 178 = 433, clamped to 255, and green is 255 - 90.7, about
    // 164. In the third, red and blue fall below 0 and are clamped, while green gains (0.714 +
    // 0.344) x 128, about 135.
    for (const Case& c : cases) {
        uint8_t out[3];
        convertPixel(c.in, out);
        EXPECT_EQ(out[0], c.out[0]);
        EXPECT_EQ(out[1], c.out[1]);
        EXPECT_EQ(out[2], c.out[2]);
    }
    EXPECT_EQ(colourComponents, 3);
}

TEST_F(ColourConvert, GreyscaleKeepsTheFirstComponentAndNullCopiesAll) {
    settings.quantizeColours = 1;
    select(ColourYCbCr, ColourGreyscale);
    EXPECT_EQ(colourComponents, 1);
    EXPECT_EQ(outputComponents, 1);
    // The converter copies the first component without weighting. With YCbCr input that component
    // is already the brightness, so no table is needed.
    const uint8_t pixel[3] = {0, 255, 0};
    uint8_t out[3] = {};
    convertPixel(pixel, out);
    EXPECT_EQ(out[0], 0); // a pure green pixel is black: only red is kept
    const uint8_t red[3] = {255, 0, 0};
    convertPixel(red, out);
    EXPECT_EQ(out[0], 255);

    settings.quantizeColours = 0;
    select(ColourRgb, ColourRgb);
    EXPECT_EQ(outputComponents, 3);
    const uint8_t any[3] = {12, 34, 56};
    convertPixel(any, out);
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[1], 34);
    EXPECT_EQ(out[2], 56);
}

TEST_F(ColourConvert, SelectionRefusesWhatItCannotConvert) {
    struct Case {
        uint16_t in, out, components;
        const char* message;
    } cases[] = {
        {ColourNone, ColourRgb, 3, "Unsupported colourspace"},
        {6, ColourRgb, 3, "Unsupported colourspace"},
        {ColourGreyscale, ColourGreyscale, 3, "Bogus colourspace"},
        {ColourCmyk, ColourRgb, 3, "Bogus colourspace"},
        {ColourYiq, ColourRgb, 3, "Unsupported colour conversion request"},
        {ColourRgb, ColourGreyscale, 3, "Unsupported colour conversion request"},
        {ColourRgb, ColourYiq, 3, "Unsupported colour conversion request"},
    };
    // The first two cases fail on the input space itself, the next two on its component count, and
    // the last three are valid spaces with no converter between them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        inputComponents = c.components;
        queueKey();
        EXPECT_EQ(runToEnd([&] { select(c.in, c.out); }), 10);
        EXPECT_EQ(screenRow(0), c.message);
    }
    inputComponents = 3;
    // Equal spaces need only a copy, so YIQ passes here although YIQ to RGB is refused above.
    EXPECT_EQ(runToEnd([&] { select(ColourYiq, ColourYiq); }), viewer_test::kReturned);
    EXPECT_EQ(colourComponents, 3);
}

} // namespace
