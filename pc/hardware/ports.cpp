// pc/hardware/ports.cpp — the I/O port dispatch: the VGA's ports go to pc::vga, PIT channel 2
// (42h, 43h) and port 61h drive the speaker, 70h/71h select and read the CMOS (the
// real-time clock and the floppy drive types at register 10h).
#include "pc/hardware/ports.h"

#include "pc/hardware/clock.h"
#include "pc/hardware/speaker.h"
#include "pc/hardware/vga_ports.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "pc/registers.h"

namespace pc {

namespace {

// Counts of the timer's input clock since power-on.
uint64_t timerCounts() {
    return clock::nowMicros() * port::kTimerHertz / 1000000;
}

uint32_t divisorValue() {
    uint16_t divisor = machine().clock.pitDivisor;
    return divisor ? divisor : 0x10000;
}

uint16_t currentCount() {
    return uint16_t(divisorValue() - timerCounts() % divisorValue());
}

void writeTimerCommand(uint8_t value) {
    ClockState& clock = machine().clock;
    if ((value >> 6) != 2) // only channel 2, the speaker's, is modelled
        return;
    uint8_t access = (value >> 4) & 3;
    if (access == 0) { // counter latch
        clock.pitLatched = currentCount();
        clock.pitLatchedValid = 1;
        clock.pitReadHighNext = 0;
        return;
    }
    clock.pitAccess = access;
    clock.pitMode = (value >> 1) & 7;
    clock.pitLatchLowNext = 1;
    clock.pitReadHighNext = 0;
}

void writeTimerCount(uint8_t value) {
    ClockState& clock = machine().clock;
    bool low = clock.pitAccess == 1 || (clock.pitAccess == 3 && clock.pitLatchLowNext);
    if (low)
        clock.pitDivisor = uint16_t((clock.pitDivisor & 0xFF00) | value);
    else
        clock.pitDivisor = uint16_t((clock.pitDivisor & 0x00FF) | (value << 8));
    if (clock.pitAccess == 3)
        clock.pitLatchLowNext = low ? 0 : 1;
    if (clock.pitAccess != 3 || !low)
        speakerChanged();
}

uint8_t readTimerCount() {
    ClockState& clock = machine().clock;
    uint16_t count = clock.pitLatchedValid ? clock.pitLatched : currentCount();
    bool high = clock.pitAccess == 2 || (clock.pitAccess == 3 && clock.pitReadHighNext);
    if (clock.pitAccess == 3)
        clock.pitReadHighNext = high ? 0 : 1;
    if (high || clock.pitAccess != 3)
        clock.pitLatchedValid = 0;
    return high ? uint8_t(count >> 8) : uint8_t(count & 0xFF);
}

uint8_t readPort61() {
    const ClockState& clock = machine().clock;
    uint8_t value = clock.port61 & 0x0F;
    // Bit 4 toggles with every memory refresh (15.09 µs); bit 5 is timer 2's output, a
    // square wave while the gate is open.
    if ((clock.nowMicros * 1000 / 15085) & 1)
        value |= 0x10;
    if ((clock.port61 & 1) && timerCounts() % divisorValue() < divisorValue() / 2)
        value |= 0x20;
    return value;
}

uint8_t bcd(int value) {
    return uint8_t(((value / 10) << 4) | (value % 10));
}

uint8_t readCmos(uint8_t index) {
    std::tm local;
    uint8_t hundredths = 0;
    clock::wallClock(local, hundredths);
    uint16_t equipment = peek16(map::kBiosData, map::kEquipmentWord);
    switch (index) {
    case cmos::kSeconds:
        return bcd(local.tm_sec);
    case cmos::kMinutes:
        return bcd(local.tm_min);
    case cmos::kHours:
        return bcd(local.tm_hour);
    case cmos::kWeekday:
        return bcd(local.tm_wday + 1);
    case cmos::kDayOfMonth:
        return bcd(local.tm_mday);
    case cmos::kMonth:
        return bcd(local.tm_mon + 1);
    case cmos::kYear:
        return bcd(local.tm_year % 100);
    case cmos::kCentury:
        return bcd(19 + local.tm_year / 100);
    case cmos::kStatusA:
        return 0x26; // status A: 32.768 kHz time base, 1024 Hz rate
    case cmos::kStatusB:
        return 0x02; // status B: 24-hour mode, BCD
    case cmos::kStatusD:
        return 0x80; // status D: the battery is good
    case cmos::kFloppyTypes:
        return machine().dos.floppyTypes;
    case cmos::kEquipment: // equipment byte: floppies, display, coprocessor
        return uint8_t(equipment & 0xC3) | 0x20;
    case cmos::kBaseMemoryLow: // base memory in KiB
        return uint8_t(peek16(map::kBiosData, map::kMemorySize) & 0xFF);
    case cmos::kBaseMemoryHigh:
        return uint8_t(peek16(map::kBiosData, map::kMemorySize) >> 8);
    default:
        return 0;
    }
}

} // namespace

void outb(uint16_t port, uint8_t value) {
    if (vga::handlesPort(port)) {
        vga::portWrite(port, value);
        return;
    }
    switch (port) {
    case port::kTimerChannel2:
        writeTimerCount(value);
        break;
    case port::kTimerControl:
        writeTimerCommand(value);
        break;
    case port::kSpeakerGate:
        machine().clock.port61 = value;
        speakerChanged();
        break;
    case port::kCmosIndex:
        machine().clock.cmosIndex = value & 0x7F;
        break;
    default: // no device: the write goes nowhere (the CMOS is read-only here)
        break;
    }
}

void outw(uint16_t port, uint16_t value) {
    outb(port, uint8_t(value & 0xFF));
    outb(uint16_t(port + 1), uint8_t(value >> 8));
}

uint8_t inb(uint16_t port) {
    if (vga::handlesPort(port))
        return vga::portRead(port);
    switch (port) {
    case port::kTimerChannel2:
        return readTimerCount();
    case port::kSpeakerGate:
        return readPort61();
    case port::kCmosData:
        return readCmos(machine().clock.cmosIndex);
    default:
        return 0xFF; // nothing answers on this port
    }
}

} // namespace pc
