// viewer/picture_rows.cpp — the colour path of the picture, row unpacking and the row
// hand-off.
#include "viewer/picture_rows.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pc/bios/bios.h"
#include "viewer/colour_convert.h"
#include "viewer/display_output.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_description.h"
#include "viewer/quantize_one_pass.h"
#include "viewer/quantize_two_pass.h"
#include "viewer/quantizer.h"
#include "viewer/viewer_settings.h"

namespace viewer {

PictureDescription picture{};

namespace {

using RowHandler = void (*)(uint8_t* row);

uint8_t* sampleRow = nullptr; // rows of 1, 2 and 4 bits unpacked to one byte a pixel
uint32_t rowsDelivered = 0;
bool aborted = false;
bool finished = false;
bool dataEnded = false; // the format's data ended before the picture's last row
RowHandler rowHandler = nullptr;
bool rgbRowsToQuantizer = false; // three-sample RGB rows reach the quantizer unswapped
uint8_t expansionMap[256][3]{};  // the palette used to expand indices to colours
bool quantizing = false;
// Columns of each row that anything looks at: the whole row for a quantizer or a
// thumbnail, else up to the last column the screen shows.
uint32_t usedColumns = 0;
uint8_t* colourRow = nullptr; // palette pictures on their way to a quantizer
bool reducedThumbnail = false;

// Each byte of a 1-bit row as its eight pixels, one byte each, highest bit first.
constexpr auto kBitsAsBytes = [] {
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (int value = 0; value < 256; ++value)
        for (int bit = 0; bit < 8; ++bit)
            table[size_t(value)][size_t(bit)] = uint8_t((value >> (7 - bit)) & 1);
    return table;
}();

#if defined(__x86_64__)

// Byte shuffles of the AVX2 conversion below; -128 gives a zero byte.
using Shuffle = std::array<int8_t, 16>;
// One sample (0 luma, 1 Cb, 2 Cr) of pixels 0..3 from the row's bytes 0..15 (`low`), or of
// pixels 4..7 from its bytes 8..23 (`high`), as 16-bit lanes.
constexpr Shuffle sampleLanes(int sample, bool high) {
    Shuffle order{};
    for (int i = 0; i < 16; ++i)
        order[size_t(i)] = -128;
    for (int p = 0; p < 4; ++p) {
        if (high)
            order[size_t(8 + 2 * p)] = int8_t(4 + 3 * p + sample);
        else
            order[size_t(2 * p)] = int8_t(3 * p + sample);
    }
    return order;
}
// Output byte `first + i` of 8 pixels (blue, green, red each) from the blue bytes (0..7)
// and green bytes (8..15) of one register, or from the red bytes (0..7) of another.
constexpr Shuffle outputBytes(int first, int count, bool red) {
    Shuffle order{};
    for (int i = 0; i < 16; ++i) {
        order[size_t(i)] = -128;
        if (i >= count)
            continue;
        const int pixel = (first + i) / 3, sample = (first + i) % 3; // 0 blue, 1 green, 2 red
        if (red && sample == 2)
            order[size_t(i)] = int8_t(pixel);
        else if (!red && sample < 2)
            order[size_t(i)] = int8_t(8 * sample + pixel);
    }
    return order;
}
alignas(16) constexpr Shuffle kLumaLow = sampleLanes(0, false), kLumaHigh = sampleLanes(0, true);
alignas(16) constexpr Shuffle kCbLow = sampleLanes(1, false), kCbHigh = sampleLanes(1, true);
alignas(16) constexpr Shuffle kCrLow = sampleLanes(2, false), kCrHigh = sampleLanes(2, true);
alignas(16) constexpr Shuffle kFirstBlueGreen = outputBytes(0, 16, false);
alignas(16) constexpr Shuffle kFirstRed = outputBytes(0, 16, true);
alignas(16) constexpr Shuffle kLastBlueGreen = outputBytes(16, 8, false);
alignas(16) constexpr Shuffle kLastRed = outputBytes(16, 8, true);

#define KAV_AVX2 __attribute__((target("avx2")))

KAV_AVX2 inline __m128i shuffled(__m128i bytes, const Shuffle& order) {
    return _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(order.data())));
}

