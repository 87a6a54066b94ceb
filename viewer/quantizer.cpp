// viewer/quantizer.cpp — the quantizer table of the picture and the row collector that
// splits decoded rows into the group planes.
#include "viewer/quantizer.h"

namespace viewer {

QuantizerOperations quantizer = {};
SampleArray groupPlanes[3] = {};

namespace {

uint16_t columnCount = 0;
uint16_t rowsInGroup = 0;

} // namespace

void startQuantizer(uint16_t columns, uint16_t rows) {
    columnCount = columns;
    rowsInGroup = 0;
    quantizer.start(columns, rows);
}

void quantizeRow(const uint8_t* blueGreenRed) {
    uint8_t* red = groupPlanes[0][rowsInGroup];
    uint8_t* green = groupPlanes[1][rowsInGroup];
    uint8_t* blue = groupPlanes[2][rowsInGroup];
    for (uint16_t x = 0; x < columnCount; ++x, blueGreenRed += 3) {
        blue[x] = blueGreenRed[0];
        green[x] = blueGreenRed[1];
        red[x] = blueGreenRed[2];
    }
    if (++rowsInGroup == quantizeGroupRows) {
        rowsInGroup = 0;
        quantizer.colourQuantize(quantizeGroupRows);
    }
}

void finishQuantizer(bool decodingAborted) {
    if (rowsInGroup != 0) {
        const uint16_t rows = rowsInGroup;
        rowsInGroup = 0;
        quantizer.colourQuantize(rows);
    }
    quantizer.finish(decodingAborted);
}

} // namespace viewer
