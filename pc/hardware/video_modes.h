// pc/hardware/video_modes.h — the standard register values of the BIOS video modes and the
// default DAC tables, which the BIOS mode set and the VESA mode set load, and the sizes of
// the VESA modes, which the VESA BIOS sets and reports and the VGA's window and the
// renderer follow.
#pragma once
#include <cstdint>

#include "pc/video_state.h"

namespace pc::video {

// Loads the miscellaneous output, sequencer, CRTC, graphics controller and attribute
// registers of BIOS mode 00h, 03h, 0Dh, 0Eh, 10h, 12h or 13h. False for another mode.
bool loadModeRegisters(VideoState& state, uint8_t mode);

// Loads the DAC the BIOS gives the mode: for the 200-line modes 0Dh and 0Eh the 16
// colours with bit 4 as intensity, repeated; for the text modes and modes 10h and 12h
// the 64 colours of two bits per component; for mode 13h the 256-entry table (16
// colours, 16 greys, a colour wheel at three intensities and three saturations).
void loadDefaultDac(VideoState& state, uint8_t mode);

} // namespace pc::video

namespace pc::vesa {

// The VESA modes, 100h to 11Bh.
constexpr uint16_t kFirstMode = 0x100, kLastMode = 0x11B;

struct ModeEntry {
    uint16_t mode;
    uint16_t width, height; // pixels, or columns and rows for text modes
    uint8_t bitsPerPixel;   // 0: text
};
// The entry of a VESA mode number (without its flag bits); null for another number.
const ModeEntry* modeEntry(uint16_t mode);
// Bytes from one line to the next in video memory (plane bytes in the 4-bit modes, a
// character and its attribute per column in the text modes).
uint32_t lineBytes(const ModeEntry& entry);

// Geometry of a VESA graphics mode as the renderer and tests need it; false if unknown.
struct ModeGeometry {
    uint16_t width, height;
    uint8_t bitsPerPixel; // 4, 8, 15, 16, 24
};
bool geometry(uint16_t mode, ModeGeometry& out);
// Bytes from one scan line to the next in video memory (plane bytes in the 4-bit modes).
uint32_t bytesPerScanLine(uint16_t mode);

} // namespace pc::vesa
