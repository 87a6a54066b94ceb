// tools/make_demo/picture.h — the pictures the demo writers take: indexed (a palette and
// one index a pixel, for 1-, 4- and 8-bit files) or RGB (three bytes a pixel).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace demo {

struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // width * height * 3, rows top to bottom
};

struct IndexedPicture {
    int width = 0, height = 0;
    int bitsPerPixel = 8;                        // 1, 4 or 8
    std::vector<std::array<uint8_t, 3>> palette; // 1 << bitsPerPixel entries
    std::vector<uint8_t> pixels;                 // width * height indices
};

} // namespace demo
