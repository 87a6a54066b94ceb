// viewer/quantize_two_pass.cpp — histogram and stored picture in the first pass, median cut,
// lazily filled inverse colour map, mapping with or without Floyd-Steinberg dithering.
#include "viewer/quantize_two_pass.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "pc/bios/bios.h"
#include "pc/hardware/processors.h"
#include "viewer/colour_convert.h"
#include "viewer/display_output.h"
#include "viewer/errors.h"
#include "viewer/quantize_helpers.h"
#include "viewer/quantizer.h"
#include "viewer/viewer_settings.h"

namespace viewer {

HistogramPlane histogram[histogramRedCells] = {};
SampleArray twoPassColourMap = nullptr;
uint16_t twoPassColours = 0;
SampleArray twoPassOutput = nullptr;

namespace {

constexpr uint16_t kHistogramPlaneCells = histogramGreenCells * histogramBlueCells;
constexpr uint16_t kHistogramPlaneBytes = kHistogramPlaneCells * sizeof(uint16_t);
constexpr uint16_t kSaturated = 0xFFFF;
constexpr uint16_t kEscape = 0x011B; // scan code 1, character 27
constexpr int kComponents = 3;

// Update boxes of the inverse colour map, in cells.
constexpr int kUpdateRedCells = 8;
constexpr int kUpdateGreenCells = 4;
constexpr int kUpdateBlueCells = 4;

BigSArray* picture[kComponents] = {};
uint16_t columnCount = 0;
uint16_t rowCount = 0;
int32_t storedRows = 0;   // rows added to the histogram (and so to the stored picture)
int32_t nextGroupRow = 0; // first row of the group the planes give write access to
ColourBox* boxes = nullptr;
int16_t* errorRows[2] = {}; // (W + 2) cells of three components, taken but see errorWords
int32_t outputWidth = 0;    // samples of an output row
bool gatherAfterDecoding = false;
int currentErrorRow = 0;
bool nextRowRightToLeft = false;

uint16_t& cell(int red, int green, int blue) {
    return histogram[red][green * histogramBlueCells + blue];
}

// Red cell i stands for the sample 4 i + 2, a green or blue cell j for 8 j + 4.
int redCentre(int cellIndex) {
    return 4 * cellIndex + 2;
}
int greenBlueCentre(int cellIndex) {
    return 8 * cellIndex + 4;
}

// Whether the plane `at` of `axis` (0 red, 1 green, 2 blue) inside the box holds a colour.
bool planeHasColour(const ColourBox& box, int axis, int at) {
    const int redLow = axis == 0 ? at : box.redMin, redHigh = axis == 0 ? at : box.redMax;
    const int greenLow = axis == 1 ? at : box.greenMin;
    const int greenHigh = axis == 1 ? at : box.greenMax;
    const int blueLow = axis == 2 ? at : box.blueMin, blueHigh = axis == 2 ? at : box.blueMax;
    for (int r = redLow; r <= redHigh; ++r)
        for (int g = greenLow; g <= greenHigh; ++g)
            for (int b = blueLow; b <= blueHigh; ++b)
                if (cell(r, g, b) != 0)
                    return true;
    return false;
}

// Moves each bound inwards past planes of zero cells, red first, then green, then blue;
// then counts the non-zero cells.
void updateBox(ColourBox& box) {
    int16_t* bounds[kComponents][2] = {
        {&box.redMin, &box.redMax}, {&box.greenMin, &box.greenMax}, {&box.blueMin, &box.blueMax}};
    for (int axis = 0; axis < kComponents; ++axis) {
        int16_t& low = *bounds[axis][0];
        int16_t& high = *bounds[axis][1];
        for (int at = low; at <= high; ++at) {
            if (planeHasColour(box, axis, at)) {
                low = int16_t(at);
                break;
            }
        }
        for (int at = high; at >= low; --at) {
            if (planeHasColour(box, axis, at)) {
                high = int16_t(at);
                break;
            }
        }
    }
    int32_t count = 0;
    for (int r = box.redMin; r <= box.redMax; ++r)
        for (int g = box.greenMin; g <= box.greenMax; ++g)
            for (int b = box.blueMin; b <= box.blueMax; ++b)
                count += cell(r, g, b) != 0;
    box.colourCount = count;
}

bool splittable(const ColourBox& box) {
    return box.redMin < box.redMax || box.greenMin < box.greenMax || box.blueMin < box.blueMax;
}

ColourBox* boxWithMostColours(int boxCount) {
    ColourBox* chosen = nullptr;
    int32_t most = 0;
    for (int i = 0; i < boxCount; ++i) {
        if (boxes[i].colourCount > most && splittable(boxes[i])) {
            chosen = &boxes[i];
            most = boxes[i].colourCount;
        }
    }
    return chosen;
}

ColourBox* largestBox(int boxCount) {
    ColourBox* chosen = nullptr;
    long largest = 0;
    for (int i = 0; i < boxCount; ++i) {
        const long red = 2L * (boxes[i].redMax - boxes[i].redMin);
        const long green = 2L * (boxes[i].greenMax - boxes[i].greenMin);
        const long blue = 2L * (boxes[i].blueMax - boxes[i].blueMin);
        const long norm = red * red + green * green + blue * blue;
        if (norm > largest) {
            chosen = &boxes[i];
            largest = norm;
        }
    }
    return chosen;
}

// Halves the box on its longest axis into itself and `added`.
void splitBox(ColourBox& box, ColourBox& added) {
    added = box;
    int axis = 0;
    int length = 2 * (box.redMax - box.redMin);
    if (2 * (box.greenMax - box.greenMin) > length) {
        axis = 1;
        length = 2 * (box.greenMax - box.greenMin);
    }
    if (2 * (box.blueMax - box.blueMin) > length)
        axis = 2;
    int16_t* lows[kComponents] = {&box.redMin, &box.greenMin, &box.blueMin};
    int16_t* highs[kComponents] = {&box.redMax, &box.greenMax, &box.blueMax};
    int16_t* addedLows[kComponents] = {&added.redMin, &added.greenMin, &added.blueMin};
    const int middle = (*lows[axis] + *highs[axis]) / 2;
    *highs[axis] = int16_t(middle);
    *addedLows[axis] = int16_t(middle + 1);
    updateBox(box);
    updateBox(added);
}

// The mean of the box's cell centres weighted by their counts.
void computeBoxColour(const ColourBox& box, int index) {
    long long total = 0, red = 0, green = 0, blue = 0;
    for (int r = box.redMin; r <= box.redMax; ++r) {
        for (int g = box.greenMin; g <= box.greenMax; ++g) {
            for (int b = box.blueMin; b <= box.blueMax; ++b) {
                const long long count = cell(r, g, b);
                total += count;
                red += count * redCentre(r);
                green += count * greenBlueCentre(g);
                blue += count * greenBlueCentre(b);
            }
        }
    }
    if (total == 0)
        total = 1; // only an empty histogram has an empty box
    twoPassColourMap[0][index] = uint8_t((red + total / 2) / total);
    twoPassColourMap[1][index] = uint8_t((green + total / 2) / total);
    twoPassColourMap[2][index] = uint8_t((blue + total / 2) / total);
}

// The least and greatest squared distance from `value` to any point of low..high.
void axisDistances(int value, int low, int high, int32_t& least, int32_t& greatest) {
    const int32_t nearest = std::max({low - value, value - high, 0});
    const int32_t farthest = std::max(value - low, high - value);
    least = nearest * nearest;
    greatest = farthest * farthest;
}

uint16_t lookUp(int red, int green, int blue) {
    const int redCell = red >> 2, greenCell = green >> 3, blueCell = blue >> 3;
    uint16_t& entry = cell(redCell, greenCell, blueCell);
    if (entry == 0)
        fillInverseColourMap(redCell, greenCell, blueCell);
    return uint16_t(entry - 1);
}

void mapWithoutDithering(SampleArray planes[], uint16_t count) {
    for (uint16_t row = 0; row < count; ++row) {
        const uint8_t* red = planes[0][row];
        const uint8_t* green = planes[1][row];
        const uint8_t* blue = planes[2][row];
        uint8_t* out = twoPassOutput[row];
        for (uint16_t x = 0; x < columnCount; ++x)
            out[x] = uint8_t(lookUp(red[x], green[x], blue[x]));
    }
}

// The dithered mapping's copy of the inverse colour map, as packed words: 7 times each
// component of the chosen colour in lanes 0-2 and its number + 1 in lane 3 (0 = not known
// yet), so that one look-up gives both the screen's colour and the 7 sixteenths passed
// ahead. The words are found by a pixel's sum as it is, before its lanes are limited to the
// sums of 0..255: the slot of a sum is bits 6-13 of its red lane, 7-13 of its green and
// blue lanes, so that the look-up waits on no limiting. The slots of sums in range (red
// slots 128-191, green and blue 64-95) are the cells of the inverse map, filled by
// fillInverseColourMap and cleared with the histogram; a slot out of range takes a copy of
// the cell its limited sum falls in the first time it is used. A slot's number has the
// green slot in bits 0-6, the red slot in bits 7-14 and the blue slot in bits 16-22, so
// that green and blue lie as far apart as in a sum and one shift takes both. 2^23 slots,
// of which a picture touches the pages it needs: the mapping is made once and its pages
// are given back (reading as zeros again) when the histogram is cleared.
constexpr int kRedSlotShift = 7, kBlueSlotShift = 16;
constexpr size_t kSlots = size_t(1) << 23;
constexpr int kRedSlotsBelow = 128, kGreenBlueSlotsBelow = 64;
uint64_t* ditherSlots = nullptr;

void clearDitherSlots() {
    constexpr size_t bytes = kSlots * sizeof(uint64_t);
    if (ditherSlots == nullptr) {
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc(); // as the host's other buffers do
        ditherSlots = static_cast<uint64_t*>(mapped);
    } else if (madvise(ditherSlots, bytes, MADV_DONTNEED) != 0) {
        std::memset(ditherSlots, 0, bytes);
    }
}

uint64_t& ditherSlot(int redSlot, int greenSlot, int blueSlot) {
    return ditherSlots[size_t(greenSlot) | size_t(redSlot) << kRedSlotShift |
                       size_t(blueSlot) << kBlueSlotShift];
}

uint64_t& ditherCell(int red, int green, int blue) {
    return ditherSlot(red + kRedSlotsBelow, green + kGreenBlueSlotsBelow,
                      blue + kGreenBlueSlotsBelow);
}

// The dithered mapping works on packed words of three 16-bit lanes, red, green and blue
// from the lowest bits up; a sum of such words is exact lane by lane as long as each lane of
// the result lies in 0..65535, whatever the signs of the lanes added on the way.
constexpr uint64_t kLanes = 0x0000'0001'0001'0001;
// An error row cell holds the error + kErrorBias, so that it is never negative and three
// cells read as one word give the three lanes.
constexpr int kErrorBias = 4096;
// A pixel's sum, lane by lane: 16 times the sample, + the error from the row above, + 8 to
// round, + 7 times the error of the pixel before, + kSumBias; 4104..16360 for any sample
// and errors, 8192..12287 when the corrected value (sum >> 4) - 512 lies in 0..255.
constexpr int kSumBias = 8192;

// Tables of the dithered mapping, rebuilt for each group: indexed by a cell's value (colour
// index + 1), the chosen colour in the lanes of a packed word.
struct DitherTables {
    uint64_t mapped[257];
};
DitherTables ditherTables;

void buildDitherTables() {
    DitherTables& t = ditherTables;
    for (int i = 0; i < twoPassColours; ++i) {
        uint64_t packed = 0;
        for (int c = 0; c < kComponents; ++c)
            packed |= uint64_t(twoPassColourMap[c][i]) << (16 * c);
        t.mapped[i + 1] = packed;
    }
}

// The dithered mapping's error rows: a packed word a cell, (W + 2) cells, the error + its
// bias in each lane (lane 3 is left to whatever borrows reach it). A pixel stores its
// errors for the row below in one step, and before a row is mapped the part of each
// pixel's sum that does not wait on the pixel before (16 times its sample, its error from
// above and the constant part) is made in place for the whole row, 8 pixels at a time.
// The two rows of 16-bit cells in base memory (errorRows) are still taken, so that a
// picture needs the base memory it always did.
std::vector<uint64_t> errorWords[2];

// The lanes' constant part of a sum: 8 + kSumBias, less the error cells' bias.
constexpr uint64_t kSumPart = (8 + kSumBias - kErrorBias) * kLanes;

uint64_t packedSamples(const uint8_t* red, const uint8_t* green, const uint8_t* blue, intptr_t x) {
    return uint64_t(red[x]) | uint64_t(green[x]) << 16 | uint64_t(blue[x]) << 32;
}

// words[x + 1] of the row's error cells becomes pixel x's own part of its sum.
void addRowParts(uint64_t* words, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                 intptr_t width) {
    intptr_t x = 0;
#if defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i part = _mm_set1_epi64x(int64_t(kSumPart));
    for (; x + 8 <= width; x += 8) {
        const auto eight = [&](const uint8_t* plane) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + x)),
                                     zero);
        };
        const __m128i r = eight(red), g = eight(green), b = eight(blue);
        const __m128i redGreen[2] = {_mm_unpacklo_epi16(r, g), _mm_unpackhi_epi16(r, g)};
        const __m128i blueZero[2] = {_mm_unpacklo_epi16(b, zero), _mm_unpackhi_epi16(b, zero)};
        for (int half = 0; half < 2; ++half) {
            const __m128i pairs[2] = {_mm_unpacklo_epi32(redGreen[half], blueZero[half]),
                                      _mm_unpackhi_epi32(redGreen[half], blueZero[half])};
            for (int pair = 0; pair < 2; ++pair) {
                auto* at = reinterpret_cast<__m128i*>(words + x + 1 + 4 * half + 2 * pair);
                const __m128i sixteenTimes = _mm_slli_epi16(pairs[pair], 4);
                _mm_storeu_si128(
                    at, _mm_add_epi64(_mm_add_epi64(_mm_loadu_si128(at), part), sixteenTimes));
            }
        }
    }
