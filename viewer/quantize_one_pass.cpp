// viewer/quantize_one_pass.cpp — fixed colour cube or grey ramp, mapping by table sums,
// serpentine Floyd-Steinberg dithering.
#include "viewer/quantize_one_pass.h"

#include <cstring>
#include <vector>

#include "viewer/colour_convert.h"
#include "viewer/display_output.h"
#include "viewer/errors.h"
#include "viewer/quantize_helpers.h"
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
// For each component and sample, the table's entry of the sample with no error: the
// dithered mapping starts from it (a load of its own, away from the wait on the pixel
// before) and adds only the error.
const DitherEntry* ditherStarts[kMaximumComponents][256];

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
        for (int sample = 0; sample < 256; ++sample)
            ditherStarts[c][sample] = ditherTables[c] + 256 + sample;
    }
}

// Floyd-Steinberg of component `c` over `rowCount` rows, the first one in the direction
// `rightToLeft` and then alternating, writing the component's contribution to the colour
// numbers into `contribution`. A row reads its errors from one error row in its own
// processing order (cells 1..W) and writes the next row's errors into the other in reverse
// order (cells W..1), because the next row runs the other way; cells 0 and W + 1 only take
// the spill at the row ends. The sixteenths a pixel passes on (7 ahead; 3 below behind,
// 5 below, 1 below ahead) are gathered in registers, so that each cell of the next row is
// stored once, when the last pixel that touches it is done. From pixel to pixel only the
// 7 sixteenths ahead wait on the pixel before: one addition, a shift and the look-up.
void ditherComponent(uint16_t c, SampleArray samples, SampleArray contribution, uint16_t rowCount,
                     bool rightToLeft) {
    const DitherEntry* const* starts = ditherStarts[c];
    const int width = columnCount;
    for (uint16_t row = 0; row < rowCount; ++row, rightToLeft = !rightToLeft) {
        const uint8_t* in = samples[row];
        uint8_t* out = contribution[row];
        const int16_t* current = errorRows[c][rightToLeft ? 1 : 0];
        int16_t* next = errorRows[c][rightToLeft ? 0 : 1];
        const intptr_t step = rightToLeft ? -1 : 1;
        intptr_t ahead = 0;  // 7 e of the pixel before
        int belowBehind = 0; // e two pixels back + 5 e of the pixel before
        int below = 0;       // e of the pixel before
        intptr_t x = rightToLeft ? width - 1 : 0;
        for (int k = 1; k <= width; ++k, x += step) {
            const DitherEntry& entry = starts[in[x]][(intptr_t(current[k]) + 8 + ahead) >> 4];
            out[x] = uint8_t(entry.contribution);
            next[width + 2 - k] = int16_t(belowBehind + 3 * entry.error);
            belowBehind = below + 5 * entry.error;
            below = entry.error;
            ahead = entry.sevenError;
        }
        next[1] = int16_t(belowBehind);
    }
}

// The dithered mapping of a group runs on helper threads, one a component, while the row
// collector fills another set of group planes with the next groups; up to roundsUnderWay
// groups are on the helpers, and each is shown, in order, when the group roundsUnderWay
// after it is handed on or the picture ends. Every group's place (its round modulo
// roundsUnderWay) has its own colour numbers and contribution rows of the second and third
// component; the first component writes into the colour numbers, where the closing step
// adds the other two. The first plane set and the first place's colour numbers are the
// memory manager's; the other sets and rows are host memory of this module.
constexpr uint32_t kPlaneSets = roundsUnderWay + 1;
constexpr uint32_t kHostPlanes = (kPlaneSets - 1) * 3 + roundsUnderWay * 3 - 1;

struct GroupOnHelpers {
    SampleArray planes[3];
    SampleArray contributions[kMaximumComponents]; // [0]: the colour numbers
    uint16_t rows;
    bool firstRowRightToLeft;
};
GroupOnHelpers groupsOnHelpers[roundsUnderWay] = {};

bool mappingOnHelpers = false;
// The third attempt: decoded rows are stored in storedPicture (red, green, blue) and
// mapped after decoding.
bool storingRows = false;
BigSArray* storedPicture[3] = {};
int32_t storedRows = 0;
std::vector<uint8_t> hostBytes;
SampleRow hostRows[kHostPlanes][quantizeGroupRows] = {};
SampleArray planeSets[kPlaneSets][3] = {}; // the collector fills planeSets[fillingSet]
uint32_t fillingSet = 0;
SampleArray placeRows[roundsUnderWay][kMaximumComponents] = {};
uint32_t firstRoundToShow = 1; // the rounds from here on are still to be shown

