// viewer/jpeg/jpeg_idct.cpp — the integer inverse DCT. Each 1-D transform splits into the
// even part (coefficients 0, 2, 4, 6: one rotation by the cosines of 3 pi / 8) and the odd
// part (1, 3, 5, 7: the rotations of the odd cosines sharing one multiplication), with
// constants scaled by 2^13. The columns go first and keep 2 extra bits; the rows remove
// the scaling, add the level shift of 128 and clamp.
#include "viewer/jpeg/jpeg_idct.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace viewer::jpeg {

namespace {

constexpr int constantBits = 13;
constexpr int columnExtraBits = 2;

// cos and sin products scaled by 2^13.
constexpr int32_t c0_298631336 = 2446;
constexpr int32_t c0_390180644 = 3196;
constexpr int32_t c0_541196100 = 4433;
constexpr int32_t c0_765366865 = 6270;
constexpr int32_t c0_899976223 = 7373;
constexpr int32_t c1_175875602 = 9633;
constexpr int32_t c1_501321110 = 12299;
constexpr int32_t c1_847759065 = 15137;
constexpr int32_t c1_961570560 = 16069;
constexpr int32_t c2_053119869 = 16819;
constexpr int32_t c2_562915447 = 20995;
constexpr int32_t c3_072711026 = 25172;

// Dequantized coefficients beyond what 8-bit samples can give are clamped, so that the
// transform of a damaged block stays within its integer range.
constexpr int32_t coefficientLimit = 4095;

// One 1-D transform of the eight values in[0], in[step], ... into out[0..7], scaled by
// 2^13 (before the caller's descaling). T is the accumulator type.
template <typename T> inline void transform8(const T* in, int step, T* out) {
    // Even part.
    T z2 = in[2 * step];
    T z3 = in[6 * step];
    T z1 = (z2 + z3) * c0_541196100;
    const T even2 = z1 - z3 * c1_847759065;
    const T even3 = z1 + z2 * c0_765366865;
    z2 = in[0];
    z3 = in[4 * step];
    const T even0 = (z2 + z3) * (T(1) << constantBits);
    const T even1 = (z2 - z3) * (T(1) << constantBits);
    const T t10 = even0 + even3;
    const T t13 = even0 - even3;
    const T t11 = even1 + even2;
    const T t12 = even1 - even2;

    // Odd part.
    T o0 = in[7 * step];
    T o1 = in[5 * step];
    T o2 = in[3 * step];
    T o3 = in[1 * step];
    z1 = o0 + o3;
    z2 = o1 + o2;
    z3 = o0 + o2;
    T z4 = o1 + o3;
    const T z5 = (z3 + z4) * c1_175875602;
    o0 *= c0_298631336;
    o1 *= c2_053119869;
    o2 *= c3_072711026;
    o3 *= c1_501321110;
    z1 *= -c0_899976223;
    z2 *= -c2_562915447;
    z3 = z3 * -c1_961570560 + z5;
    z4 = z4 * -c0_390180644 + z5;
    o0 += z1 + z3;
    o1 += z2 + z4;
    o2 += z2 + z3;
    o3 += z1 + z4;

    out[0] = t10 + o3;
    out[7] = t10 - o3;
    out[1] = t11 + o2;
    out[6] = t11 - o2;
    out[2] = t12 + o1;
    out[5] = t12 - o1;
    out[3] = t13 + o0;
    out[4] = t13 - o0;
}

// Rows: remove the 2^13 of the constants, the extra bits and the factor 8 of the two
// unnormalised passes; round; add 128. T is the accumulator type.
template <typename T> void rowPass(const int32_t* columns, uint8_t* const* rows, uint32_t column) {
    constexpr int rowShift = constantBits + columnExtraBits + 3;
    constexpr T rowBias = (T(1) << (rowShift - 1)) + (T(128) << rowShift);
    for (int y = 0; y < 8; ++y) {
        const int32_t* row = columns + y * 8;
        uint8_t* samples = rows[y] + column;
        if (row[1] == 0 && row[2] == 0 && row[3] == 0 && row[4] == 0 && row[5] == 0 &&
            row[6] == 0 && row[7] == 0) {
            const T value = (T(row[0]) * (T(1) << constantBits) + rowBias) >> rowShift;
            std::memset(samples, uint8_t(std::clamp<T>(value, 0, 255)), 8);
            continue;
        }
        T in[8];
        for (int x = 0; x < 8; ++x)
            in[x] = row[x];
        T out[8];
        transform8<T>(in, 1, out);
        for (int x = 0; x < 8; ++x)
            samples[x] = uint8_t(std::clamp<T>((out[x] + rowBias) >> rowShift, 0, 255));
    }
}

} // namespace

