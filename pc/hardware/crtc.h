// pc/hardware/crtc.h — what the CRT controller makes of its registers: the displayed geometry
// (width, height, line width, start address, line doubling) and the timing of a frame
// (dot clock from the miscellaneous output, totals, retrace lines), for the renderer and
// the input status register.
#pragma once
#include <cstdint>

#include "pc/video_state.h"

namespace pc::crtc {

struct Geometry {
    int width = 0, height = 0;   // pixels (text modes: character cells)
    uint32_t start = 0;          // start address in the planar view
    uint32_t lineBytes = 0;      // planar bytes from one character row to the next
    int linesPerRow = 1;         // scan lines each row of memory is shown on
    bool eightBitPixels = false; // 256-colour: one pixel per plane byte, four per address
    bool text = false;
};
Geometry geometry(const VideoState& state);

// In nanoseconds, so that a frame's lines add up without rounding drift.
struct Timing {
    uint64_t frame;        // one whole frame
    uint64_t retraceStart; // time into the frame where vertical retrace starts
    uint64_t retrace;      // how long it lasts
    uint64_t line;         // one scan line
    uint64_t activeLine;   // displayed part of a line
    uint64_t displayed;    // displayed part of a frame
};
Timing timing(const VideoState& state);

} // namespace pc::crtc
