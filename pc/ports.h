// pc/ports.h — I/O ports: the VGA registers (3C0h-3DAh), PIT (40h-43h), port 61h
// (speaker gate) and the CMOS (70h/71h). Reading the input status register (3DAh)
// polls the machine, so retrace waits advance virtual time.
#pragma once
#include <cstdint>

namespace pc {

void outb(uint16_t port, uint8_t value);
void outw(uint16_t port, uint16_t value); // low byte to port, high byte to port + 1
uint8_t inb(uint16_t port);

} // namespace pc
