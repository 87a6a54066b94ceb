// pc/regs.h — the register set that interrupt handlers receive and return.
//
// Handlers installed through the interrupt vectors (timer tick 1Ch, critical error 24h,
// the mouse event handler) are host functions of the running program; they get the
// registers the real PC would have loaded and may change them (the critical-error
// handler answers in AL).
#pragma once
#include <cstdint>

namespace pc {

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    uint16_t flags = 0;

    uint8_t al() const { return ax & 0xFF; }
    uint8_t ah() const { return ax >> 8; }
    void setAl(uint8_t v) { ax = (ax & 0xFF00) | v; }
    void setAh(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
    bool carry() const { return flags & 1; }
};

using Handler = void (*)(Regs&);

} // namespace pc
