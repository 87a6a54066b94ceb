// pc/hardware/vga_ports.cpp — the VGA's I/O ports: attribute controller (3C0h/3C1h, one port
// for index and data with a flip-flop that a read of 3DAh resets), miscellaneous output
// (3C2h write, 3CCh read), sequencer (3C4h/3C5h), DAC (pel mask 3C6h, read index 3C7h,
// write index 3C8h, data 3C9h with three components per entry), graphics controller
// (3CEh/3CFh), CRTC (3D4h/3D5h, registers 0-7 write-protected by bit 7 of register
// 11h) and input status 1 (3DAh: bit 3 vertical retrace, bit 0 display disabled), with
// the retrace timing that inRetrace() gives from the machine clock.
#include "pc/hardware/vga_ports.h"

#include <algorithm>

#include "pc/hardware/crtc.h"
#include "pc/hardware/ports.h"
#include "pc/hardware/vga.h"
#include "pc/machine.h"
#include "pc/registers.h"

namespace pc::vga {

namespace {

constexpr uint8_t kDacReading = 3, kDacWriting = 0;

bool displayDisabled(const Machine& m) {
    crtc::Timing t = crtc::timing(m.vga);
    uint64_t inFrame = m.clock.nowMicros * 1000 % t.frame;
    return inFrame >= t.displayed || inFrame % t.line >= t.activeLine;
}

void writeCrtc(VideoState& state, uint8_t value) {
    uint8_t index = state.crtcIndex & 0x1F;
    bool protectedRegister = (state.crtc[crtc::kRetraceEnd] & 0x80) && index <= 7;
    if (protectedRegister) {
        // Only the line compare bit 8 of the overflow register stays writable.
        if (index == crtc::kOverflow)
            state.crtc[index] = uint8_t((state.crtc[index] & ~0x10) | (value & 0x10));
        return;
    }
    state.crtc[index] = value;
}

void writeDac(VideoState& state, uint8_t value) {
    state.dacWriteBuffer[state.dacComponent] = value & 0x3F;
    if (++state.dacComponent < 3)
        return;
    for (int c = 0; c < 3; ++c)
        state.dac[state.dacWriteIndex][c] = state.dacWriteBuffer[c];
    state.dacComponent = 0;
    ++state.dacWriteIndex;
}

uint8_t readDac(VideoState& state) {
    uint8_t value = state.dac[state.dacReadIndex][state.dacComponent];
    if (++state.dacComponent == 3) {
        state.dacComponent = 0;
        ++state.dacReadIndex;
    }
    return value;
}

} // namespace

bool inRetrace() {
    const Machine& m = machine();
    crtc::Timing t = crtc::timing(m.vga);
    // A retrace lasts at least two clock steps, so that a program polling in virtual time
    // sees it begin and end however coarse the step is.
    uint64_t length = std::max(t.retrace, 2000 * m.clock.stepMicros);
    length = std::min(length, t.frame / 2);
    uint64_t position = (m.clock.nowMicros * 1000 % t.frame + t.frame - t.retraceStart) % t.frame;
    return position < length;
}

bool handlesPort(uint16_t port) {
    return (port >= port::kAttribute && port <= port::kGraphicsData) || port == port::kCrtcIndex ||
           port == port::kCrtcData || port == port::kInputStatus;
}

void portWrite(uint16_t port, uint8_t value) {
    VideoState& state = machine().vga;
    switch (port) {
    case port::kAttribute:
        if (!state.attributeFlipFlop)
            state.attributeIndex = value & 0x3F; // bit 5: palette address source
        else
            state.attribute[state.attributeIndex & 0x1F] = value;
        state.attributeFlipFlop ^= 1;
        break;
    case port::kMiscOutputWrite:
        state.miscOutput = value;
        break;
    case port::kSequencerIndex:
        state.sequencerIndex = value;
        break;
    case port::kSequencerData:
        state.sequencer[state.sequencerIndex & 7] = value;
        break;
    case port::kDacPelMask:
        state.dacPelMask = value;
        break;
    case port::kDacReadIndex:
        state.dacReadIndex = value;
        state.dacComponent = 0;
        state.dacState = kDacReading;
        break;
    case port::kDacWriteIndex:
        state.dacWriteIndex = value;
        state.dacComponent = 0;
        state.dacState = kDacWriting;
        break;
    case port::kDacData:
        writeDac(state, value);
        break;
    case port::kGraphicsIndex:
        state.graphicsIndex = value;
        break;
    case port::kGraphicsData:
        state.graphics[state.graphicsIndex & 0x0F] = value;
        break;
    case port::kCrtcIndex:
        state.crtcIndex = value;
        break;
    case port::kCrtcData:
        writeCrtc(state, value);
        break;
    default:
        break;
    }
}

uint8_t portRead(uint16_t port) {
    if (port == port::kInputStatus)
        poll(); // retrace waits advance virtual time
    Machine& m = machine();
    VideoState& state = m.vga;
    switch (port) {
    case port::kAttribute:
        return state.attributeIndex;
    case port::kAttributeRead:
        return state.attribute[state.attributeIndex & 0x1F];
    case port::kSequencerIndex:
        return state.sequencerIndex;
    case port::kSequencerData:
        return state.sequencer[state.sequencerIndex & 7];
    case port::kDacPelMask:
        return state.dacPelMask;
    case port::kDacReadIndex:
        return state.dacState;
    case port::kDacWriteIndex:
        return state.dacWriteIndex;
    case port::kDacData:
        return readDac(state);
    case port::kMiscOutputRead:
        return state.miscOutput;
    case port::kGraphicsIndex:
        return state.graphicsIndex;
    case port::kGraphicsData:
        return state.graphics[state.graphicsIndex & 0x0F];
    case port::kCrtcIndex:
        return state.crtcIndex;
    case port::kCrtcData:
        return state.crtc[state.crtcIndex & 0x1F];
    case port::kInputStatus: {
        state.attributeFlipFlop = 0;
        bool retrace = inRetrace();
        return uint8_t((retrace ? port::kVerticalRetrace : 0) |
                       (retrace || displayDisabled(m) ? port::kDisplayDisabled : 0));
    }
    default:
        return 0xFF;
    }
}

} // namespace pc::vga
