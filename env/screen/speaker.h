// env/screen/speaker.h — tones on the PC speaker (timer channel 2) and waits measured
// in BIOS timer ticks.
#pragma once
#include <cstdint>

namespace kav {

void waitTicks(int count);              // until the BIOS tick count has changed count times
void tone(uint16_t divisor, int ticks); // speaker on at 1193182 / divisor Hz for the ticks
void beep();                            // divisor 2010 for one tick

} // namespace kav
