// viewer/row_writers.h — the row writers of the display classes: 16-colour planar through
// the sequencer map mask, 256-colour unchained (mode 13h with chain-4 off) and banked
// through the VESA windows, and direct colour as 15, 16 or 24-bit pixels built from the
// mode's field sizes and positions. Each writes the row output.sourceRow of the picture at
// its displayed place (output state of display_output.h).
#pragma once
#include <cstdint>

namespace viewer {

void writePlanarRow(const uint8_t* indices);
void writeUnchainedRow(const uint8_t* indices);
void writeBankedRow(const uint8_t* indices);
void writeDirectRow(const uint8_t* blueGreenRed);

// Writes `count` bytes at `offset` of the screen's memory as the CPU sees it from A000h,
// switching VESA windows where the bytes cross one.
void writeScreenBytes(uint32_t offset, const uint8_t* bytes, uint32_t count);

// The screen row of the current source row, or false when it is not shown.
bool displayedRow(uint16_t& y);
// Displayed columns of a row of `width` source pixels, from output.centreX to the screen
// edge: the count, and the source column of each through output.columnTable.
uint16_t displayedColumns(uint16_t width);
uint16_t sourceColumn(uint16_t displayed);

} // namespace viewer
