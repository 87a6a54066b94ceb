// pc/hardware/speaker.cpp — the speaker's tone from PIT channel 2 and port 61h, and its log.
#include "pc/hardware/speaker.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "pc/machine.h"

namespace pc {

namespace {

// Turns the timer divisor and port 61h bits held in the machine's clock into a tone state,
// compares it with the state last recorded there, and in headless runs appends differences to the
// log.
void logChange(bool on, uint16_t divisor) {
    const InputState& input = machine().input;
    if (!input.headless || !input.outDir[0])
        return;
    std::string path = std::string(input.outDir) + "/speaker.log";
    std::FILE* log = std::fopen(path.c_str(), "a");
    if (!log)
        return;
    std::fprintf(log, "%" PRIu64 " %u %s\n", machine().clock.nowMicros / 1000, unsigned(divisor),
                 on ? "on" : "off");
    std::fclose(log);
}

} // namespace

bool speakerTone(uint16_t& divisor) {
    const ClockState& clock = machine().clock;
    divisor = clock.pitDivisor;
    return (clock.port61 & 3) == 3;
}

void speakerChanged() {
    ClockState& clock = machine().clock;
    uint16_t divisor = 0;
    bool on = speakerTone(divisor);
    bool wasOn = clock.speakerSounding != 0;
    // While silent, a new divisor alone is no change, so setting the timer before opening the gate
    // gives one log line. While sounding, it is a new tone.
    if (on == wasOn && (!on || divisor == clock.speakerSoundingDivisor))
        return;
    clock.speakerSounding = on ? 1 : 0;
    clock.speakerSoundingDivisor = divisor;
    logChange(on, divisor);
}

} // namespace pc