KAV_AVX2 inline __m256i sampleOf(__m128i low, __m128i high, const Shuffle& fromLow,
                                 const Shuffle& fromHigh) {
    return _mm256_cvtepu16_epi32(_mm_or_si128(shuffled(low, fromLow), shuffled(high, fromHigh)));
}

// luma + ((k1 a + k2 b + 32768) >> 16), as the tables' entries add up.
KAV_AVX2 inline __m256i level(__m256i luma, __m256i a, int32_t k1, __m256i b, int32_t k2) {
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(k1)), _mm256_set1_epi32(32768)),
        _mm256_mullo_epi32(b, _mm256_set1_epi32(k2)));
    return _mm256_add_epi32(luma, _mm256_srai_epi32(sum, 16));
}

// Eight levels limited to 0..255 as the range-limit table does, as bytes 0..7.
KAV_AVX2 inline __m128i levelBytes(__m256i levels) {
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(levels), _mm256_extracti128_si256(levels, 1));
    return _mm_packus_epi16(words, words);
}

// Eight pixels of luma, Cb and Cr (as 32-bit lanes) to blue, green, red at `at` (24 bytes),
// from the multipliers that the colour converter's tables are made of (buildYCbCrTables),
// so the levels are the tables'.
KAV_AVX2 inline void storeBlueGreenRed(__m256i luma, __m256i cb, __m256i cr, uint8_t* at) {
    const __m256i centre = _mm256_set1_epi32(128);
    const __m256i zero = _mm256_setzero_si256();
    cb = _mm256_sub_epi32(cb, centre);
    cr = _mm256_sub_epi32(cr, centre);
    const __m256i blue = level(luma, cb, 116130, zero, 0);
    const __m256i green = level(luma, cb, -22554, cr, -46802);
    const __m256i red = level(luma, cr, 91881, zero, 0);
    const __m128i blueGreen = _mm_unpacklo_epi64(levelBytes(blue), levelBytes(green));
    const __m128i reds = levelBytes(red);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_or_si128(shuffled(blueGreen, kFirstBlueGreen), shuffled(reds, kFirstRed)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16),
                     _mm_or_si128(shuffled(blueGreen, kLastBlueGreen), shuffled(reds, kLastRed)));
}

// YCbCr to blue, green, red in place, eight pixels at a time with AVX2; returns the pixels
// done.
KAV_AVX2 uint32_t convertYCbCrAvx2(uint8_t* row, uint32_t width) {
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        uint8_t* at = row + 3 * x;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
        storeBlueGreenRed(sampleOf(low, high, kLumaLow, kLumaHigh),
                          sampleOf(low, high, kCbLow, kCbHigh),
                          sampleOf(low, high, kCrLow, kCrHigh), at);
    }
    return x;
}

// Eight samples of a plane as 32-bit lanes.
KAV_AVX2 inline __m256i lanesOf(const uint8_t* at) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

// The same from planes of luma, Cb and Cr into a row; returns the pixels done.
KAV_AVX2 uint32_t convertPlanesAvx2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                                    uint8_t* row, uint32_t width) {
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8)
        storeBlueGreenRed(lanesOf(luma + x), lanesOf(cb + x), lanesOf(cr + x), row + 3 * x);
    return x;
}

// Output bytes 16 k .. 16 k + 15 of 16 pixels from one plane's 16 samples: the bytes of
// that plane's sample (0, 1 or 2) take the plane's byte, the others zero.
constexpr Shuffle interleaved(int k, int plane) {
    Shuffle order{};
    for (int i = 0; i < 16; ++i) {
        const int at = 16 * k + i;
        order[size_t(i)] = at % 3 == plane ? int8_t(at / 3) : int8_t(-128);
    }
    return order;
}
alignas(16) constexpr Shuffle kInterleave[3][3] = {
    {interleaved(0, 0), interleaved(0, 1), interleaved(0, 2)},
    {interleaved(1, 0), interleaved(1, 1), interleaved(1, 2)},
    {interleaved(2, 0), interleaved(2, 1), interleaved(2, 2)}};

