// viewer/display_output.h — putting decoded rows on the screen: the geometry of the mode
// number and the VESA mode information, the displayed size ("aspect", "sizex"/"sizey"),
// centring, the row and column selection, the screen palette (DAC, EGA palette registers,
// grey palettes), the row writer of the display class, and putQuantizedRows for the
// quantizers. A thumbnail run collects rows into the thumbnail instead (thumbnail_output).
#pragma once
#include <cstdint>

#include "viewer/memory_manager.h"

namespace viewer {

// Writes one row (W indices, or W blue, green, red triples in the direct class) as the
// picture row output.sourceRow.
using RowWriter = void (*)(const uint8_t* row);

struct OutputState {
    uint16_t screenWidth, screenHeight, bytesPerLine, videoMode;
    uint16_t pictureWidth, pictureHeight;
    uint16_t centreX, centreY;
    uint16_t stepX, stepY;
    bool selecting; // "aspect" with steps: rows and columns go through the tables
    uint16_t rowTable[1024];
    uint16_t rowTableCount;
    uint16_t nextTableRow; // the next entry of rowTable to be met
    uint16_t* columnTable; // source column of each displayed column
    uint16_t columnCount;  // displayed columns
    uint8_t* rowBuffer;
    uint32_t rowBufferBytes;
    uint8_t* planeBuffer; // 16-colour class: four planes of one row
    uint16_t rowWidth;    // W = lastColumn + 1
    uint8_t screenPalette[256][3];
    uint8_t egaRegisters[17];
    // VESA window data.
    uint8_t window;
    uint16_t windowSegment;
    uint32_t windowBytes;
    uint16_t granulesPerWindow;
    int32_t currentWindow; // -1 until the first switch
    uint8_t bytesPerPixel; // direct class: 2 or 3
    uint8_t redSize, redPosition, greenSize, greenPosition, blueSize, bluePosition;
    uint32_t sourceRow; // rows handed to the row writer so far
    // Grey output from a quantizer: indices become the grey level of its colour map. Set
    // by the decoder set-up after the output start, which clears it.
    bool greyQuantized;
    uint8_t greyLevel[256];
};

extern OutputState output;
extern RowWriter writeRow;

// Sets the geometry, the row writer, the displayed size and position and the row buffer
// for the picture described by `picture` (picture_description.h). "Picture must be greyscale or
// RGB" unless outColourSpace is one of them.
void startOutput();

// Loads the screen palette from `count` red, green, blue colours (8-bit components), made
// grey when "greyscale" is in force.
void loadPicturePalette(uint16_t count, const uint8_t (*colours)[3]);
// A quantizer's colour map (colourMap[component][index], 1 or 3 components): kept for
// grey output and loaded as the palette; in grey output the fixed grey palette instead.
void loadQuantizerPalette(SampleArray colourMap, uint16_t count, uint16_t components);
// The 30/59/11 grey weighting of an 8-bit colour.
uint8_t greyOf(uint8_t red, uint8_t green, uint8_t blue);

// Rows of colour indices from a quantizer.
void putQuantizedRows(SampleArray rows, uint16_t count);

// Hands a row to the row writer and counts it.
void showRow(const uint8_t* row);
// The displayed row of the current source row before centring (its place in the row
// selection), or -1 when the selection leaves it out.
int32_t listedRow();
// Whether the row writer would put the current row anywhere on the screen; skipRow passes
// over a row that it would not.
bool rowWillShow();
void skipRow();
// Source columns 0 up to the last one the row writer puts on the screen: the rest of a row
// need not be unpacked or given its colours.
uint32_t columnsShown();

// The displayed size of "aspect" and the steps; exposed for the thumbnail set-up.
void computeSteps(uint16_t marginX, uint16_t marginY);
void buildSelectionTables();

} // namespace viewer
