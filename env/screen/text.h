// env/screen/text.h — drawing text in graphics mode: the sticky TextRequest settings,
// drawText with its control bytes and placement units, and the number formatting.
#pragma once
#include <cstdint>
#include <string>

#include "env/screen/fonts.h"

namespace kav {

struct TextRequest {
    const char* text = nullptr;
    uint16_t length = 0;
    uint16_t x = 0; // character column (columnUnits 1) or pixel (0: first glyph at x + 1)
    uint16_t y = 0; // pixel row of the top of the first line
    uint8_t colour = 0;
    uint8_t columnUnits = 1;
    uint8_t fullColour = 1; // 0: glyph pixels become old AND colour
    const Font* font = &fixedFont;
    int8_t letterSpacing = 0;
};

// The settings of the next drawText; they stay set between calls.
TextRequest& textRequest();
void drawText();

// fixedFont in character columns and full colour, the settings of most of the program's
// texts.
void useFixedColumns();
// fixedFont at pixel positions in full colour without extra letter spacing, the settings
// of the dialogs' texts.
void useFixedPixels();

// Sets text, length, x, y and colour and draws; the other settings stay as they are.
void drawTextAt(const char* text, uint16_t length, uint16_t x, uint16_t y, uint8_t colour);
void drawTextAt(const char* text, uint16_t x, uint16_t y, uint8_t colour); // NUL-terminated

// A 32-bit value as decimal digits without leading zeros (at least one digit).
std::string formatNumber(uint32_t value);
// The digits in fixedFont, colour 4, at pixel x 525 on row y.
void drawNumber(uint32_t value, uint16_t y);

} // namespace kav
