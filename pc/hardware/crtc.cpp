// pc/hardware/crtc.cpp — the displayed geometry and the frame timing, read from the CRTC,
// sequencer, attribute controller and miscellaneous output registers.
#include "pc/hardware/crtc.h"

#include <algorithm>

#include "pc/registers.h"

namespace pc::crtc {

namespace {

// A vertical register's value with its bit 8 and bit 9 from the overflow register.
int vertical(const VideoState& state, int low, int bit8, int bit9) {
    int overflow = state.crtc[kOverflow];
    return state.crtc[low] | (((overflow >> bit8) & 1) << 8) | (((overflow >> bit9) & 1) << 9);
}

int displayedScanLines(const VideoState& state) {
    return vertical(state, kVerticalDisplayEnd, 1, 6) + 1;
}

} // namespace

Geometry geometry(const VideoState& state) {
    Geometry g;
    g.text = !(state.graphics[graphics::kMiscellaneous] & 0x01);
    g.eightBitPixels = state.attribute[attribute::kModeControl] & 0x40;
    int characters = state.crtc[kHorizontalDisplayEnd] + 1;
    int scanLines = displayedScanLines(state);
    int rowHeight = (state.crtc[kMaximumScanLine] & 0x1F) + 1;
    if (state.crtc[kMaximumScanLine] & 0x80) // double scan
        rowHeight *= 2;
    g.start = (uint32_t(state.crtc[kStartHigh]) << 8) | state.crtc[kStartLow];
    // The offset register counts words; in the planar view a line is twice that many
    // bytes in byte and double-word mode (chain-4 packs four bytes to one address).
    g.lineBytes = uint32_t(state.crtc[kOffset]) * 2;
    if (g.text) {
        g.width = characters;
        g.height = scanLines / rowHeight;
        g.linesPerRow = rowHeight;
        return g;
    }
    // A character clock shows 8 dots: 8 pixels of 4 bits, or 4 pixels of 8 bits.
    g.width = characters * (g.eightBitPixels ? 4 : 8);
    g.linesPerRow = rowHeight;
    g.height = scanLines / rowHeight;
    return g;
}

Timing timing(const VideoState& state) {
    // Clock select of the miscellaneous output: 25.175 or 28.322 MHz.
    double dotClockMhz = ((state.miscOutput >> 2) & 3) == 1 ? 28.322 : 25.175;
    int dotsPerCharacter = (state.sequencer[sequencer::kClockingMode] & 0x01) ? 8 : 9;
    if (state.sequencer[sequencer::kClockingMode] & 0x08) // dot clock divided by 2
        dotsPerCharacter *= 2;
    int characters = state.crtc[kHorizontalTotal] + 5;
    int displayed = state.crtc[kHorizontalDisplayEnd] + 1;
    int lines = vertical(state, kVerticalTotal, 0, 5) + 2;
    double line = characters * dotsPerCharacter * 1000.0 / dotClockMhz;
    int retraceLine = vertical(state, kRetraceStart, 2, 7);
    // The retrace ends when the line counter's low four bits reach the end register.
    int retraceLines = ((state.crtc[kRetraceEnd] & 0x0F) - retraceLine) & 0x0F;
    if (retraceLines == 0)
        retraceLines = 16;

    Timing t;
    t.line = std::max<uint64_t>(1, uint64_t(line));
    t.frame = std::max<uint64_t>(2, uint64_t(line * lines));
    t.retraceStart = std::min<uint64_t>(uint64_t(line * retraceLine), t.frame - 1);
    t.retrace = std::max<uint64_t>(1, uint64_t(line * retraceLines));
    t.activeLine = uint64_t(line * std::min(displayed, characters) / characters);
    t.displayed = uint64_t(line * std::min(displayedScanLines(state), lines));
    return t;
}

} // namespace pc::crtc