GroupOnHelpers& groupOf(uint32_t round) {
    return groupsOnHelpers[round % roundsUnderWay];
}

void ditherShare(uint16_t c, uint32_t round) {
    const GroupOnHelpers& group = groupOf(round);
    SampleArray samples = group.planes[c];
    if (mappedPlanes != groupPlanes) {
        // Grey output: one share a round, so one helper does every round, in order, and
        // the grey plane serves one group at a time.
        convertRows(group.planes, &greyPlane, group.rows, columnCount);
        samples = greyPlane;
    }
    ditherComponent(c, samples, group.contributions[c], group.rows, group.firstRowRightToLeft);
}

void addContributions(uint32_t round) {
    const GroupOnHelpers& group = groupOf(round);
    for (uint16_t row = 0; row < group.rows; ++row) {
        uint8_t* out = group.contributions[0][row];
        const uint8_t* green = group.contributions[1][row];
        const uint8_t* blue = group.contributions[2][row];
        for (uint16_t x = 0; x < columnCount; ++x)
            out[x] = uint8_t(out[x] + green[x] + blue[x]);
    }
}

// Hands the group in groupPlanes to the helpers as the next round, in the place of the
// group roundsUnderWay rounds back, which has been shown.
void handGroup(uint16_t rowCount) {
    const uint32_t round = nextHelperRound();
    GroupOnHelpers& group = groupOf(round);
    for (int c = 0; c < 3; ++c)
        group.planes[c] = groupPlanes[c];
    for (uint16_t c = 0; c < onePassComponents; ++c)
        group.contributions[c] = placeRows[round % roundsUnderWay][c];
    group.rows = rowCount;
    group.firstRowRightToLeft = onePassNextRowRightToLeft;
    if (rowCount % 2 != 0)
        onePassNextRowRightToLeft = !onePassNextRowRightToLeft;
    handToHelpers(onePassComponents, ditherShare,
                  onePassComponents == 3 ? addContributions : nullptr);
}

// Awaits the oldest group still to be shown; its colour numbers become onePassOutput.
uint16_t awaitOldestGroup() {
    const uint32_t round = firstRoundToShow++;
    awaitRound(round);
    onePassOutput = groupOf(round).contributions[0];
    return groupOf(round).rows;
}

void showGroupsOnHelpers(uint32_t throughRound) {
    while (firstRoundToShow <= throughRound) {
        const uint16_t rows = awaitOldestGroup();
        putQuantizedRows(onePassOutput, rows);
    }
}

// The host plane sets and rows of `planeWidth` samples, and the first round of the picture.
void startMappingOnHelpers(uint32_t planeWidth) {
    hostBytes.resize(size_t(planeWidth) * quantizeGroupRows * kHostPlanes);
    for (uint32_t plane = 0; plane < kHostPlanes; ++plane)
        for (uint16_t row = 0; row < quantizeGroupRows; ++row)
            hostRows[plane][row] =
                hostBytes.data() + (size_t(plane) * quantizeGroupRows + row) * planeWidth;
    uint32_t used = 0;
    auto take = [&used]() { return hostRows[used++]; };
    for (int c = 0; c < 3; ++c)
        planeSets[0][c] = groupPlanes[c];
    for (uint32_t set = 1; set < kPlaneSets; ++set)
        for (int c = 0; c < 3; ++c)
            planeSets[set][c] = take();
    for (uint32_t place = 0; place < roundsUnderWay; ++place)
        for (int c = 0; c < 3; ++c)
            placeRows[place][c] = place == 0 && c == 0 ? onePassOutput : take();
    fillingSet = 0;
    firstRoundToShow = nextHelperRound();
}

// The group planes, colour numbers, grey plane and error rows of the mapping, and the
// helpers' rows.
void startMapping() {
    const bool colourOutput = onePassComponents == 3;
    const uint32_t planeWidth = (uint32_t(columnCount) + 15) / 16 * 16;
    for (auto& plane : groupPlanes)
        plane = new_small_sarray(planeWidth, rowGroupRows());
    onePassOutput = new_small_sarray(planeWidth, rowGroupRows());
    mappedPlanes = groupPlanes;
    if (!colourOutput) {
        greyPlane = new_small_sarray(planeWidth, rowGroupRows());
        mappedPlanes = &greyPlane;
    }

    onePassNextRowRightToLeft = false;
    if (settings.useDithering != 0) {
        const uint32_t errorRowBytes = (uint32_t(columnCount) + 2) * sizeof(int16_t);
        for (uint16_t c = 0; c < onePassComponents; ++c) {
            for (auto& errorRow : errorRows[c])
                errorRow = static_cast<int16_t*>(new_large_medium(errorRowBytes));
            // The second row is filled by the first row before it is read.
            std::memset(errorRows[c][0], 0, errorRowBytes);
        }
        buildDitherTables();
        startMappingOnHelpers(planeWidth);
    }
}