KAV_AVX2 uint32_t interleaveAvx2(const uint8_t* first, const uint8_t* second, const uint8_t* third,
                                 uint8_t* row, uint32_t width) {
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(third + x));
        for (int k = 0; k < 3; ++k) {
            const __m128i bytes = _mm_or_si128(
                _mm_or_si128(shuffled(a, kInterleave[k][0]), shuffled(b, kInterleave[k][1])),
                shuffled(c, kInterleave[k][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * x + 16 * k), bytes);
        }
    }
    return x;
}

#undef KAV_AVX2

const bool machineHasAvx2 = __builtin_cpu_supports("avx2");

#endif

// Three-sample rows in the order the row hand-off takes: blue, green, red. YCbCr pixels
// are converted with the JFIF tables of the colour converter (eight at a time where the
// machine has AVX2, with the same sums).
void toBlueGreenRed(uint8_t* row, uint32_t width) {
    if (picture.colourSpace != ColourYCbCr) {
        for (uint32_t x = 0; x < 3 * width; x += 3)
            std::swap(row[x], row[x + 2]);
        return;
    }
    uint32_t done = 0;
#if defined(__x86_64__)
    if (machineHasAvx2)
        done = convertYCbCrAvx2(row, width);
#endif
    const YCbCrTables& t = *ycbcrTables;
    for (uint32_t x = 3 * done; x < 3 * width; x += 3) {
        const int luma = row[x];
        const uint8_t cb = row[x + 1];
        const uint8_t cr = row[x + 2];
        row[x] = rangeLimit[luma + t.cbToBlue[cb]];
        row[x + 1] = rangeLimit[luma + ((t.cbToGreen[cb] + t.crToGreen[cr]) >> 16)];
        row[x + 2] = rangeLimit[luma + t.crToRed[cr]];
    }
}

