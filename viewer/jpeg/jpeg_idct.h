// viewer/jpeg/jpeg_idct.h — the inverse DCT of one 8x8 block: dequantization, an integer
// transform in the even/odd factorisation with 13-bit constants (its output stays within
// 1 of the exact transform), the level shift and the range limit to 0..255.
#pragma once
#include <cstdint>

namespace viewer::jpeg {

// Coefficients and quantization values in natural order; writes 8 samples from `column`
// of each of the 8 rows.
void inverseDct(const int16_t* coefficients, const uint16_t* quant, uint8_t* const* rows,
                uint32_t column);

// The same transform in portable code, which inverseDct uses where the machine has no AVX2
// (and for blocks beyond the 32-bit range): the two give the same samples.
void inverseDctPortable(const int16_t* coefficients, const uint16_t* quant, uint8_t* const* rows,
                        uint32_t column);

} // namespace viewer::jpeg
