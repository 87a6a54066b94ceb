// pc/hardware/vga.h — video memory as the CPU sees it at A000h, through the VGA read and write
// logic: map mask, set/reset, enable set/reset, bit mask, data rotate and function,
// write modes 0 to 3, latches, read map select; chain-4 in mode 13h; in VESA modes
// the offset is taken within the current window.
#pragma once
#include <cstdint>

namespace pc::vga {

uint8_t read(uint32_t offset); // offset within the A000h window (0..FFFFh)
void write(uint32_t offset, uint8_t value);
// Bulk writes for speed: `count` bytes through the same logic as write(), byte by byte
// equivalent.
void writeBlock(uint32_t offset, const uint8_t* bytes, uint32_t count);

// The vertical retrace bit at the mode's frame rate (bit 3 of 3DAh), after a poll.
bool inRetrace();

// Text screen at B800h (80x25 or 40x25 cells of character and attribute).
uint8_t* textScreen();

} // namespace pc::vga
