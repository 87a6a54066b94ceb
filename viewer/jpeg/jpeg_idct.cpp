// viewer/jpeg/jpeg_idct.cpp — the integer inverse DCT. Each 1-D transform splits into the
// even part (coefficients 0, 2, 4, 6: one rotation by the cosines of 3 pi / 8) and the odd
// part (1, 3, 5, 7: the rotations of the odd cosines sharing one multiplication), with
// constants scaled by 2^13. The columns go first and keep 2 extra bits; the rows remove
// the scaling, add the level shift of 128 and clamp.
#include "viewer/jpeg/jpeg_idct.h"

#include <algorithm>
#include <cstring>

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

void inverseDct(const int16_t* coefficients, const uint16_t* quant, uint8_t* const* rows,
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

} // namespace viewer::jpeg