#endif
    for (; x < width; ++x)
        words[x + 1] += 16 * packedSamples(red, green, blue, x) + kSumPart;
}

// The corrected values of a sum, limited to 0..255 lane by lane without a branch, times
// 16: a lane below 8192 has bit 13 clear; a lane above 12287 has bits 12 and 13 set, and
// bit 14 once 4096 is added (no sum reaches 16384). The low nibbles are left out, so that
// a multiple of the result shifted right by 4 has nothing of the next lane.
uint64_t sixteenTimesLimited(uint64_t sum) {
    constexpr uint64_t kBit13 = 0x2000 * kLanes, kBit14 = 0x4000 * kLanes;
    const uint64_t notBelow = sum & kBit13;
    const uint64_t above = (sum + 0x1000 * kLanes) & kBit14;
    // 0x0FF0 in each lane whose bit is set, 0 in the others.
    const uint64_t keep = (notBelow >> 1) - (notBelow >> 9);
    const uint64_t fill = (above >> 2) - (above >> 10);
    return (sum & keep) | fill;
}

// The word at `offset` of the slots, in one load that adds the offset to the base itself
// (the compiler would add them first, a step more in the wait from pixel to pixel).
inline uint64_t readSlot(const uint8_t* slots, uintptr_t offset) {
#if defined(__x86_64__)
    uint64_t word;
    asm("movq (%1,%2), %0" : "=r"(word) : "r"(slots), "r"(offset) : "memory");
    return word;
#else
    uint64_t word;
    std::memcpy(&word, slots + offset, sizeof word);
    return word;
#endif
}

