// viewer/colour_convert.cpp — range limiting and the colour converters.
#include "viewer/colour_convert.h"

#include <cstring>

#include "viewer/errors.h"
#include "viewer/viewer_settings.h"

namespace viewer {

// Turns decoded component planes into the planes a quantizer or the output takes.
// selectColourConverter checks the pair of colour spaces and leaves a start step and a row step in
// `converter`; converterStart runs the first, convertRows the second for each batch of rows. The
// YCbCr step reads both rangeLimit and ycbcrTables, so both tables must be built before its first
// row.
uint16_t inputComponents = 3;
uint16_t colourComponents = 3;
uint16_t outputComponents = 1;
uint8_t* rangeLimit = nullptr;
YCbCrTables* ycbcrTables = nullptr;

namespace {

using ConvertStep = void (*)(const SampleArray* input, SampleArray* output, uint16_t rows,
                             uint16_t width);
using StartStep = void (*)();

struct ColourConverter {
    StartStep start;
    ConvertStep convert;
};
ColourConverter converter{};

// 0 marks a colour space with no converter here; selectColourConverter ends the run on it.
uint16_t componentsOf(uint16_t space) {
    switch (space) {
    case ColourGreyscale:
        return 1;
    case ColourRgb:
    case ColourYCbCr:
    case ColourYiq:
        return 3;
    case ColourCmyk:
        return 4;
    default:
        return 0;
    }
}

// Takes component 0 alone. For YCbCr and YIQ input that is the luma plane, so no arithmetic is
// needed.
void greyscaleConvert(const SampleArray* input, SampleArray* output, uint16_t rows,
                      uint16_t width) {
    for (uint16_t r = 0; r < rows; ++r)
        std::memcpy(output[0][r], input[0][r], width);
}

void nullConvert(const SampleArray* input, SampleArray* output, uint16_t rows, uint16_t width) {
    for (uint16_t c = 0; c < inputComponents; ++c)
        for (uint16_t r = 0; r < rows; ++r)
            std::memcpy(output[c][r], input[c][r], width);
}

void ycbcrConvert(const SampleArray* input, SampleArray* output, uint16_t rows, uint16_t width) {
    const YCbCrTables& t = *ycbcrTables;
    for (uint16_t r = 0; r < rows; ++r) {
        const uint8_t* y = input[0][r];
        const uint8_t* cb = input[1][r];
        const uint8_t* cr = input[2][r];
        uint8_t* red = output[0][r];
        uint8_t* green = output[1][r];
        uint8_t* blue = output[2][r];
        for (uint16_t x = 0; x < width; ++x) {
            const int luma = y[x];
            // The sum can leave 0..255 but stays inside the table: luma 255 with Cr 255 gives 255
            // + 178 = 433, which reads as 255; luma 0 with Cb 0 gives -227 for blue, which reads
            // as 0.
            red[x] = rangeLimit[luma + t.crToRed[cr[x]]];
            // The green terms stay scaled by 65536 until they are added, so they are rounded once;
            // the half for that rounding is already in cbToGreen and must not be added to
            // crToGreen too.
            green[x] = rangeLimit[luma + ((t.cbToGreen[cb[x]] + t.crToGreen[cr[x]]) >> 16)];
            blue[x] = rangeLimit[luma + t.cbToBlue[cb[x]]];
        }
    }
}

} // namespace

// The four tables of the YCbCr-to-RGB converter.
void buildYCbCrTables() {
    ycbcrTables = static_cast<YCbCrTables*>(new_small(sizeof(YCbCrTables)));
    // Cb and Cr are centred on 128 (JFIF); the multipliers are 1.402, 1.772, 0.71414 and
    // 0.34414 scaled by 65536, the red and blue terms rounded to whole levels.
    for (int i = 0; i < 256; ++i) {
        const int32_t x = i - 128;
        ycbcrTables->crToRed[i] = int16_t((91881 * x + 32768) >> 16);
        ycbcrTables->cbToBlue[i] = int16_t((116130 * x + 32768) >> 16);
        ycbcrTables->crToGreen[i] = -46802 * x;
        ycbcrTables->cbToGreen[i] = -22554 * x + 32768;
    }
}

void buildRangeLimitTable() {
    auto* table = static_cast<uint8_t*>(new_small(768));
    std::memset(table, 0, 256);
    for (int i = 0; i < 256; ++i)
        table[256 + i] = uint8_t(i);
    std::memset(table + 512, 255, 256);
    // Points 256 bytes into the block, which is what makes negative indices down to -256 valid.
    rangeLimit = table + 256;
}

void selectColourConverter() {
    const uint16_t in = settings.inColourSpace;
    const uint16_t expected = componentsOf(in);
    if (expected == 0)
        errorExit("Unsupported colourspace");
    if (expected != inputComponents)
        errorExit("Bogus colourspace");

    const char* const unsupported = "Unsupported colour conversion request";
    switch (settings.outColourSpace) {
    case ColourGreyscale:
        colourComponents = 1;
        if (in != ColourGreyscale && in != ColourYCbCr && in != ColourYiq)
            errorExit(unsupported);
        converter = {nullptr, greyscaleConvert};
        break;
    case ColourRgb:
        colourComponents = 3;
        if (in == ColourYCbCr)
            converter = {buildYCbCrTables, ycbcrConvert};
        else if (in == ColourRgb)
            converter = {nullptr, nullConvert};
        else
            errorExit(unsupported);
        break;
    default:
        if (settings.outColourSpace != in)
            errorExit(unsupported);
        // Input and output spaces are equal here, so every component passes through, four for
        // CMYK.
        colourComponents = inputComponents;
        converter = {nullptr, nullConvert};
        break;
    }
    // Depends on colourComponents, so it has to follow the switch.
    outputComponents = settings.quantizeColours != 0 ? 1 : colourComponents;
}

void converterStart() {
    if (converter.start != nullptr)
        converter.start();
}

void convertRows(const SampleArray* input, SampleArray* output, uint16_t rows, uint16_t width) {
    converter.convert(input, output, rows, width);
}

} // namespace viewer