void inverseDctPortable(const int16_t* coefficients, const uint16_t* quant, uint8_t* const* rows,
                        uint32_t column) {
    int32_t dequantized[64];
    for (int i = 0; i < 64; ++i)
        dequantized[i] =
            std::clamp(int32_t(coefficients[i]) * quant[i], -coefficientLimit, coefficientLimit);

    // Columns, keeping columnExtraBits of fraction. Blocks that 8-bit samples can give keep
    // the column results below about 4100; while every one stays below `narrowLimit` the
    // rows' sums of products fit 32 bits, else the rows are done in 64 bits.
    int32_t columns[64];
    constexpr int columnShift = constantBits - columnExtraBits;
    constexpr int32_t narrowLimit = 12000;
    bool wide = false;
    for (int x = 0; x < 8; ++x) {
        const int32_t* in = dequantized + x;
        if (in[8] == 0 && in[16] == 0 && in[24] == 0 && in[32] == 0 && in[40] == 0 && in[48] == 0 &&
            in[56] == 0) {
            const int32_t dc = in[0] * (1 << columnExtraBits);
            for (int y = 0; y < 8; ++y)
                columns[y * 8 + x] = dc;
            wide = wide || dc > narrowLimit || dc < -narrowLimit;
            continue;
        }
        int32_t out[8];
        transform8<int32_t>(in, 8, out);
        for (int y = 0; y < 8; ++y) {
            const int32_t value = (out[y] + (1 << (columnShift - 1))) >> columnShift;
            columns[y * 8 + x] = value;
            wide = wide || value > narrowLimit || value < -narrowLimit;
        }
    }
    if (wide)
        rowPass<int64_t>(columns, rows, column);
    else
        rowPass<int32_t>(columns, rows, column);
}

#if defined(__x86_64__)

