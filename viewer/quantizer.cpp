// viewer/quantizer.cpp — the quantizer table of the picture and the row collector that
// splits decoded rows into the group planes.
#include "viewer/quantizer.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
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

#if defined(__x86_64__)
using Shuffle = std::array<int8_t, 16>;

// The byte order that takes component `component` (0 blue, 1 green, 2 red) of 16 pixels
// out of the `chunk`th 16 bytes of their 48 into its place among the 16; -1 leaves a zero.
constexpr Shuffle componentOrder(int component, int chunk) {
    Shuffle order{};
    for (int pixel = 0; pixel < 16; ++pixel) {
        const int at = 3 * pixel + component - 16 * chunk;
        order[size_t(pixel)] = int8_t(at >= 0 && at < 16 ? at : -1);
    }
    return order;
}
constexpr std::array<std::array<Shuffle, 3>, 3> makeComponentOrders() {
    std::array<std::array<Shuffle, 3>, 3> orders{};
    for (int component = 0; component < 3; ++component)
        for (int chunk = 0; chunk < 3; ++chunk)
            orders[size_t(component)][size_t(chunk)] = componentOrder(component, chunk);
    return orders;
}
alignas(16) constexpr std::array<std::array<Shuffle, 3>, 3> kComponentOrders =
    makeComponentOrders();

const bool machineHasSsse3 = __builtin_cpu_supports("ssse3");

// Sixteen pixels at a time into the planes with byte shuffles; returns the pixels done.
__attribute__((target("ssse3"))) uint16_t splitPixels(const uint8_t* blueGreenRed, uint8_t* red,
                                                      uint8_t* green, uint8_t* blue) {
    uint8_t* planes[3] = {blue, green, red};
    uint16_t x = 0;
    for (; x + 16 <= columnCount; x += 16, blueGreenRed += 48) {
        __m128i chunks[3];
        for (int chunk = 0; chunk < 3; ++chunk)
            chunks[chunk] =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(blueGreenRed + 16 * chunk));
        for (int component = 0; component < 3; ++component) {
            __m128i samples = _mm_setzero_si128();
            for (int chunk = 0; chunk < 3; ++chunk) {
                const auto* order = reinterpret_cast<const __m128i*>(
                    kComponentOrders[size_t(component)][size_t(chunk)].data());
                samples =
                    _mm_or_si128(samples, _mm_shuffle_epi8(chunks[chunk], _mm_load_si128(order)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[component] + x), samples);
        }
    }
    return x;
}
#endif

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

namespace {

// Splits one row into the group planes: byte 0 of each pixel into `first`, byte 1 into
// green, byte 2 into `last`.
void collectRow(const uint8_t* pixels, uint8_t* first, uint8_t* last) {
    uint8_t* green = groupPlanes[1][rowsInGroup];
    uint16_t x = 0;
    if (quantizer.planesGoToHelpers) {
        x = streamPixels(pixels, last, green, first);
        pixels += 3 * x;
    }
#if defined(__x86_64__)
    else if (machineHasSsse3) {
        x = splitPixels(pixels, last, green, first);
        pixels += 3 * x;
    }
#endif
    for (; x < columnCount; ++x, pixels += 3) {
        first[x] = pixels[0];
        green[x] = pixels[1];
        last[x] = pixels[2];
    }
    if (++rowsInGroup == rowGroupRows()) {
        rowsInGroup = 0;
        handOverGroup(rowGroupRows());
    }
}

} // namespace

void quantizeRow(const uint8_t* blueGreenRed) {
    collectRow(blueGreenRed, groupPlanes[2][rowsInGroup], groupPlanes[0][rowsInGroup]);
}

void quantizeRedGreenBlueRow(const uint8_t* redGreenBlue) {
    collectRow(redGreenBlue, groupPlanes[0][rowsInGroup], groupPlanes[2][rowsInGroup]);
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
