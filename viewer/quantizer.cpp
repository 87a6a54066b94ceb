// viewer/quantizer.cpp — the quantizer table of the picture and the row collector that
// splits decoded rows into the group planes.
#include "viewer/quantizer.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace viewer {

QuantizerOperations quantizer = {};
SampleArray groupPlanes[3] = {};

namespace {

uint16_t columnCount = 0;
uint16_t rowsInGroup = 0;

// Eight pixels of the row into each plane as one non-temporal store, which goes to memory
// without first taking the line from the cache of the helper thread that read it last.
// Returns the pixels done; the rest are split one by one.
uint16_t streamPixels(const uint8_t* blueGreenRed, uint8_t* red, uint8_t* green, uint8_t* blue) {
#if defined(__x86_64__)
    uint16_t x = 0;
    for (; x + 8 <= columnCount; x += 8, blueGreenRed += 24) {
        uint64_t b = 0, g = 0, r = 0;
        for (int i = 0; i < 8; ++i) {
            b |= uint64_t(blueGreenRed[3 * i]) << (8 * i);
            g |= uint64_t(blueGreenRed[3 * i + 1]) << (8 * i);
            r |= uint64_t(blueGreenRed[3 * i + 2]) << (8 * i);
        }
        _mm_stream_si64(reinterpret_cast<long long*>(blue + x), static_cast<long long>(b));
        _mm_stream_si64(reinterpret_cast<long long*>(green + x), static_cast<long long>(g));
        _mm_stream_si64(reinterpret_cast<long long*>(red + x), static_cast<long long>(r));
    }
    return x;
#else
    (void)blueGreenRed, (void)red, (void)green, (void)blue;
    return 0;
#endif
}

// The group goes to the quantizer; streamed rows are made visible to other threads first
// (non-temporal stores are not ordered with the stores that hand the group on).
void handOverGroup(uint16_t rows) {
#if defined(__x86_64__)
    if (quantizer.planesGoToHelpers)
        _mm_sfence();
#endif
    quantizer.colourQuantize(rows);
}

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
    uint16_t x = 0;
    if (quantizer.planesGoToHelpers) {
        x = streamPixels(blueGreenRed, red, green, blue);
        blueGreenRed += 3 * x;
    }
    for (; x < columnCount; ++x, blueGreenRed += 3) {
        blue[x] = blueGreenRed[0];
        green[x] = blueGreenRed[1];
        red[x] = blueGreenRed[2];
    }
    if (++rowsInGroup == rowGroupRows()) {
        rowsInGroup = 0;
        handOverGroup(rowGroupRows());
    }
}

void finishQuantizer(bool decodingAborted) {
    if (rowsInGroup != 0) {
        const uint16_t rows = rowsInGroup;
        rowsInGroup = 0;
        handOverGroup(rows);
    }
    quantizer.finish(decodingAborted);
}

} // namespace viewer
