// env/screen/fonts.h — the three bitmap fonts of kavenv (data in font_data.cpp, made by
// tools/make_fonts.py). Glyphs of codes 33 to 129 start at code 33; rows top to bottom,
// 1, 2 or 3 bytes per row, the leftmost pixel in the high bit.
#pragma once
#include <cstdint>

namespace kav {

struct Font {
    const uint8_t* bitmap;
    uint8_t rows;          // glyph height in pixel rows
    uint8_t cellWidth;     // 8, 16 or 24 pixels
    const uint8_t* widths; // 95 entries, codes 32 to 126
    bool proportional;
};

extern const Font fixedFont;  // 8x12, fixed 8-pixel advance
extern const Font mediumFont; // 16x15, proportional
extern const Font largeFont;  // 24x21, proportional

} // namespace kav
