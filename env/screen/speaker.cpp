// env/screen/speaker.cpp — speaker tones for the ticks they last.
#include "env/screen/speaker.h"

#include "common/speaker_tone.h"
#include "pc/bios/bios.h"

namespace kav {

void waitTicks(int count) {
    uint32_t last = pc::bios::ticksSinceMidnight();
    while (count > 0) {
        uint32_t now = pc::bios::ticksSinceMidnight();
        // Counts changes, so the first may come almost at once and count 1 lasts at most about one
        // tick. The return to 0 at midnight counts too.
        if (now != last) {
            last = now;
            --count;
        }
    }
}

void tone(uint16_t divisor, int ticks) {
    setToneDivisor(divisor);
    speakerOn();
    waitTicks(ticks);
    speakerOff();
}

void beep() {
    // 1193182 / 2010 is about 594 Hz.
    tone(2010, 1);
}

} // namespace kav