// The row as one byte a pixel, or as blue, green, red triples.
uint8_t* unpackRow(uint8_t* row) {
    const uint32_t width = usedColumns;
    switch (picture.bitsPerSample) {
    case 1: {
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8)
            std::memcpy(sampleRow + x, kBitsAsBytes[row[x >> 3]].data(), 8);
        for (; x < width; ++x)
            sampleRow[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        return sampleRow;
    }
    case 2:
        for (uint32_t x = 0; x < width; ++x)
            sampleRow[x] = (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        return sampleRow;
    case 4:
        for (uint32_t x = 0; x < width; ++x)
            sampleRow[x] = (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
        return sampleRow;
    default:
        if (picture.samplesPerPixel == 3 && !rgbRowsToQuantizer)
            toBlueGreenRed(row, width);
        return row;
    }
}

void pollEscape() {
    uint16_t key = 0;
    if (!pc::bios::peekKey(key))
        return;
    key = pc::bios::readKey();
    if ((key >> 8) == 1 || (key & 0xFF) == 27) {
        aborted = true;
        finished = true;
    }
}

// Row hand-offs.
void handIndices(uint8_t* row) {
    showRow(row);
}

void expandToColours(const uint8_t* indices, uint8_t* blueGreenRed) {
    const uint32_t width = usedColumns;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* colour = expansionMap[indices[x]];
        blueGreenRed[3 * x] = colour[2];
        blueGreenRed[3 * x + 1] = colour[1];
        blueGreenRed[3 * x + 2] = colour[0];
    }
}

void handPaletteColours(uint8_t* row) {
    expandToColours(row, output.rowBuffer);
    showRow(output.rowBuffer);
}

void handRgb(uint8_t* row) {
    showRow(row);
}

void handRgbAsGrey(uint8_t* row) {
    const uint32_t width = usedColumns;
    for (uint32_t x = 0; x < 3 * width; x += 3) {
        const auto grey = uint8_t((row[x] + row[x + 1] + row[x + 2]) / 4);
        row[x] = row[x + 1] = row[x + 2] = grey;
    }
    showRow(row);
}

void quantizePaletteColours(uint8_t* row) {
    expandToColours(row, colourRow);
    quantizeRow(colourRow);
}

void quantizeRgb(uint8_t* row) {
    if (rgbRowsToQuantizer)
        quantizeRedGreenBlueRow(row);
    else
        quantizeRow(row);
}

void greyExpansionMap(uint16_t entries) {
    for (uint16_t i = 0; i < entries; ++i) {
        uint8_t* colour = expansionMap[i];
        colour[0] = colour[1] = colour[2] = greyOf(colour[0], colour[1], colour[2]);
    }
}

// A grey picture's levels as the palette: black to white over 2^bits levels.
void greyRamp() {
    const uint32_t top = (1u << picture.bitsPerSample) - 1;
    for (uint32_t i = 0; i <= top; ++i)
        picture.palette[i][0] = picture.palette[i][1] = picture.palette[i][2] =
            uint8_t(i * 255 / top);
}

// The quantized colour path: grey or colour output through the one-pass or two-pass
// quantizer.
void startQuantizedPath() {
    const bool grey = settings.greyscale != 0;
    settings.outColourSpace = grey ? ColourGreyscale : ColourRgb;
    settings.quantizeColours = 1;
    if (grey)
        settings.twoPassQuantize = 0;
    startOutput();
    output.greyQuantized = grey;
    if (settings.twoPassQuantize == 0) {
        selectOnePass();
        buildRangeLimitTable();
        selectColourConverter();
        converterStart();
    } else {
        selectTwoPass();
        selectColourConverter();
        converterStart();
        buildRangeLimitTable();
    }
    if (grey)
        settings.inColourSpace = ColourGreyscale;
    startQuantizer(uint16_t(picture.width), uint16_t(picture.height));
    quantizing = true;
}

// Colour path, palette and output start for the picture's samples.
bool startColourPath() {
    const uint16_t bits = picture.bitsPerSample;
    const uint16_t samples = picture.samplesPerPixel;
    const uint32_t width = picture.width;
    const bool threeSamples = bits == 8 && samples == 3;
    const bool oneSample = samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    if (!threeSamples && !oneSample)
        return false;

    if (oneSample && picture.colourSpace == ColourGreyscale)
        greyRamp();
    std::memcpy(expansionMap, picture.palette, sizeof expansionMap);
    const uint16_t entries = bits == 8 ? 256 : 16;
    const uint16_t displayClass = settings.displayClass;

    if (bits == 1)
        settings.greyscale = 0; // 1-bit pictures keep their two colours
    if (threeSamples || (bits == 8 && displayClass == DisplaySixteen)) {
        if (!threeSamples) {
            colourRow = static_cast<uint8_t*>(new_row(3 * width));
            rowHandler = quantizePaletteColours;
        } else {
            rowHandler = quantizeRgb;
        }
        if (displayClass != DisplayDirect) {
            // RGB rows go to the quantizer in their own order, without the swap of red
            // and blue that the row hand-off's order would take.
            rgbRowsToQuantizer = threeSamples && picture.colourSpace != ColourYCbCr;
            startQuantizedPath();
            return true;
        }
        settings.outColourSpace = ColourRgb;
        startOutput();
        rowHandler = settings.greyscale != 0 ? handRgbAsGrey : handRgb;
        return true;
    }

    settings.outColourSpace = settings.greyscale != 0 ? ColourGreyscale : ColourRgb;
    startOutput();
    if (displayClass == DisplayDirect) {
        if (settings.greyscale != 0)
            greyExpansionMap(entries);
        rowHandler = handPaletteColours;
    } else {
        loadPicturePalette(entries, picture.palette);
        rowHandler = handIndices;
    }
    return true;
}

} // namespace

