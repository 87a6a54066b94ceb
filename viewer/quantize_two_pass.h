// viewer/quantize_two_pass.h — the two-pass quantizer: while the picture is decoded it is
// stored in three virtual sample arrays and counted in a 64 x 32 x 32 histogram; then a
// colour map is fitted to it by median cut, and the stored picture is read back and mapped
// through an inverse colour map that is filled lazily in the histogram's storage, with or
// without serpentine Floyd-Steinberg dithering.
//
// Owns the histogram (64 medium objects), the box list, the colour map, the stored
// picture, the output rows and the error rows; all go with release_all.
#pragma once
#include <cstdint>

#include "viewer/memory_manager.h"

namespace viewer {

constexpr uint16_t histogramRedCells = 64;   // red >> 2
constexpr uint16_t histogramGreenCells = 32; // green >> 3
constexpr uint16_t histogramBlueCells = 32;  // blue >> 3

// histogram[red cell][green cell * 32 + blue cell]: a saturating count, or in the second
// pass the inverse colour map (0 = not known yet, else colour index + 1).
using HistogramPlane = uint16_t*;

struct ColourBox {
    int16_t redMin, redMax, greenMin, greenMax, blueMin, blueMax; // cell indexes, inclusive
    int32_t colourCount;                                          // non-zero cells in the box
};

// Requires three components and inColourSpace YCbCr ("2-pass quantization only handles
// YCbCr input"); installs the two-pass operations in `quantizer`.
void selectTwoPass();

// Checks desiredColours, allocates the histogram (cleared), the colour map, the error rows
// and the three virtual arrays of the picture, and gives write access to its first group.
void twoPassStart(uint16_t columns, uint16_t rows);

// Adds the group's rows to the histogram, then moves the group planes to the next group.
void prescan(uint16_t rowCount);

// Chooses the colours, loads the palette and runs the second pass (unless aborted).
void finishTwoPass(bool decodingAborted);

// The steps of finishTwoPass, for tests: median cut into twoPassColourMap, returning the
// number of colours; the inverse map fill for the update box of a cell; the mapping of the
// group of stored rows from `firstRow` into twoPassOutput.
uint16_t selectColours(uint16_t desired);
void fillInverseColourMap(int redCell, int greenCell, int blueCell);
void clearHistogram();
void mapTwoPassGroup(int32_t firstRow, uint16_t rowCount);

extern HistogramPlane histogram[histogramRedCells];
extern SampleArray twoPassColourMap; // [component][index], desiredColours wide
extern uint16_t twoPassColours;      // colours actually chosen
extern SampleArray twoPassOutput;    // 16 rows of colour indices

} // namespace viewer
