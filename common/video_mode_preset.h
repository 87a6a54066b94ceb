// common/video_mode_preset.h — switches the screen into the video mode of a mode number
// before a viewer runs: BIOS modes for 1 to 4, 256-colour modes unchained from 13h for 5
// to 7, VESA modes for 8 and above. The environment does it before its hand-over and the
// launcher's `kav view` the same way, so the viewer always finds the screen it expects.
#pragma once
#include <cstdint>
#include <string>

namespace kav {

// `vesaMode` is the VESA mode that goes with mode numbers 8 and above. False, with the
// reason in `reason` when given, when the mode cannot be set (no such mode number, VESA
// mode information refused, no readable and writable window, granularity beyond the
// window, set mode refused).
bool presetVideoModeNumber(uint16_t modeNumber, uint16_t vesaMode, std::string* reason = nullptr);

} // namespace kav
