// common/speaker_tone.h — the speaker as the programs sound it: timer channel 2 as a
// square wave, passed to the speaker through port 61h.
#pragma once
#include <cstdint>

namespace kav {

// The tone becomes pc::port::kTimerHertz / divisor Hz (heard while the speaker is on).
void setToneDivisor(uint16_t divisor);
void speakerOn();
void speakerOff();

} // namespace kav
