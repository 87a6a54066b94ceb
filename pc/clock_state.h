// pc/clock_state.h — time, the programmable interval timer and the speaker.
#pragma once
#include <cstdint>

namespace pc {

struct ClockState {
    uint8_t virtualTime;        // 1: time moves only at polls (headless); 0: host time
    uint64_t nowMicros;         // machine time since power-on
    uint64_t stepMicros;        // virtual time added by each poll
    int64_t hostBaseMicros;     // host monotonic time at power-on (real time)
    uint64_t ticksSincePowerOn; // BIOS ticks counted so far (18.2 a second)
    int64_t powerOnUnixMicros;  // host wall-clock time at power-on: the DOS date and time
    uint32_t midnightTicksAtPowerOn;

    // PIT channel 2 and port 61h: the speaker.
    uint16_t pitDivisor;
    uint8_t pitLatchLowNext; // 1: the next write to port 42h is the low byte
    uint8_t pitMode;
    uint8_t pitAccess;       // bits 5-4 of the last channel 2 command: 1 low, 2 high, 3 both
    uint8_t pitReadHighNext; // 1: the next read of port 42h gives the high byte
    uint16_t pitLatched;     // the count held by a latch command (0 = none)
    uint8_t pitLatchedValid;
    uint8_t port61;
    uint8_t speakerSounding; // the tone last reported as on
    uint16_t speakerSoundingDivisor;

    uint8_t cmosIndex; // register selected through port 70h
};

} // namespace pc
