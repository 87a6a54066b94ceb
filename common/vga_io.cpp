// common/vga_io.cpp — index then data for each register, write index then the
// components for the DAC.
#include "common/vga_io.h"

#include "pc/hardware/ports.h"

namespace kav {

// Reaches an indexed register by selecting its index on one port and moving the value through the
// next port up, so no other index may be selected between the two accesses.
uint8_t readVgaRegister(uint16_t indexPort, uint8_t index) {
    pc::outb(indexPort, index);
    return pc::inb(uint16_t(indexPort + 1));
}

void writeVgaRegister(uint16_t indexPort, uint8_t index, uint8_t value) {
    pc::outb(indexPort, index);
    pc::outb(uint16_t(indexPort + 1), value);
}

void setSequencer(uint8_t index, uint8_t value) {
    writeVgaRegister(pc::port::kSequencerIndex, index, value);
}

void setGraphics(uint8_t index, uint8_t value) {
    writeVgaRegister(pc::port::kGraphicsIndex, index, value);
}

void loadDacEntries(uint8_t first, const uint8_t (*colours)[3], uint16_t count) {
    // The DAC steps to the next entry by itself after every third component, so one index write
    // serves the whole run.
    pc::outb(pc::port::kDacWriteIndex, first);
    for (uint16_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            pc::outb(pc::port::kDacData, colours[i][c]);
}

} // namespace kav
