// viewer/quantize_one_pass.cpp — fixed colour cube or grey ramp, mapping by table sums,
// serpentine Floyd-Steinberg dithering.
#include "viewer/quantize_one_pass.h"

#include <cstring>

#include "viewer/colour_convert.h"
#include "viewer/display_output.h"
#include "viewer/errors.h"
#include "viewer/quantizer.h"
#include "viewer/viewer_settings.h"

namespace viewer {

uint16_t onePassComponents = 0;
uint16_t onePassLevels[4] = {};
uint16_t onePassColours = 0;
SampleArray onePassColourMap = nullptr;
uint8_t* colourIndexTable[4] = {};
SampleArray onePassOutput = nullptr;
bool onePassNextRowRightToLeft = false;

namespace {

constexpr uint16_t kMaximumComponents = 4;
constexpr uint16_t kMaximumColours = 256;

uint16_t columnCount = 0;
// Grey output: the group converted to one component by the colour converter.
SampleArray greyPlane = nullptr;
// The planes the mapping reads: the group planes, or the grey plane.
SampleArray* mappedPlanes = groupPlanes;
// Two error rows of columnCount + 2 cells per component, in sixteenths.
int16_t* errorRows[kMaximumComponents][2] = {};

void (*mapRows)(uint16_t rowCount) = nullptr;

// The value of level j of n levels, spread evenly over 0..255.
int levelValue(int j, int n) {
    return (255 * j + (n - 1) / 2) / (n - 1);
}

// The largest sample value that still maps to level j of n levels.
int levelUpperBound(int j, int n) {
    return ((2 * j + 1) * 255 + (n - 1)) / (2 * (n - 1));
}

void buildColourMapAndIndexTables() {
    onePassColourMap = new_small_sarray(onePassColours, onePassComponents);
    int blockSize = onePassColours;
    for (uint16_t c = 0; c < onePassComponents; ++c) {
        const int levels = onePassLevels[c];
        blockSize /= levels;
        // Colour i has for component c the level of its digit (i / blockSize) mod levels.
        for (int i = 0; i < onePassColours; ++i)
            onePassColourMap[c][i] = uint8_t(levelValue(i / blockSize % levels, levels));
        colourIndexTable[c] = static_cast<uint8_t*>(new_small(256));
        int j = 0;
        for (int v = 0; v < 256; ++v) {
            while (v > levelUpperBound(j, levels))
                ++j;
            colourIndexTable[c][v] = uint8_t(j * blockSize);
        }
    }
}

void mapBySum(uint16_t rowCount) {
    for (uint16_t row = 0; row < rowCount; ++row) {
        uint8_t* out = onePassOutput[row];
        for (uint16_t x = 0; x < columnCount; ++x) {
            int number = 0;
            for (uint16_t c = 0; c < onePassComponents; ++c)
                number += colourIndexTable[c][mappedPlanes[c][row][x]];
            out[x] = uint8_t(number);
        }
    }
}

void mapByThreeComponentSum(uint16_t rowCount) {
    const uint8_t* red = colourIndexTable[0];
    const uint8_t* green = colourIndexTable[1];
    const uint8_t* blue = colourIndexTable[2];
    for (uint16_t row = 0; row < rowCount; ++row) {
        const uint8_t* r = mappedPlanes[0][row];
        const uint8_t* g = mappedPlanes[1][row];
        const uint8_t* b = mappedPlanes[2][row];
        uint8_t* out = onePassOutput[row];
        for (uint16_t x = 0; x < columnCount; ++x)
            out[x] = uint8_t(red[r[x]] + green[g[x]] + blue[b[x]]);
    }
}

// The dithered mapping's table of a component, indexed by a sample plus its error
// (-256..511, the range of the range-limit table, from the middle block): the sample's
// contribution to the colour number after range limiting, the error of the level that it
// chooses and 7 times that error, so that one look-up takes a pixel from its corrected
// value to what it passes on. Built by onePassStart from the index table and colour map.
struct DitherEntry {
    int16_t sevenError;
    int16_t error;
    uint16_t contribution;
    uint16_t unused;
};
DitherEntry ditherTables[kMaximumComponents][768];

void buildDitherTables() {
    for (uint16_t c = 0; c < onePassComponents; ++c) {
        for (int i = 0; i < 768; ++i) {
            const int value = rangeLimit[i - 256];
            const uint8_t contribution = colourIndexTable[c][value];
            // The value of the level chosen: the colour map entry of the contribution,
            // whose digits of the other components are 0.
            const int error = value - onePassColourMap[c][contribution];
            ditherTables[c][i] = {int16_t(7 * error), int16_t(error), contribution, 0};
        }
    }
}

// Floyd-Steinberg over `Components` components at once, each with its own errors. A row
// reads its errors from one error row in its own processing order (cells 1..W) and writes
// the next row's errors into the other in reverse order (cells W..1), because the next row
// runs the other way; cells 0 and W + 1 only take the spill at the row ends. The
// sixteenths a pixel passes on (7 ahead; 3 below behind, 5 below, 1 below ahead) are
// gathered in registers, so that each cell of the next row is stored once, when the last
// pixel that touches it is done.
template <int Components> void mapWithDithering(uint16_t rowCount) {
    const int width = columnCount;
    for (uint16_t row = 0; row < rowCount; ++row) {
        uint8_t* out = onePassOutput[row];
        const bool rightToLeft = onePassNextRowRightToLeft;
        const int step = rightToLeft ? -1 : 1;
        const uint8_t* samples[Components];
        const int16_t* current[Components];
        int16_t* next[Components];
#pragma GCC unroll 4
        for (int c = 0; c < Components; ++c) {
            samples[c] = mappedPlanes[c][row];
            current[c] = errorRows[c][rightToLeft ? 1 : 0];
            next[c] = errorRows[c][rightToLeft ? 0 : 1];
        }
        int ahead[Components] = {};       // 7 e of the pixel before
        int belowBehind[Components] = {}; // e two pixels back + 5 e of the pixel before
        int below[Components] = {};       // e of the pixel before
        int x = rightToLeft ? width - 1 : 0;
        for (int k = 1; k <= width; ++k, x += step) {
            int number = 0;
#pragma GCC unroll 4
            for (int c = 0; c < Components; ++c) {
                const DitherEntry& entry =
                    ditherTables[c][256 + samples[c][x] + ((current[c][k] + 8 + ahead[c]) >> 4)];
                number += entry.contribution;
                next[c][width + 2 - k] = int16_t(belowBehind[c] + 3 * entry.error);
                belowBehind[c] = below[c] + 5 * entry.error;
                below[c] = entry.error;
                ahead[c] = entry.sevenError;
            }
            out[x] = uint8_t(number);
        }
        for (int c = 0; c < Components; ++c)
            next[c][1] = int16_t(belowBehind[c]);
        onePassNextRowRightToLeft = !onePassNextRowRightToLeft;
    }
}

void finishOnePass(bool) {}

} // namespace

uint16_t chooseOnePassLevels(uint16_t components, uint16_t desired, bool colourOutput,
                             uint16_t levels[]) {
    if (components > kMaximumComponents) {
        messageNumber = kMaximumComponents;
        errorExit("Cannot quantize more than %d colour components");
    }
    if (desired > kMaximumColours) {
        messageNumber = kMaximumColours;
        errorExit("Cannot request more than %d quantized colours");
    }

    // The largest r with r^components <= desired.
    int r = 1;
    for (;;) {
        long power = 1;
        for (uint16_t c = 0; c < components; ++c)
            power *= r + 1;
        if (power > desired) {
            if (r < 2) {
                messageNumber = uint16_t(power);
                errorExit("Cannot quantize to fewer than %d colours");
            }
            break;
        }
        ++r;
    }

    if (colourOutput && components == 3) {
        if (desired == 256) {
            levels[0] = 8;
            levels[1] = 8;
            levels[2] = 4;
            return 256;
        }
        static const uint16_t kStart[5][4] = {
            {12, 2, 2, 2}, {18, 2, 3, 2}, {24, 3, 3, 2}, {27, 3, 4, 2}, {36, 3, 3, 3}};
        levels[0] = uint16_t(r * 266 >> 8);
        levels[1] = uint16_t(r * 355 >> 8);
        levels[2] = uint16_t(r * 177 >> 8);
        for (const auto& start : kStart) {
            if (desired < start[0]) {
                levels[0] = start[1];
                levels[1] = start[2];
                levels[2] = start[3];
                break;
            }
        }
        int total = levels[0] * levels[1] * levels[2];
        bool changed = true;
        while (changed) {
            changed = false;
            for (int c = 2; c >= 0; --c) { // blue, green, red
                const int larger = total / levels[c] * (levels[c] + 1);
                if (larger <= desired) {
                    ++levels[c];
                    total = larger;
                    changed = true;
                }
            }
        }
        return uint16_t(total);
    }

    int total = 1;
    for (uint16_t c = 0; c < components; ++c) {
        levels[c] = uint16_t(r);
        total *= r;
    }
    for (uint16_t c = 0; c < components; ++c) {
        const int larger = total / levels[c] * (levels[c] + 1);
        if (larger > desired)
            break;
        ++levels[c];
        total = larger;
    }
    return uint16_t(total);
}

// The picture's height does not matter: groups are mapped as they come.
void onePassStart(uint16_t columns, uint16_t) {
    const bool colourOutput = settings.outColourSpace != ColourGreyscale;
    onePassComponents = colourOutput ? 3 : 1;
    onePassColours = chooseOnePassLevels(onePassComponents, settings.desiredColours, colourOutput,
                                         onePassLevels);
    buildColourMapAndIndexTables();
    loadQuantizerPalette(onePassColourMap, onePassColours, onePassComponents);

    columnCount = columns;
    const uint32_t planeWidth = (uint32_t(columns) + 15) / 16 * 16;
    for (auto& plane : groupPlanes)
        plane = new_small_sarray(planeWidth, quantizeGroupRows);
    onePassOutput = new_small_sarray(planeWidth, quantizeGroupRows);
    mappedPlanes = groupPlanes;
    if (!colourOutput) {
        greyPlane = new_small_sarray(planeWidth, quantizeGroupRows);
        mappedPlanes = &greyPlane;
    }

    onePassNextRowRightToLeft = false;
    if (settings.useDithering != 0) {
        const uint32_t errorRowBytes = (uint32_t(columns) + 2) * sizeof(int16_t);
        if (errorRowBytes > 0xFFFF - 16)
            errorExit("Image too wide for this implementation");
        for (uint16_t c = 0; c < onePassComponents; ++c) {
            for (auto& errorRow : errorRows[c])
                errorRow = static_cast<int16_t*>(new_medium(uint16_t(errorRowBytes)));
            // The second row is filled by the first row before it is read.
            std::memset(errorRows[c][0], 0, errorRowBytes);
        }
        buildDitherTables();
    }
}

void mapOnePassGroup(uint16_t rowCount) {
    if (mappedPlanes != groupPlanes) {
        // One row at a time through the converter, which keeps the first component.
        for (uint16_t row = 0; row < rowCount; ++row) {
            const SampleArray input[3] = {groupPlanes[0] + row, groupPlanes[1] + row,
                                          groupPlanes[2] + row};
            SampleArray grey[1] = {greyPlane + row};
            convertRows(input, grey, 1, columnCount);
        }
    }
    mapRows(rowCount);
}

void quantizeGroup(uint16_t rowCount) {
    mapOnePassGroup(rowCount);
    putQuantizedRows(onePassOutput, rowCount);
}

void selectOnePass() {
    quantizer.start = onePassStart;
    quantizer.colourQuantize = quantizeGroup;
    quantizer.finish = finishOnePass;
    const bool colourOutput = settings.outColourSpace != ColourGreyscale;
    if (settings.useDithering != 0)
        mapRows = colourOutput ? mapWithDithering<3> : mapWithDithering<1>;
    else if (colourOutput)
        mapRows = mapByThreeComponentSum;
    else
        mapRows = mapBySum;
}

} // namespace viewer