// The byte offset of a sum's dither slot (ditherSlots).
uintptr_t slotOffset(uint64_t sum) {
    // Green (sum bits 23-29) to bits 3-9 and blue (39-45) to 19-25 in one shift; red
    // (bits 6-13) to 10-17.
    return ((sum >> 20) & 0x3F803F8) | ((sum << 4) & 0x3FC00);
}

// The word of a slot that holds none yet: the cell of the limited values, filled first
// when it is not known either, copied into the slot.
uint64_t fillSlot(uint64_t& slot, uint64_t values) {
    const auto value = [&](int c) { return int(values >> (16 * c) & 0xFFFF); };
    const int red = value(0) >> 2, green = value(1) >> 3, blue = value(2) >> 3;
    uint64_t& cell = ditherCell(red, green, blue);
    if (cell == 0)
        fillInverseColourMap(red, green, blue);
    slot = cell;
    return cell;
}

// Serpentine Floyd-Steinberg, the three components at once in packed words. The errors of
// this row are read from one error row and the next row's errors are written into the
// other. The sixteenths that a pixel passes on (7 ahead; 3 below behind, 5 below, 1 below
// ahead) are gathered in registers, so that each cell of the next row is stored once, when
// the last pixel that touches it is done; the cells at the row ends take the spill and are
// never read.
//
// From one pixel to the next only the 7 sixteenths ahead wait on the pixel before, and the
// wait is kept short: the dither slot's address is the sum shifted and masked, with no
// look-up and no limiting; the slot gives 7 times the chosen colour, and the next pixel's
// sum is what was known before (its own part, made for the whole row) less that, plus 7
// times this pixel's limited values, which are worked out while the slot is read.
void mapWithDithering(SampleArray planes[], uint16_t count) {
    static_assert(std::endian::native == std::endian::little, "lanes are read as words");
    const intptr_t width = columnCount;
    const uint64_t* mapped = ditherTables.mapped;
    auto* slotBytes = reinterpret_cast<uint8_t*>(ditherSlots);
    if (width == 0)
        return;
    for (uint16_t row = 0; row < count; ++row) {
        uint64_t* parts = errorWords[currentErrorRow].data();
        uint64_t* next = errorWords[1 - currentErrorRow].data();
        addRowParts(parts, planes[0][row], planes[1][row], planes[2][row], width);
        uint8_t* out = twoPassOutput[row];
        const intptr_t step = nextRowRightToLeft ? -1 : 1;
        intptr_t x = nextRowRightToLeft ? width - 1 : 0;
        const intptr_t end = nextRowRightToLeft ? -1 : width;
        uint64_t* behind = next + (x + 1 - step);       // below and behind pixel x
        const uint64_t* ahead = parts + (x + 1 + step); // the next pixel's part
        uint64_t sum = parts[x + 1];
        // e two pixels back + 5 e of the pixel before (for the cell below and behind); e of
        // the pixel before (below); each with the error cells' bias.
        uint64_t behindErrors = kErrorBias * kLanes, belowErrors = kErrorBias * kLanes;
        for (; x != end; x += step, ahead += step, behind += step) {
            const uintptr_t offset = slotOffset(sum);
            uint64_t word = readSlot(slotBytes, offset);
            uint8_t* slot = slotBytes + offset;
            // Beside the slot's read: the limited values, 7 times them, and the next pixel's
            // part (the last pixel's is a spill cell's).
            const uint64_t sixteenTimes = sixteenTimesLimited(sum);
            const uint64_t values = sixteenTimes >> 4;
            const uint64_t sevenValues = (sixteenTimes >> 1) - values; // 8 v - v, a step less
            if (word < uint64_t(1) << 48) [[unlikely]]
                word = fillSlot(*reinterpret_cast<uint64_t*>(slot), values);
            const uint64_t value = word >> 48;
            out[x] = uint8_t(value - 1);
            uint64_t aheadLessWord = *ahead - word;
            asm("" : "+r"(aheadLessWord));
            sum = aheadLessWord + sevenValues;
            const uint64_t errors = values - mapped[value];
            *behind = behindErrors + 3 * errors;
            behindErrors = belowErrors + 5 * errors;
            belowErrors = errors + kErrorBias * kLanes;
        }
        // The cell below the last pixel; the one below and ahead of it is spill.
        *behind = behindErrors;
        currentErrorRow = 1 - currentErrorRow;
        nextRowRightToLeft = !nextRowRightToLeft;
    }
}

