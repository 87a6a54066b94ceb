// common/vga_io.h — how the programs reach the VGA's indexed registers and the DAC
// through the ports (the register numbers are pc/registers.h's).
#pragma once
#include <cstdint>

namespace kav {

uint8_t readVgaRegister(uint16_t indexPort, uint8_t index);
void writeVgaRegister(uint16_t indexPort, uint8_t index, uint8_t value);
void setSequencer(uint8_t index, uint8_t value);
void setGraphics(uint8_t index, uint8_t value);
// `count` DAC entries from `first` on, 6-bit red, green and blue each.
void loadDacEntries(uint8_t first, const uint8_t (*colours)[3], uint16_t count);

} // namespace kav