// After decoding, in the third attempt: the stored rows go through the row collector
// and the mapping as the decoded rows would have.
void mapStoredRows() {
    storingRows = false;
    const int32_t rows = storedRows;
    startMapping();
    auto* blueGreenRed = static_cast<uint8_t*>(new_large_medium(3 * uint32_t(columnCount)));
    for (int32_t row = 0; row < rows; ++row) {
        SampleArray planes[3];
        for (int c = 0; c < 3; ++c)
            planes[c] = access_big_sarray(storedPicture[c], row, false);
        for (uint16_t x = 0; x < columnCount; ++x) {
            blueGreenRed[3 * x] = planes[2][0][x];
            blueGreenRed[3 * x + 1] = planes[1][0][x];
            blueGreenRed[3 * x + 2] = planes[0][0][x];
        }
        quantizeRow(blueGreenRed);
    }
}

void finishOnePass(bool) {
    if (storingRows)
        mapStoredRows();
    if (mappingOnHelpers)
        showGroupsOnHelpers(nextHelperRound() - 1);
}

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

// The picture's height does not matter (groups are mapped as they come) except when the
// rows are stored first.
void onePassStart(uint16_t columns, uint16_t rows) {
    // A picture that ended without its finish step may have left a group on the helpers.
    awaitHelpers();
    const bool colourOutput = settings.outColourSpace != ColourGreyscale;
    onePassComponents = colourOutput ? 3 : 1;
    onePassColours = chooseOnePassLevels(onePassComponents, settings.desiredColours, colourOutput,
                                         onePassLevels);
    buildColourMapAndIndexTables();
    loadQuantizerPalette(onePassColourMap, onePassColours, onePassComponents);

    columnCount = columns;
    storingRows = mapAfterDecoding();
    if (storingRows) {
        // The third attempt at a picture (memory_manager.h): the rows wait in virtual
        // arrays until decoding is over.
        const int32_t planeWidth = (int32_t(columns) + 15) / 16 * 16;
        for (auto& array : storedPicture)
            array = new_big_sarray(int32_t(rows), planeWidth, 1);
        realize_big_arrays(0, 0, 0);
        storedRows = 0;
        for (int c = 0; c < 3; ++c)
            groupPlanes[c] = access_big_sarray(storedPicture[c], 0, true);
        return;
    }
    startMapping();
}

void mapOnePassGroup(uint16_t rowCount) {
    if (mappingOnHelpers) {
        showGroupsOnHelpers(nextHelperRound() - 1);
        handGroup(rowCount);
        awaitOldestGroup();
        return;
    }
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
    if (storingRows) {
        storedRows += rowCount;
        if (storedRows < storedPicture[0]->rowsInArray)
            for (int c = 0; c < 3; ++c)
                groupPlanes[c] = access_big_sarray(storedPicture[c], storedRows, true);
        return;
    }
    if (!mappingOnHelpers) {
        mapOnePassGroup(rowCount);
        putQuantizedRows(onePassOutput, rowCount);
        return;
    }
    // The group roundsUnderWay back is shown, its place and its plane set are taken over:
    // the one by this group, the other by the collector for the next.
    const uint32_t round = nextHelperRound();
    if (round > roundsUnderWay)
        showGroupsOnHelpers(round - roundsUnderWay);
    handGroup(rowCount);
    fillingSet = (fillingSet + 1) % kPlaneSets;
    for (int c = 0; c < 3; ++c)
        groupPlanes[c] = planeSets[fillingSet][c];
}

void selectOnePass() {
    quantizer.start = onePassStart;
    quantizer.colourQuantize = quantizeGroup;
    quantizer.finish = finishOnePass;
    const bool colourOutput = settings.outColourSpace != ColourGreyscale;
    // A thumbnail started again for base memory hands its rows on in order with the rows
    // it leaves out (picture_rows.cpp), so its groups are mapped here as they come.
    const bool reducedThumbnail =
        settings.thumbnailRun != 0 && rowGroupRows() < fullRowGroupRows && !mapAfterDecoding();
    mappingOnHelpers = settings.useDithering != 0 && !reducedThumbnail;
    quantizer.planesGoToHelpers = mappingOnHelpers;
    if (colourOutput)
        mapRows = mapByThreeComponentSum;
    else
        mapRows = mapBySum;
}

} // namespace viewer
