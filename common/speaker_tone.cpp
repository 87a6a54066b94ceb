// common/speaker_tone.cpp — the timer's count low byte first, the gate bits of port 61h.
#include "common/speaker_tone.h"

#include "pc/hardware/ports.h"

namespace kav {

void setToneDivisor(uint16_t divisor) {
    pc::outb(pc::port::kTimerControl, pc::port::kChannel2SquareWave);
    pc::outb(pc::port::kTimerChannel2, uint8_t(divisor & 0xFF));
    pc::outb(pc::port::kTimerChannel2, uint8_t(divisor >> 8));
}

void speakerOn() {
    pc::outb(pc::port::kSpeakerGate,
             uint8_t(pc::inb(pc::port::kSpeakerGate) | pc::port::kSpeakerOn));
}

void speakerOff() {
    pc::outb(pc::port::kSpeakerGate,
             uint8_t(pc::inb(pc::port::kSpeakerGate) & ~pc::port::kSpeakerOn));
}

} // namespace kav