void allocateHistogram() {
    for (auto& plane : histogram)
        plane = static_cast<HistogramPlane>(new_medium(kHistogramPlaneBytes));
    clearHistogram();
}

// The output rows of a group and, with dithering, the two error rows.
void allocateMappingRows() {
    twoPassOutput = new_small_sarray(uint32_t(outputWidth), rowGroupRows());
    if (settings.useDithering != 0) {
        const uint32_t errorRowBytes = (uint32_t(columnCount) + 2) * kComponents * sizeof(int16_t);
        for (auto& errorRow : errorRows) {
            errorRow = static_cast<int16_t*>(new_large_medium(errorRowBytes));
            std::fill_n(errorRow, (uint32_t(columnCount) + 2) * kComponents, int16_t(kErrorBias));
        }
        for (auto& words : errorWords)
            words.assign(size_t(columnCount) + 2, kErrorBias * kLanes);
    }
}

void accessGroup(int32_t firstRow, bool writable, SampleArray planes[]) {
    for (int c = 0; c < kComponents; ++c)
        planes[c] = access_big_sarray(picture[c], firstRow, writable);
}

// The rows of a stored group, for reading: where they are when the stored picture can be
// read in place (no copy back into the memory buffer), else through accessGroup.
struct GroupRows {
    SampleRow rows[kComponents][fullRowGroupRows];
    SampleArray planes[kComponents];
};

