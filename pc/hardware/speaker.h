// pc/hardware/speaker.h — the PC speaker: a tone at 1193182 / divisor Hz while port 61h has both
// the timer 2 gate (bit 0) and the speaker data bit (bit 1) set. Headless runs log every
// change to OUTDIR/speaker.log as "time_ms divisor on|off"; the window plays the tone.
#pragma once
#include <cstdint>

namespace pc {

// Whether the speaker sounds now, and with which divisor (0 stands for 65536).
bool speakerTone(uint16_t& divisor);

// Called by the port module after a write to port 42h or 61h.
void speakerChanged();

} // namespace pc
