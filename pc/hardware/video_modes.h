// pc/hardware/video_modes.h — the standard register values of the BIOS video modes and the
// default DAC tables, which the BIOS mode set and the VESA mode set load.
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