void readGroup(int32_t firstRow, GroupRows& group) {
    bool inPlace = true;
    for (int c = 0; c < kComponents && inPlace; ++c) {
        inPlace = rows_in_place(picture[c], firstRow, group.rows[c]);
        group.planes[c] = group.rows[c];
    }
    if (!inPlace)
        accessGroup(firstRow, false, group.planes);
}

// Whether the first pass counts each group on a helper thread while the next group is
// decoded: from the stored picture's bytes in place where it is kept in XMS, else from a
// copy of the group in host memory (only where a second processor runs the helper: on one,
// the copy would be work of its own).
bool countOnHelper = false;
bool planeInPlace[kComponents] = {};

// Groups whose stored bytes a helper readies for their first write ahead of the decoding,
// so that storing a group does not wait on the system to give its memory pages.
constexpr int32_t kGroupsPrepared = 4;

// A group handed to the helper: its rows (read in place, or the memory buffer's for the
// last group, or the copies) and the first row of the group whose bytes are readied then.
struct CountedGroup {
    SampleRow rows[kComponents][fullRowGroupRows];
    SampleArray planes[kComponents];
    uint16_t rowCount;
    int32_t preparedRow;
    std::vector<uint8_t> copies; // the planes not kept in place, a group each
};
CountedGroup countedGroups[roundsUnderWay];

