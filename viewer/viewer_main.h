// viewer/viewer_main.h — one run of the viewer: start-up, the main sequence from opening
// the picture to the final wait, the end signal and the exit codes (0 shown, 10 error).
#pragma once
#include <cstdint>

namespace viewer {

constexpr uint8_t exitShown = 0;
constexpr uint8_t exitError = 10;

// Runs the whole viewer on the current PSP's command tail; ends with dos::terminate.
[[noreturn]] void runViewer();

// The end signal: timer divisor 810 for one clock tick, then 510 for one tick.
void soundEndSignal();

} // namespace viewer
