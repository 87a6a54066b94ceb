// viewer/colour_convert.h — colour conversion between the decoded planes and the
// quantizers: the range-limit table, the selection of the converter with its checks, and
// the greyscale, null and YCbCr-to-RGB converters.
#pragma once
#include <cstdint>

#include "viewer/memory_manager.h"

namespace viewer {

// Components of the decoded planes (3 from start-up), of a converted pixel and of an
// output pixel (1 when quantizing: one colour index).
extern uint16_t inputComponents;
extern uint16_t colourComponents;
extern uint16_t outputComponents;

// The middle block of the 768-byte range-limit table: rangeLimit[i] for i in -256..511 is
// i clamped to 0..255.
extern uint8_t* rangeLimit;
void buildRangeLimitTable();

// Checks inColourSpace against inputComponents and installs the converter for
// outColourSpace; ends the run on a combination it cannot convert.
void selectColourConverter();
// The installed converter's start step.
void converterStart();
// Converts `rows` rows of `width` samples from input[component][0..] into
// output[component][0..] with the installed converter.
void convertRows(const SampleArray* input, SampleArray* output, uint16_t rows, uint16_t width);

// The YCbCr-to-RGB tables (built by that converter's start step).
struct YCbCrTables {
    int16_t crToRed[256];
    int16_t cbToBlue[256];
    int32_t crToGreen[256];
    int32_t cbToGreen[256];
};
extern YCbCrTables* ycbcrTables;
// Allocates and fills them (also for rows converted before a quantizer, picture_rows.h).
void buildYCbCrTables();

} // namespace viewer