// Whether the decoded rows go straight into the stored picture's bytes in place (every
// plane in XMS), in place of the memory buffer and a transfer for each group.
bool storeInPlace = false;
SampleRow groupRowsInPlace[kComponents][fullRowGroupRows];

// Gives the group planes write access to the group from `firstRow`.
void writeGroup(int32_t firstRow) {
    if (storeInPlace) {
        for (int c = 0; c < kComponents; ++c) {
            if (!write_rows_in_place(picture[c], firstRow, groupRowsInPlace[c]))
                errorExit("Virtual array controller messed up");
            groupPlanes[c] = groupRowsInPlace[c];
        }
        return;
    }
    accessGroup(firstRow, true, groupPlanes);
}

void prepareGroups(int32_t firstRow, int32_t groups) {
    for (int c = 0; c < kComponents; ++c)
        prepare_big_sarray_rows(picture[c], firstRow, groups * rowGroupRows());
}

} // namespace

void twoPassStart(uint16_t columns, uint16_t rows) {
    // A picture that ended without its finish step may have left a group on the helpers.
    awaitHelpers();
    const uint16_t desired = settings.desiredColours;
    if (desired < 2)
        errorExit("Cannot request less than 8 quantized colours");
    if (desired > 256) {
        messageNumber = 256;
        errorExit("Cannot request more than %d quantized colours");
    }
    columnCount = columns;
    rowCount = rows;
    storedRows = 0;
    nextGroupRow = 0;
    twoPassColours = 0;

    // Groups of fewer rows than 16 (a picture that base memory could not hold in groups of
    // 16 rows): the histogram, the output rows and the error rows are taken only after
    // decoding, when the decoder's own buffers are given back, and the histogram is
    // gathered from the stored picture then.
    gatherAfterDecoding = rowGroupRows() < fullRowGroupRows;
    if (gatherAfterDecoding)
        for (auto& plane : histogram)
            plane = nullptr;
    else
        allocateHistogram();
    boxes = static_cast<ColourBox*>(new_small(uint16_t(desired * sizeof(ColourBox))));
    twoPassColourMap = new_small_sarray(desired, kComponents);

    const int32_t planeWidth = (int32_t(columns) + 15) / 16 * 16;
    const int32_t planeRows = (int32_t(rows) + 15) / 16 * 16;
    outputWidth = planeWidth;
    currentErrorRow = 0;
    nextRowRightToLeft = false;
    if (!gatherAfterDecoding)
        allocateMappingRows();

    for (auto& component : picture)
        component = new_big_sarray(planeRows, planeWidth, rowGroupRows());
    const int32_t smallBlocksPerRow = settings.blockSmoothing != 0 ? 4 : 1;
    realize_big_arrays(0, smallBlocksPerRow * 2 * 3 * 8 * planeWidth, 2 * 3 * planeWidth * 10);
    bool allInPlace = true;
    for (int c = 0; c < kComponents; ++c) {
        planeInPlace[c] = big_sarray_in_place(picture[c]);
        allInPlace = allInPlace && planeInPlace[c];
    }
    storeInPlace = allInPlace;
    writeGroup(0);
    countOnHelper = !gatherAfterDecoding && (allInPlace || pc::processors::usable() > 1);
    for (CountedGroup& group : countedGroups)
        group.copies.assign(
            countOnHelper && !allInPlace ? size_t(kComponents) * fullRowGroupRows * columns : 0, 0);
    if (countOnHelper)
        handToHelpers(
            1, [](uint16_t, uint32_t) { prepareGroups(0, kGroupsPrepared); }, nullptr);
}

