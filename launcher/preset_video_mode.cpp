// launcher/preset_video_mode.cpp — the VESA mode of each mode number and the preset that
// `kav view` makes before it runs the viewer.
#include "launcher/preset_video_mode.h"

#include "common/video_mode_preset.h"

namespace kav::launcher {

uint16_t vesaModeFor(uint16_t modeNumber) {
    static const uint16_t kVesaModes[32] = {0,     0,     0,     0,     0,     0,     0,     0,
                                            0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0,     0x106,
                                            0x107, 0x10D, 0x10E, 0x10F, 0x110, 0x111, 0x112, 0x113,
                                            0x114, 0x115, 0x116, 0x117, 0x118, 0x119, 0x11A, 0x11B};
    return modeNumber < 32 ? kVesaModes[modeNumber] : 0;
}

bool presetVideoMode(uint16_t modeNumber, std::string& reason) {
    return presetVideoModeNumber(modeNumber, vesaModeFor(modeNumber), &reason);
}

} // namespace kav::launcher
