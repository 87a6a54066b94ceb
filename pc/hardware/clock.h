// pc/hardware/clock.h — machine time. Virtual time moves only at polls; real time is host time.
#pragma once
#include <cstdint>
#include <ctime>

namespace pc::clock {

uint64_t nowMicros();
// Called by poll(): advances virtual time by one step (or reads host time), updates the
// BIOS tick count at 0040:006Ch and returns how many ticks passed since the last call.
uint32_t advance();
// A program that polled for a key and found none: in real time it sleeps until the next
// BIOS tick or the next vertical retrace begins, whichever comes first, or until the
// window posts an input event; nothing in virtual time.
void idle();
// How long idle() sleeps at `nowMicros` of machine time (real time), in microseconds.
uint64_t idleMicros(uint64_t nowMicros);

// The wall-clock time of the machine: the host's local time at power-on plus machine
// time (the DOS clock and the CMOS real-time clock read it).
void wallClock(std::tm& local, uint8_t& hundredths);

} // namespace pc::clock

namespace pc {

struct MachineOptions;

// Power-on: the clock, the PIT, the BIOS data area's tick count and the CMOS.
void initClock(const MachineOptions& options);

} // namespace pc