namespace {

void countColours(const SampleArray planes[], uint16_t count) {
    for (uint16_t row = 0; row < count; ++row) {
        const uint8_t* red = planes[0][row];
        const uint8_t* green = planes[1][row];
        const uint8_t* blue = planes[2][row];
        for (uint16_t x = 0; x < columnCount; ++x) {
            uint16_t& entry = cell(red[x] >> 2, green[x] >> 3, blue[x] >> 3);
            if (entry != kSaturated)
                ++entry;
        }
    }
}

// The histogram of the stored picture, read back group by group.
void gatherStoredPicture() {
    allocateHistogram();
    for (int32_t first = 0; first < storedRows; first += rowGroupRows()) {
        SampleArray planes[kComponents];
        accessGroup(first, false, planes);
        countColours(planes, uint16_t(std::min<int32_t>(rowGroupRows(), storedRows - first)));
    }
    allocateMappingRows();
}

// Share 0 counts the group's colours; share 1, on a helper of its own, gives the pages of a
// group further on their memory, so that neither waits for the other.
void countGroupOnHelper(uint16_t share, uint32_t round) {
    const CountedGroup& group = countedGroups[round % roundsUnderWay];
    if (share == 0)
        countColours(group.planes, group.rowCount);
    else
        prepareGroups(group.preparedRow, 1);
}

// The place of the next group handed to the helper, once the round that used it is done;
// the planes not kept in place are copied into it from the group planes.
CountedGroup& takeCountPlace(uint16_t count) {
    const uint32_t round = nextHelperRound();
    if (round > roundsUnderWay)
        awaitRound(round - roundsUnderWay);
    CountedGroup& group = countedGroups[round % roundsUnderWay];
    for (int c = 0; c < kComponents; ++c) {
        group.planes[c] = group.rows[c];
        if (planeInPlace[c])
            continue;
        for (uint16_t r = 0; r < count; ++r) {
            group.rows[c][r] =
                group.copies.data() + (size_t(c) * fullRowGroupRows + r) * columnCount;
            std::memcpy(group.rows[c][r], groupPlanes[c][r], columnCount);
        }
    }
    return group;
}

// Hands the group stored from `firstRow` to the helper. A plane kept in place is read in
// the store's bytes after the group was moved out of the memory buffer, or for the last
// group in the memory buffer, which no row changes any more.
void handGroupCount(CountedGroup& group, int32_t firstRow, uint16_t count) {
    for (int c = 0; c < kComponents; ++c)
        if (planeInPlace[c] && !rows_in_place(picture[c], firstRow, group.rows[c]))
            errorExit("Virtual array controller messed up");
    group.rowCount = count;
    group.preparedRow = firstRow + kGroupsPrepared * rowGroupRows();
    handToHelpers(2, countGroupOnHelper, nullptr);
}

} // namespace

void prescan(uint16_t count) {
    const int32_t firstRow = nextGroupRow;
    CountedGroup* counted = countOnHelper ? &takeCountPlace(count) : nullptr;
    if (!gatherAfterDecoding && !countOnHelper)
        countColours(groupPlanes, count);
    storedRows = nextGroupRow + count;
    nextGroupRow += rowGroupRows();
    if (nextGroupRow < rowCount)
        writeGroup(nextGroupRow);
    if (counted != nullptr)
        handGroupCount(*counted, firstRow, count);
}

void clearHistogram() {
    for (auto& plane : histogram)
        std::memset(plane, 0, kHistogramPlaneBytes);
    clearDitherSlots();
}

uint16_t selectColours(uint16_t desired) {
    awaitHelpers(); // the groups counted on a helper
    boxes[0] = {0, histogramRedCells - 1, 0, histogramGreenCells - 1, 0, histogramBlueCells - 1, 0};
    updateBox(boxes[0]);
    int boxCount = 1;
    while (boxCount < desired) {
        ColourBox* chosen =
            boxCount * 2 <= desired ? boxWithMostColours(boxCount) : largestBox(boxCount);
        if (chosen == nullptr)
            break;
        splitBox(*chosen, boxes[boxCount]);
        ++boxCount;
    }
    for (int i = 0; i < boxCount; ++i)
        computeBoxColour(boxes[i], i);
    twoPassColours = uint16_t(boxCount);
    return twoPassColours;
}

