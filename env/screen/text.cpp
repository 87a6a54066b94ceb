// env/screen/text.cpp — drawText over the planar screen: glyph rows are written through
// the bit mask, so text is always transparent; full colour first sets the glyph pixels to
// 15 in every plane and then clears them in the planes where the colour has a 0 bit,
// darkening mode does only the clearing.
#include "env/screen/text.h"

#include <cstring>

#include "common/vga_io.h"
#include "env/block.h"
#include "env/screen/drawing.h"
#include "env/screen/mouse.h"
#include "pc/hardware/vga.h"
#include "pc/registers.h"

namespace kav {

namespace {

TextRequest request;

void setMapMask(uint8_t value) {
    setSequencer(pc::sequencer::kMapMask, value);
}

void writeMasked(uint32_t offset, uint8_t mask, uint8_t value) {
    setGraphics(pc::graphics::kBitMask, mask);
    // Loads the latches, from which the write takes the pixels outside the mask. Without this read
    // they would be overwritten with whatever was latched last.
    pc::vga::read(offset);
    pc::vga::write(offset, value);
}

// One glyph row: `bits` holds `count` pixels, the leftmost in bit 31, drawn from pixel x.
void drawGlyphRow(uint32_t x, uint32_t y, uint32_t bits, int count, uint8_t colour,
                  bool fullColour) {
    if (y >= kScreenHeight || bits == 0)
        return;
    // Pixels right of the screen are dropped.
    if (x >= kScreenWidth)
        return;
    if (x + count > kScreenWidth) {
        // For x 636 and 8 pixels, count becomes 4 and the mask F0000000h. The test for 32 avoids a
        // shift by the full width, which C++ leaves undefined.
        count = int(kScreenWidth - x);
        bits &= count >= 32 ? ~0u : ~(~0u >> count);
    }
    uint32_t line = y * kBytesPerLine;
    int shift = int(x & 7);
    // The row spread over the bytes it touches, leftmost byte first.
    uint64_t spread = uint64_t(bits) << (32 - shift);
    // With x 13 and 8 pixels, shift is 5 and two bytes are touched: three pixels fall in the first
    // and five in the second.
    int bytes = (shift + count + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        uint8_t mask = uint8_t(spread >> (56 - 8 * i));
        if (mask == 0)
            continue;
        uint32_t offset = line + x / 8 + i;
        if (fullColour) {
            setMapMask(0x0F);
            writeMasked(offset, mask, 0xFF);
        }
        // For colour 4 this is 11: planes 0, 1 and 3 are cleared and plane 2 keeps its bit. After
        // the fill with 15 that gives 4; in darkening mode it gives the old colour AND 4. Colour
        // 15 clears nothing.
        uint8_t clearPlanes = uint8_t(~colour & 0x0F);
        if (clearPlanes) {
            setMapMask(clearPlanes);
            writeMasked(offset, mask, 0x00);
        }
    }
}

uint32_t glyphRowBits(const Font& font, int code, int row) {
    int bytesPerRow = font.cellWidth / 8;
    // Codes below 33 would point before the bitmap, so callers pass only what glyphCode returned
    // as nonzero. In largeFont a glyph takes 3 * 21 = 63 bytes, so code 65 starts at byte 2016.
    const uint8_t* glyph = font.bitmap + (code - 33) * bytesPerRow * font.rows;
    uint32_t bits = 0;
    for (int b = 0; b < bytesPerRow; ++b)
        bits |= uint32_t(glyph[row * bytesPerRow + b]) << (24 - 8 * b);
    return bits;
}

void drawGlyph(const Font& font, int code, uint32_t x, uint32_t y) {
    for (int row = 0; row < font.rows; ++row)
        drawGlyphRow(x, y + row, glyphRowBits(font, code, row), font.cellWidth, request.colour,
                     request.fullColour == 1);
}

// Codes that draw a glyph: 33 to 129 directly, 156 as the pound sign, 30 as glyph 128.
int glyphCode(uint8_t byte) {
    if (byte == 156)
        return 127;
    if (byte == 30)
        return 128;
    if (byte >= 33 && byte <= 129)
        return byte;
    // 0 means no glyph; the callers then only advance, by 8 pixels in drawFixed and 9 in
    // drawProportional.
    return 0;
}

void drawFixed() {
    uint32_t start = request.columnUnits == 1 ? uint32_t(request.x) * 8 : request.x + 1u;
    uint32_t x = start, y = request.y;
    for (uint16_t i = 0; i < request.length; ++i) {
        uint8_t byte = uint8_t(request.text[i]);
        switch (byte) {
        case 9:
            // A tab is a fixed step of eight characters from the current position, not a move to
            // the next tab stop.
            x += 64;
            continue;
        case 13:
            x = start;
            continue;
        case 10:
            // The 12-row glyphs get one blank row between lines. A line feed leaves x alone, so a
            // new line at the left edge needs both 13 and 10.
            y += 13;
            continue;
        }
        if (int code = glyphCode(byte))
            drawGlyph(fixedFont, code, x, y);
        x += 8;
    }
}

void drawProportional() {
    const Font& font = *request.font;
    uint32_t start = request.x, x = start, y = request.y;
    for (uint16_t i = 0; i < request.length; ++i) {
        uint8_t byte = uint8_t(request.text[i]);
        if (byte == 9) {
            x += 2u * font.cellWidth;
            continue;
        }
        if (byte == 13) {
            x = start;
            continue;
        }
        if (byte == 10) {
            // Lines follow each other without a gap here, unlike in drawFixed.
            y += font.rows;
            continue;
        }
        int code = glyphCode(byte);
        if (code == 0) {
            x += 9;
            continue;
        }
        drawGlyph(font, code, x, y);
        // The width table ends at code 126, so 127 to 129 advance by half a cell, 12 pixels in
        // largeFont. The sum is signed because letterSpacing may be negative to tighten the text.
        int advance =
            (code <= 126 ? font.widths[code - 32] : font.cellWidth / 2) + request.letterSpacing;
        x = uint32_t(int(x) + advance);
    }
}

} // namespace

TextRequest& textRequest() {
    return request;
}

void drawText() {
    // Leaves before the cursor is hidden, so a request that draws nothing does not disturb it.
    if (request.length == 0 || request.y > 479 || request.x > 639)
        return;
    // Text drawn over a visible cursor would be lost when the saved background is put back. The
    // cursor stays hidden afterwards.
    if (block::cursorState == 1)
        hideCursor();
    // The fonts are told apart by address, not by the proportional field; a copy of fixedFont
    // would be drawn as proportional text.
    if (request.font == &fixedFont)
        drawFixed();
    else
        drawProportional();
    // Later writes to video memory would otherwise still be limited to the last glyph's planes and
    // pixels.
    setMapMask(0x0F);
    setGraphics(pc::graphics::kBitMask, 0xFF);
}

// letterSpacing is left alone: drawFixed ignores it, but a later proportional text still gets the
// earlier value.
void useFixedColumns() {
    request.font = &fixedFont;
    request.columnUnits = 1;
    request.fullColour = 1;
}

void useFixedPixels() {
    request.font = &fixedFont;
    request.columnUnits = 0;
    request.fullColour = 1;
    request.letterSpacing = 0;
}

void drawTextAt(const char* text, uint16_t length, uint16_t x, uint16_t y, uint8_t colour) {
    // Only the pointer is kept, so the characters must still exist if drawText is called again
    // with this request.
    request.text = text;
    request.length = length;
    request.x = x;
    request.y = y;
    request.colour = colour;
    drawText();
}

void drawTextAt(const char* text, uint16_t x, uint16_t y, uint8_t colour) {
    drawTextAt(text, uint16_t(std::strlen(text)), x, y, colour);
}

std::string formatNumber(uint32_t value) {
    char digits[10];
    // The highest power of ten in 32 bits. Each digit is the number of times its power can be
    // subtracted; the first is at most 4, since the largest value is 4294967295.
    uint32_t power = 1000000000;
    for (int i = 0; i < 10; ++i, power /= 10) {
        uint8_t digit = 0;
        while (value >= power) {
            value -= power;
            ++digit;
        }
        digits[i] = char('0' + digit);
    }
    int first = 0;
    // Stopping at index 9 keeps the last digit, so 0 gives "0"; 305 skips seven zeros.
    while (first < 9 && digits[first] == '0')
        ++first;
    return std::string(digits + first, digits + 10);
}

void drawNumber(uint32_t value, uint16_t y) {
    std::string digits = formatNumber(value);
    // Only the font, units and colour mode are put back at the end. Text, length, position and
    // colour keep this call's values, so they have to be set again before the next drawText.
    const Font* font = request.font;
    uint8_t units = request.columnUnits, full = request.fullColour;
    request.font = &fixedFont;
    request.columnUnits = 0;
    request.fullColour = 1;
    drawTextAt(digits.c_str(), uint16_t(digits.size()), 525, y, colour::Red);
    request.font = font;
    request.columnUnits = units;
    request.fullColour = full;
}

} // namespace kav
