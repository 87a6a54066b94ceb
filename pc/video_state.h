// pc/video_state.h — the VGA register files, the DAC and the VESA state.
#pragma once
#include <cstdint>

namespace pc {

constexpr int kVesaModeSlots = 32;

struct VideoState {
    uint8_t biosMode; // last BIOS mode number set (also in the BIOS data area)
    uint8_t miscOutput;
    uint8_t sequencerIndex, sequencer[8];
    uint8_t graphicsIndex, graphics[16];
    uint8_t crtcIndex, crtc[32];
    uint8_t attributeIndex, attribute[32], attributeFlipFlop;
    uint8_t dacWriteIndex, dacReadIndex, dacComponent, dacPelMask, dacState;
    uint8_t dacWriteBuffer[3];
    uint8_t dac[256][3]; // 6-bit values
    uint8_t latch[4];

    // VESA BIOS extension.
    uint16_t vesaMode;           // 0 when a BIOS mode is active
    uint16_t vesaWindow[2];      // window positions in granularity units
    uint16_t vesaGranularityKb;  // default 64, tests may choose less
    uint16_t vesaWindowKb;       // 64
    uint16_t vesaModes[kVesaModeSlots]; // modes the BIOS offers, 0-terminated
};

} // namespace pc
