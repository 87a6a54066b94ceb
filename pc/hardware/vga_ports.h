// pc/hardware/vga_ports.h — the VGA's I/O ports (3B4h-3DAh), called by pc::outb/inb.
#pragma once
#include <cstdint>

namespace pc::vga {

bool handlesPort(uint16_t port);
void portWrite(uint16_t port, uint8_t value);
uint8_t portRead(uint16_t port);

} // namespace pc::vga
