// env/screen/speaker.cpp — speaker tones through the PIT and port 61h.
#include "env/screen/speaker.h"

#include "pc/bios.h"
#include "pc/ports.h"

namespace kav {

void waitTicks(int count) {
    uint32_t last = pc::bios::ticksSinceMidnight();
    while (count > 0) {
        uint32_t now = pc::bios::ticksSinceMidnight();
        if (now != last) {
            last = now;
            --count;
        }
    }
}

void tone(uint16_t divisor, int ticks) {
    pc::outb(0x43, 0xB6);
    pc::outb(0x42, divisor & 0xFF);
    pc::outb(0x42, divisor >> 8);
    pc::outb(0x61, pc::inb(0x61) | 0x03);
    waitTicks(ticks);
    pc::outb(0x61, pc::inb(0x61) & ~0x03);
}

void beep() {
    tone(2010, 1);
}

} // namespace kav