bool startPictureRows() {
    rowsDelivered = 0;
    finished = false;
    aborted = false;
    dataEnded = false;
    quantizing = false;
    rgbRowsToQuantizer = false;
    colourRow = nullptr;
    if (!startColourPath())
        return false;
    if (picture.samplesPerPixel == 3 && picture.colourSpace == ColourYCbCr) {
        if (!quantizing)
            buildRangeLimitTable();
        buildYCbCrTables();
    }
    const uint32_t width = picture.width;
    if (width > 0xFFFF)
        errorExit("Image too wide for this implementation");
    sampleRow = nullptr;
    if (picture.bitsPerSample != 8)
        sampleRow = static_cast<uint8_t*>(new_small(uint16_t(width)));
    usedColumns = width;
    if (!quantizing && settings.thumbnailRun == 0)
        usedColumns = std::min<uint32_t>(usedColumns, columnsShown());
    reducedThumbnail = quantizing && settings.thumbnailRun != 0 &&
                       rowGroupRows() < fullRowGroupRows && !mapAfterDecoding();
    return true;
}

uint32_t pictureRowBytes() {
    const uint32_t width = picture.width;
    if (picture.bitsPerSample < 8)
        return (width * picture.bitsPerSample + 7) / 8;
    return width * picture.samplesPerPixel;
}

void interleavePlanes(const uint8_t* first, const uint8_t* second, const uint8_t* third,
                      uint8_t* row, uint32_t width) {
    uint32_t x = 0;
#if defined(__x86_64__)
    if (machineHasAvx2)
        x = interleaveAvx2(first, second, third, row, width);
#endif
    for (; x < width; ++x) {
        row[3 * x] = first[x];
        row[3 * x + 1] = second[x];
        row[3 * x + 2] = third[x];
    }
}

void preparePictureRow(const uint8_t* first, const uint8_t* second, const uint8_t* third,
                       uint8_t* row, uint32_t width) {
    // The columns the row path looks at are converted, the rest only interleaved.
    const uint32_t converted = std::min(usedColumns, width);
    if (picture.colourSpace != ColourYCbCr) {
        interleavePlanes(third, second, first, row, converted);
    } else {
        uint32_t x = 0;
#if defined(__x86_64__)
        if (machineHasAvx2)
            x = convertPlanesAvx2(first, second, third, row, converted);
#endif
        const YCbCrTables& t = *ycbcrTables;
        for (; x < converted; ++x) {
            const int luma = first[x];
            const uint8_t cb = second[x];
            const uint8_t cr = third[x];
            row[3 * x] = rangeLimit[luma + t.cbToBlue[cb]];
            row[3 * x + 1] = rangeLimit[luma + ((t.cbToGreen[cb] + t.crToGreen[cr]) >> 16)];
            row[3 * x + 2] = rangeLimit[luma + t.crToRed[cr]];
        }
    }
    if (converted < width)
        interleavePlanes(first + converted, second + converted, third + converted,
                         row + 3 * converted, width - converted);
}

namespace {

bool putRow(uint8_t* row, bool converted) {
    if (finished)
        return false;
    // From the first row on, a picture is not started again (memory_manager.h).
    armRestartOnRefusal(false);
    // A row that goes straight to the screen and lands nowhere on it is only counted. So is
    // a row that a thumbnail leaves out when the picture was started again for base memory
    // (memory_manager.h): such a thumbnail is reduced before its greys are dithered.
    if (!quantizing && settings.thumbnailRun == 0 && !rowWillShow())
        skipRow();
    else if (reducedThumbnail && listedRow() < 0)
        showRow(output.rowBuffer);
    else
        rowHandler(converted ? row : unpackRow(row));
    ++rowsDelivered;
    if (rowsDelivered > pictureLastRow())
        finished = true;
    else
        pollEscape();
    return !finished;
}

} // namespace

bool putPictureRow(uint8_t* row) {
    return putRow(row, false);
}

bool putConvertedPictureRow(uint8_t* row) {
    return putRow(row, true);
}

void finishPictureRows() {
    if (quantizing)
        finishQuantizer(aborted);
    // A thumbnail run keeps its buffer until the file is written.
    if (settings.thumbnailRun == 0)
        release_all();
}

bool escapePressed() {
    if (!finished)
        pollEscape();
    return aborted;
}

uint32_t decodedRowCount() {
    return rowsDelivered;
}

bool decodingAborted() {
    return aborted;
}

void pictureDataEnded() {
    dataEnded = true;
}

bool pictureComplete() {
    return rowsDelivered > pictureLastRow() && !aborted && !dataEnded;
}

} // namespace viewer
