// viewer/jpeg/jpeg_upsample.cpp — the triangle filter. With both directions subsampled the
// vertical sums (3 near + far) are kept unrounded and the horizontal step rounds once.
#include "viewer/jpeg/jpeg_upsample.h"

#include <cstring>

namespace viewer::jpeg {

namespace {

// The input sample on output sample x's side of its own input sample i (x / 2).
inline uint32_t sideNeighbour(uint32_t x, uint32_t inputWidth) {
    const uint32_t i = x >> 1;
    if (x & 1)
        return i + 1 < inputWidth ? i + 1 : i;
    return i > 0 ? i - 1 : 0;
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
        for (uint32_t x = 0; x < outputWidth; ++x)
            output[x] = uint8_t((3 * near[x >> 1] + near[sideNeighbour(x, inputWidth)] + 2) >> 2);
        return;
    }
    for (uint32_t x = 0; x < outputWidth; ++x) {
        const uint32_t i = x >> 1;
        const uint32_t j = sideNeighbour(x, inputWidth);
        const int own = 3 * near[i] + far[i];
        const int side = 3 * near[j] + far[j];
        output[x] = uint8_t((3 * own + side + 8) >> 4);
    }
}

} // namespace viewer::jpeg
