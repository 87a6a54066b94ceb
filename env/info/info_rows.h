// env/info/info_rows.h — the fifteen rows of the picture information screen: their labels
// and pitch, the value column and the second positions, and the value writers the probes
// and the screen draw with (silent while a probe only collects facts, reported instead of
// drawn in a batch run).
#pragma once
#include <cstdint>

namespace kav {

namespace infoRow {
constexpr uint16_t kFirst = 164, kPitch = 14, kCount = 15;
constexpr uint16_t Version = 164, Compression = 178, ImageWidth = 192, ImageHeight = 206,
                   BitsPerPlane = 220, Planes = 234, Colours = 248, FileSize = 262,
                   Encryption = 276, UnpackedSize = 290, Xms = 304, Ems = 318,
                   ConventionalMemory = 332, DriveSpace = 346, Vesa = 360;
} // namespace infoRow

// Pixel x of the values (the first glyph one pixel to the right).
constexpr uint16_t kValueColumn = 361;
constexpr uint16_t kAfterNotA = 410; // the format name after "Not a ", the photometric text
constexpr uint16_t kAfterLzw = 390;  // "intlcd" or "non-int"
constexpr uint16_t kAfter42 = 383;   // "Intel" or "Motorola"

// The labels in colour 1 at character column 25, from y 164 at the 14-pixel pitch.
void drawInfoLabels();

// The label of row 0 to 14, NUL-terminated ("" for any other row).
const char* infoLabel(uint16_t row);

// A 32-bit value in decimal without leading zeros at the value column; 0 draws nothing.
void drawRowNumber(uint16_t y, uint32_t value);
// A stored text of `length` bytes (0 draws nothing), at the value column or at x.
void drawRowText(uint16_t y, const char* text, uint16_t length);
void drawRowTextAt(uint16_t x, uint16_t y, const char* text, uint16_t length);
// The same for NUL-terminated texts.
void drawRowText(uint16_t y, const char* text);
void drawRowTextAt(uint16_t x, uint16_t y, const char* text);

} // namespace kav
