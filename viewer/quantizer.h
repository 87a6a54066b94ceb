// viewer/quantizer.h — the colour quantizer of one picture: the table of operations chosen
// once per picture (one pass over a fixed colour cube or grey ramp, or two passes with a
// colour map fitted to the picture) and the row collector that gathers decoded rows into
// groups of 16 for it.
//
// The decoder set-up calls selectOnePass or selectTwoPass, then startQuantizer; every
// decoded row goes to quantizeRow; after the last row or Esc, finishQuantizer.
#pragma once
#include <cstdint>

#include "viewer/memory_manager.h"

namespace viewer {

constexpr uint16_t quantizeGroupRows = 16;

struct QuantizerOperations {
    // Once per picture, after the output start: checks, level or histogram tables, the
    // palette (one pass), the group planes and the error rows. `columns` and `rows` are
    // the picture's size (lastColumn + 1, lastRow + 1).
    void (*start)(uint16_t columns, uint16_t rows);
    // The group of `rowCount` rows (16, or fewer for the last group) now in groupPlanes:
    // one pass maps and shows it; two pass adds it to the histogram and moves the planes
    // to the next group of the stored picture.
    void (*colourQuantize)(uint16_t rowCount);
    // After the group hand-off of the last rows: two pass chooses its colours, loads the
    // palette and shows the picture (not when decoding ended with Esc); one pass has
    // nothing left to do.
    void (*finish)(bool decodingAborted);
    // Whether the group planes are read by helper threads (dithered one pass): the row
    // collector then writes them past its own cache.
    bool planesGoToHelpers;
};

// The operations of this picture (set by selectOnePass or selectTwoPass).
extern QuantizerOperations quantizer;

// The red, green and blue planes of the current group: groupPlanes[c][row][column], at
// least `columns` samples wide and 16 rows high. Set by quantizer.start.
extern SampleArray groupPlanes[3];

// Remembers the picture's size for the row collector and runs quantizer.start.
void startQuantizer(uint16_t columns, uint16_t rows);

// The row collector: one decoded row of `columns` pixels as blue, green, red triples
// (the row hand-off's layout) is split into the group planes; a full group goes to
// quantizer.colourQuantize.
void quantizeRow(const uint8_t* blueGreenRed);
// The same for a row of red, green, blue triples (an RGB picture's own order).
void quantizeRedGreenBlueRow(const uint8_t* redGreenBlue);

// End of decoding: the partly filled group is handed over, then quantizer.finish.
void finishQuantizer(bool decodingAborted);

} // namespace viewer
