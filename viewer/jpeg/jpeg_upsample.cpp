// viewer/jpeg/jpeg_upsample.cpp — the triangle filter. With both directions subsampled the
// vertical sums (3 near + far) are kept unrounded and the horizontal step rounds once.
#include "viewer/jpeg/jpeg_upsample.h"

#include <cstring>

namespace viewer::jpeg {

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
        int previous = near[0];
        int current = previous;
        for (uint32_t i = 0; 2 * i < outputWidth; ++i) {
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
    int previous = sum(0);
    int current = previous;
    for (uint32_t i = 0; 2 * i < outputWidth; ++i) {
        const int next = i + 1 < inputWidth ? sum(i + 1) : current;
        output[2 * i] = uint8_t((3 * current + previous + 8) >> 4);
        if (2 * i + 1 < outputWidth)
            output[2 * i + 1] = uint8_t((3 * current + next + 8) >> 4);
        previous = current;
        current = next;
    }
}

} // namespace viewer::jpeg
