// viewer/jpeg/jpeg_upsample.cpp — the triangle filter. With both directions subsampled the
// vertical sums (3 near + far) are kept unrounded and the horizontal step rounds once.
#include "viewer/jpeg/jpeg_upsample.h"

#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace viewer::jpeg {

namespace {

// Twice as wide by the triangle filter from the row sums t(i): output 2i is
// (3 t(i) + t(i - 1) + round) >> shift, output 2i + 1 is (3 t(i) + t(i + 1) + round) >> shift,
// with t(i) = 3 near(i) + far(i) (both directions) or near(i) (horizontal only). `first`
// and the return value bound the inputs done: i in first..return - 1, each with both its
// neighbours inside the row and both its outputs inside `outputWidth`; the caller does the
// rest. With SSE2, 8 inputs (16 outputs) at a time in 16-bit lanes.
template <bool bothDirections>
uint32_t upsampleMiddle(const uint8_t* near, const uint8_t* far, uint32_t inputWidth,
                        uint8_t* output, uint32_t outputWidth, uint32_t first) {
#if defined(__x86_64__)
    constexpr int shift = bothDirections ? 4 : 2;
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(bothDirections ? 8 : 2);
    const auto sums = [&](uint32_t at) {
        const __m128i n =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(near + at)), zero);
        if constexpr (!bothDirections)
            return n;
        const __m128i f =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(far + at)), zero);
        return _mm_add_epi16(_mm_add_epi16(n, _mm_add_epi16(n, n)), f);
    };
    uint32_t i = first;
    // i + 8 < inputWidth: the sums of i - 1 .. i + 8 are inside the row; 2 i + 15 <
    // outputWidth: all 16 outputs are.
    for (; i + 8 < inputWidth && 2 * i + 16 <= outputWidth; i += 8) {
        const __m128i before = sums(i - 1), current = sums(i), after = sums(i + 1);
        const __m128i three = _mm_add_epi16(_mm_add_epi16(current, current), current);
        const __m128i even =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(three, before), round), shift);
        const __m128i odd =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(three, after), round), shift);
        const __m128i pairs =
            _mm_packus_epi16(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 2 * i), pairs);
    }
    return i;
#else
    (void)near, (void)far, (void)inputWidth, (void)output, (void)outputWidth;
    return first;
#endif
}

} // namespace

void upsampleRow(const uint8_t* near, const uint8_t* far, uint32_t inputWidth, uint8_t* output,
                 uint32_t outputWidth, int horizontal, int vertical) {
    if (horizontal == 1 && vertical == 1) {
        std::memcpy(output, near, outputWidth);
        return;
    }
    if (horizontal == 1) {
        for (uint32_t x = 0; x < outputWidth; ++x)
            output[x] = uint8_t((3 * near[x] + far[x] + 2) >> 2);
        return;
    }
    if (vertical == 1) {
        // The first input in turn, then the middle at once, then the rest in turn.
        uint32_t i = 0;
        int previous = near[0];
        int current = previous;
        if (outputWidth > 2 && inputWidth > 1) {
            output[0] = uint8_t((3 * current + previous + 2) >> 2);
            output[1] = uint8_t((3 * current + near[1] + 2) >> 2);
            i = upsampleMiddle<false>(near, far, inputWidth, output, outputWidth, 1);
            previous = near[i - 1];
            current = near[i];
        }
        for (; 2 * i < outputWidth; ++i) {
            const int next = i + 1 < inputWidth ? near[i + 1] : current;
            output[2 * i] = uint8_t((3 * current + previous + 2) >> 2);
            if (2 * i + 1 < outputWidth)
                output[2 * i + 1] = uint8_t((3 * current + next + 2) >> 2);
            previous = current;
            current = next;
        }
        return;
    }
    // Both directions: the vertical sums t(i) = 3 near + far roll along the row.
    auto sum = [&](uint32_t i) { return 3 * near[i] + far[i]; };
    uint32_t i = 0;
    int previous = sum(0);
    int current = previous;
    if (outputWidth > 2 && inputWidth > 1) {
        output[0] = uint8_t((3 * current + previous + 8) >> 4);
        output[1] = uint8_t((3 * current + sum(1) + 8) >> 4);
        i = upsampleMiddle<true>(near, far, inputWidth, output, outputWidth, 1);
        previous = sum(i - 1);
        current = sum(i);
    }
    for (; 2 * i < outputWidth; ++i) {
        const int next = i + 1 < inputWidth ? sum(i + 1) : current;
        output[2 * i] = uint8_t((3 * current + previous + 8) >> 4);
        if (2 * i + 1 < outputWidth)
            output[2 * i + 1] = uint8_t((3 * current + next + 8) >> 4);
        previous = current;
        current = next;
    }
}

} // namespace viewer::jpeg