namespace {

// The same transforms with AVX2, eight columns or eight rows at once: the 32-bit sums of
// products are those of the portable code term for term, so the samples are the same.
#define KAV_AVX2 __attribute__((target("avx2")))

KAV_AVX2 inline __m256i times(__m256i value, int32_t constant) {
    return _mm256_mullo_epi32(value, _mm256_set1_epi32(constant));
}

// transform8 on vectors: in[k] holds the k-th input of eight transforms, out[k] their k-th
// output.
KAV_AVX2 inline void transform8x8(const __m256i* in, __m256i* out) {
    __m256i z2 = in[2];
    __m256i z3 = in[6];
    __m256i z1 = times(_mm256_add_epi32(z2, z3), c0_541196100);
    const __m256i even2 = _mm256_sub_epi32(z1, times(z3, c1_847759065));
    const __m256i even3 = _mm256_add_epi32(z1, times(z2, c0_765366865));
    z2 = in[0];
    z3 = in[4];
    const __m256i even0 = _mm256_slli_epi32(_mm256_add_epi32(z2, z3), constantBits);
    const __m256i even1 = _mm256_slli_epi32(_mm256_sub_epi32(z2, z3), constantBits);
    const __m256i t10 = _mm256_add_epi32(even0, even3);
    const __m256i t13 = _mm256_sub_epi32(even0, even3);
    const __m256i t11 = _mm256_add_epi32(even1, even2);
    const __m256i t12 = _mm256_sub_epi32(even1, even2);

    __m256i o0 = in[7];
    __m256i o1 = in[5];
    __m256i o2 = in[3];
    __m256i o3 = in[1];
    z1 = _mm256_add_epi32(o0, o3);
    z2 = _mm256_add_epi32(o1, o2);
    z3 = _mm256_add_epi32(o0, o2);
    __m256i z4 = _mm256_add_epi32(o1, o3);
    const __m256i z5 = times(_mm256_add_epi32(z3, z4), c1_175875602);
    o0 = times(o0, c0_298631336);
    o1 = times(o1, c2_053119869);
    o2 = times(o2, c3_072711026);
    o3 = times(o3, c1_501321110);
    z1 = times(z1, -c0_899976223);
    z2 = times(z2, -c2_562915447);
    z3 = _mm256_add_epi32(times(z3, -c1_961570560), z5);
    z4 = _mm256_add_epi32(times(z4, -c0_390180644), z5);
    o0 = _mm256_add_epi32(o0, _mm256_add_epi32(z1, z3));
    o1 = _mm256_add_epi32(o1, _mm256_add_epi32(z2, z4));
    o2 = _mm256_add_epi32(o2, _mm256_add_epi32(z2, z3));
    o3 = _mm256_add_epi32(o3, _mm256_add_epi32(z1, z4));

    out[0] = _mm256_add_epi32(t10, o3);
    out[7] = _mm256_sub_epi32(t10, o3);
    out[1] = _mm256_add_epi32(t11, o2);
    out[6] = _mm256_sub_epi32(t11, o2);
    out[2] = _mm256_add_epi32(t12, o1);
    out[5] = _mm256_sub_epi32(t12, o1);
    out[3] = _mm256_add_epi32(t13, o0);
    out[4] = _mm256_sub_epi32(t13, o0);
}

KAV_AVX2 inline void transpose8x8(__m256i* r) {
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The block with AVX2; false (nothing written) when a column result leaves the range of
// the 32-bit row transforms, which the portable code then does in 64 bits.
KAV_AVX2 bool inverseDctAvx2(const int16_t* coefficients, const uint16_t* quant,
                             uint8_t* const* rows, uint32_t column) {
    const __m256i lowest = _mm256_set1_epi32(-coefficientLimit);
    const __m256i highest = _mm256_set1_epi32(coefficientLimit);
    __m256i v[8], w[8];
    for (int k = 0; k < 8; ++k) {
        const __m256i c = _mm256_cvtepi16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * k)));
        const __m256i q =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * k)));
        v[k] = _mm256_min_epi32(_mm256_max_epi32(_mm256_mullo_epi32(c, q), lowest), highest);
    }
    // Columns: v[k] is row k of the block, so lane x is column x.
    transform8x8(v, w);
    constexpr int columnShift = constantBits - columnExtraBits;
    const __m256i columnBias = _mm256_set1_epi32(1 << (columnShift - 1));
    const __m256i narrowLimit = _mm256_set1_epi32(12000);
    __m256i beyond = _mm256_setzero_si256();
    for (int y = 0; y < 8; ++y) {
        w[y] = _mm256_srai_epi32(_mm256_add_epi32(w[y], columnBias), columnShift);
        beyond = _mm256_or_si256(beyond, _mm256_cmpgt_epi32(_mm256_abs_epi32(w[y]), narrowLimit));
    }
    if (!_mm256_testz_si256(beyond, beyond))
        return false;
    // Rows: transposed, lane y is row y.
    transpose8x8(w);
    transform8x8(w, v);
    constexpr int rowShift = constantBits + columnExtraBits + 3;
    const __m256i rowBias = _mm256_set1_epi32((1 << (rowShift - 1)) + (128 << rowShift));
    for (int x = 0; x < 8; ++x)
        v[x] = _mm256_srai_epi32(_mm256_add_epi32(v[x], rowBias), rowShift);
    transpose8x8(v); // v[y]: the samples of row y
    for (int y = 0; y < 8; ++y) {
        const __m128i words =
            _mm_packs_epi32(_mm256_castsi256_si128(v[y]), _mm256_extracti128_si256(v[y], 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[y] + column),
                         _mm_packus_epi16(words, words));
    }
    return true;
}

#undef KAV_AVX2

const bool machineHasAvx2 = __builtin_cpu_supports("avx2");

} // namespace

#endif

void inverseDct(const int16_t* coefficients, const uint16_t* quant, uint8_t* const* rows,
                uint32_t column) {
#if defined(__x86_64__)
    if (machineHasAvx2 && inverseDctAvx2(coefficients, quant, rows, column))
        return;
#endif
    inverseDctPortable(coefficients, quant, rows, column);
}

} // namespace viewer::jpeg