void fillInverseColourMap(int redCell, int greenCell, int blueCell) {
    const int redFirst = redCell / kUpdateRedCells * kUpdateRedCells;
    const int greenFirst = greenCell / kUpdateGreenCells * kUpdateGreenCells;
    const int blueFirst = blueCell / kUpdateBlueCells * kUpdateBlueCells;
    // The box's extreme cell centres in sample units.
    const int redLow = redCentre(redFirst), redHigh = redLow + 28;
    const int greenLow = greenBlueCentre(greenFirst), greenHigh = greenLow + 24;
    const int blueLow = greenBlueCentre(blueFirst), blueHigh = blueLow + 24;

    int32_t least[256], greatest[256];
    int32_t bound = INT32_MAX;
    for (int i = 0; i < twoPassColours; ++i) {
        int32_t redLeast, redGreatest, greenLeast, greenGreatest, blueLeast, blueGreatest;
        axisDistances(twoPassColourMap[0][i], redLow, redHigh, redLeast, redGreatest);
        axisDistances(twoPassColourMap[1][i], greenLow, greenHigh, greenLeast, greenGreatest);
        axisDistances(twoPassColourMap[2][i], blueLow, blueHigh, blueLeast, blueGreatest);
        least[i] = 4 * redLeast + greenLeast + blueLeast;
        greatest[i] = 4 * redGreatest + greenGreatest + blueGreatest;
        bound = std::min(bound, greatest[i]);
    }
    uint8_t candidates[256];
    int candidateCount = 0;
    for (int i = 0; i < twoPassColours; ++i) {
        if (least[i] <= bound)
            candidates[candidateCount++] = uint8_t(i);
    }

    // Each candidate in turn against every cell of the box (red counts four times as much
    // as green and blue), the cells a row of blue at a time; a later candidate takes a cell only
    // when it is strictly nearer, so that the first of equally near colours stays.
    constexpr int kBoxCells = kUpdateRedCells * kUpdateGreenCells * kUpdateBlueCells;
    int32_t bestDistance[kBoxCells], bestColour[kBoxCells];
    std::fill_n(bestDistance, kBoxCells, INT32_MAX);
    std::fill_n(bestColour, kBoxCells, 0);
    for (int k = 0; k < candidateCount; ++k) {
        const int colour = candidates[k];
        int32_t red[kUpdateRedCells], green[kUpdateGreenCells], blue[kUpdateBlueCells];
        for (int r = 0; r < kUpdateRedCells; ++r) {
            const int32_t d = 2 * (redCentre(redFirst + r) - twoPassColourMap[0][colour]);
            red[r] = d * d;
        }
        for (int g = 0; g < kUpdateGreenCells; ++g) {
            const int32_t d = greenBlueCentre(greenFirst + g) - twoPassColourMap[1][colour];
            green[g] = d * d;
        }
        for (int b = 0; b < kUpdateBlueCells; ++b) {
            const int32_t d = greenBlueCentre(blueFirst + b) - twoPassColourMap[2][colour];
            blue[b] = d * d;
        }
        for (int rg = 0; rg < kUpdateRedCells * kUpdateGreenCells; ++rg) {
            const int32_t redGreen = red[rg / kUpdateGreenCells] + green[rg % kUpdateGreenCells];
            int32_t* distances = bestDistance + rg * kUpdateBlueCells;
            int32_t* colours = bestColour + rg * kUpdateBlueCells;
            for (int b = 0; b < kUpdateBlueCells; ++b) {
                const int32_t distance = redGreen + blue[b];
                const bool nearer = distance < distances[b];
                distances[b] = nearer ? distance : distances[b];
                colours[b] = nearer ? colour : colours[b];
            }
        }
    }

    int at = 0;
    for (int r = redFirst; r < redFirst + kUpdateRedCells; ++r) {
        for (int g = greenFirst; g < greenFirst + kUpdateGreenCells; ++g) {
            for (int b = blueFirst; b < blueFirst + kUpdateBlueCells; ++b) {
                const int best = bestColour[at++];
                cell(r, g, b) = uint16_t(best + 1);
                uint64_t word = uint64_t(best + 1) << 48;
                for (int c = 0; c < kComponents; ++c)
                    word |= uint64_t(7 * twoPassColourMap[c][best]) << (16 * c);
                ditherCell(r, g, b) = word;
            }
        }
    }
}

void mapTwoPassGroup(int32_t firstRow, uint16_t count) {
    GroupRows group;
    readGroup(firstRow, group);
    if (settings.useDithering != 0) {
        buildDitherTables();
        mapWithDithering(group.planes, count);
    } else
        mapWithoutDithering(group.planes, count);
}

void finishTwoPass(bool decodingAborted) {
    awaitHelpers(); // the histogram is complete once the last group is counted
    if (decodingAborted || storedRows == 0)
        return;
    if (gatherAfterDecoding)
        gatherStoredPicture();
    selectColours(settings.desiredColours);
    loadQuantizerPalette(twoPassColourMap, twoPassColours, kComponents);

    clearHistogram();
    for (int32_t first = 0; first < storedRows; first += rowGroupRows()) {
        uint16_t key;
        if (pc::bios::peekKey(key)) {
            pc::bios::readKey();
            if (key == kEscape)
                break;
        }
        const auto count = uint16_t(std::min<int32_t>(rowGroupRows(), storedRows - first));
        mapTwoPassGroup(first, count);
        putQuantizedRows(twoPassOutput, count);
    }
}

void selectTwoPass() {
    if (inputComponents != 3 || settings.inColourSpace != ColourYCbCr)
        errorExit("2-pass quantization only handles YCbCr input");
    quantizer.start = twoPassStart;
    quantizer.colourQuantize = prescan;
    quantizer.finish = finishTwoPass;
    quantizer.planesGoToHelpers = false;
}

} // namespace viewer
