// launcher/preset_video_mode.h — switches the screen into the video mode of a mode number
// before a viewer runs, as the environment does before its hand-over: BIOS modes for 1 to
// 4, 256-colour modes unchained from 13h for 5 to 7, VESA modes for 8 and above.
#pragma once
#include <cstdint>
#include <string>

namespace kav::launcher {

// The VESA mode of a mode number 8 to 31, 0 for the plain VGA modes and unused numbers.
uint16_t vesaModeFor(uint16_t modeNumber);

// False with the reason when the mode cannot be set (VESA mode information refused, no
// usable window, granularity beyond the window, set mode refused).
bool presetVideoMode(uint16_t modeNumber, std::string& reason);

} // namespace kav::launcher
