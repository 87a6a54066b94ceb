// tests/viewer/screen_mode.h — puts the screen into the video mode of a mode number the
// way the environment leaves it for the viewer, for the viewer tests and the fuzz harness.
#pragma once
#include <cstdint>

#include "pc/bios/bios.h"
#include "pc/bios/vesa.h"
#include "pc/hardware/ports.h"
#include "viewer/option_line.h"

namespace viewer_test {

// VESA modes through the VESA BIOS, the others through the video BIOS; modes 5 to 7 are
// mode 13h with chain-4 off.
inline void setScreenMode(uint16_t modeNumber) {
    const viewer::ModeGeometry g = viewer::modeGeometry(modeNumber);
    if (g.videoMode >= 0x100) {
        pc::vesa::setMode(g.videoMode);
        return;
    }
    pc::bios::setVideoMode(uint8_t(g.videoMode));
    if (modeNumber >= 5 && modeNumber <= 7) {
        pc::outb(0x3C4, 4);
        pc::outb(0x3C5, 0x06);
    }
}

} // namespace viewer_test
