// pc/hardware/vga.cpp — video memory as the CPU reaches it through the A000h window.
//
// Planar modes go through the graphics controller: reads load the four latches and
// return one plane (read mode 0) or a colour compare (read mode 1); writes rotate the
// CPU byte, combine it with set/reset or the latches by write mode 0 to 3, apply the
// logical function and the bit mask, and land in the planes the map mask enables.
// Chain-4 (mode 13h) takes plane and address from the offset's low bits and the rest,
// so that with the memory layout (plane p, byte o at video[4o + p]) CPU offset x is
// video[x]; the packed VESA modes address the bytes directly.
// In VESA modes the window position times the granularity is added to the offset.
#include "pc/hardware/vga.h"

#include <algorithm>
#include <cstring>

#include "pc/hardware/video_modes.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "pc/registers.h"

namespace pc::vga {

namespace {

constexpr uint32_t kPlaneBytes = kVideoBytes / 4;

using graphics::kBitMask, graphics::kColourCompare, graphics::kColourDontCare,
    graphics::kDataRotate, graphics::kEnableSetReset, graphics::kGraphicsMode,
    graphics::kReadMapSelect, graphics::kSetReset;
using sequencer::kMapMask, sequencer::kMemoryMode;

// Planar: the address is in the planar view and goes through the read/write logic.
// Chain-4: the address is a byte of video memory (plane address & 3, planar address / 4)
// and goes through the same logic for that one plane. Packed: the VESA packed-pixel
// modes address video memory directly.
enum class Access { Planar, Chain4, Packed };

// Where a CPU offset in the window lands. False when it lies beyond video memory.
bool locate(const VideoState& state, uint32_t offset, Access& access, uint32_t& address) {
    offset &= 0xFFFF;
    if (state.vesaMode) {
        vesa::ModeGeometry geometry{};
        uint32_t base = uint32_t(state.vesaWindow[0]) * state.vesaGranularityKb * 1024;
        address = base + offset;
        bool planar = vesa::geometry(state.vesaMode, geometry) && geometry.bitsPerPixel == 4;
        access = planar ? Access::Planar : Access::Packed;
        return address < (planar ? kPlaneBytes : kVideoBytes);
    }
    address = offset;
    access = (state.sequencer[kMemoryMode] & 0x08) ? Access::Chain4 : Access::Planar;
    return true;
}

void loadLatches(VideoState& state, const uint8_t* video, uint32_t planarAddress) {
    std::memcpy(state.latch, video + 4 * planarAddress, 4);
}

// `chainPlane` is the plane chain-4 selects, or -1 for the read map select register.
uint8_t readPlanar(VideoState& state, const uint8_t* video, uint32_t address, int chainPlane) {
    loadLatches(state, video, address);
    const uint8_t* g = state.graphics;
    if (!(g[kGraphicsMode] & 0x08))
        return state.latch[chainPlane >= 0 ? chainPlane : g[kReadMapSelect] & 3];
    // Read mode 1: a bit is set where the pixel's colour matches the colour compare
    // register in the planes that colour don't care selects.
    uint8_t result = 0xFF;
    for (int plane = 0; plane < 4; ++plane) {
        if (!(g[kColourDontCare] & (1 << plane)))
            continue;
        uint8_t wanted = (g[kColourCompare] & (1 << plane)) ? 0xFF : 0x00;
        result &= uint8_t(~(state.latch[plane] ^ wanted));
    }
    return result;
}

uint8_t combine(uint8_t function, uint8_t data, uint8_t latch) {
    switch (function) {
    case 1:
        return data & latch;
    case 2:
        return data | latch;
    case 3:
        return data ^ latch;
    default:
        return data;
    }
}

// `planes`: the planes the write may change (the map mask, narrowed by chain-4).
void writePlanar(VideoState& state, uint8_t* video, uint32_t address, uint8_t value,
                 uint8_t planes) {
    const uint8_t* g = state.graphics;
    int rotate = g[kDataRotate] & 7;
    uint8_t function = (g[kDataRotate] >> 3) & 3;
    uint8_t rotated = uint8_t((value >> rotate) | (value << ((8 - rotate) & 7)));
    uint8_t mask = g[kBitMask];
    uint8_t writeMode = g[kGraphicsMode] & 3;
    if (writeMode == 3)
        mask &= rotated;
    uint8_t* target = video + 4 * address;
    for (int plane = 0; plane < 4; ++plane) {
        if (!(planes & (1 << plane)))
            continue;
        uint8_t latch = state.latch[plane];
        uint8_t setReset = (g[kSetReset] & (1 << plane)) ? 0xFF : 0x00;
        uint8_t data;
        switch (writeMode) {
        case 1:
            target[plane] = latch;
            continue;
        case 2:
            data = (value & (1 << plane)) ? 0xFF : 0x00;
            break;
        case 3:
            data = setReset;
            break;
        default:
            data = (g[kEnableSetReset] & (1 << plane)) ? setReset : rotated;
            break;
        }
        data = combine(function, data, latch);
        target[plane] = uint8_t((data & mask) | (latch & ~mask));
    }
}

// True when a chain-4 write stores the CPU byte unchanged in its plane.
bool transparentChain4(const VideoState& state) {
    const uint8_t* g = state.graphics;
    return (g[kGraphicsMode] & 3) == 0 && g[kDataRotate] == 0 && (g[kEnableSetReset] & 0x0F) == 0 &&
           g[kBitMask] == 0xFF && (state.sequencer[kMapMask] & 0x0F) == 0x0F;
}

} // namespace

uint8_t read(uint32_t offset) {
    Machine& m = machine();
    Access access;
    uint32_t address;
    if (!locate(m.vga, offset, access, address))
        return 0xFF;
    switch (access) {
    case Access::Packed:
        return m.video[address];
    case Access::Chain4:
        return readPlanar(m.vga, m.video, address >> 2, int(address & 3));
    default:
        return readPlanar(m.vga, m.video, address, -1);
    }
}

void write(uint32_t offset, uint8_t value) {
    Machine& m = machine();
    Access access;
    uint32_t address;
    if (!locate(m.vga, offset, access, address))
        return;
    uint8_t mapMask = m.vga.sequencer[kMapMask];
    switch (access) {
    case Access::Packed:
        m.video[address] = value;
        break;
    case Access::Chain4:
        writePlanar(m.vga, m.video, address >> 2, value, mapMask & (1 << (address & 3)));
        break;
    default:
        writePlanar(m.vga, m.video, address, value, mapMask);
        break;
    }
}

void writeBlock(uint32_t offset, const uint8_t* bytes, uint32_t count) {
    Machine& m = machine();
    while (count > 0) {
        offset &= 0xFFFF;
        // The part up to the end of the 64 KiB window, where the offset wraps.
        uint32_t piece = std::min<uint32_t>(count, 0x10000 - offset);
        Access access;
        uint32_t address;
        bool located = locate(m.vga, offset, access, address);
        bool direct = located && (access == Access::Packed ||
                                  (access == Access::Chain4 && transparentChain4(m.vga)));
        if (direct && address + piece <= kVideoBytes) {
            std::memcpy(m.video + address, bytes, piece);
        } else {
            for (uint32_t i = 0; i < piece; ++i)
                write(offset + i, bytes[i]);
        }
        bytes += piece;
        offset += piece;
        count -= piece;
    }
}

uint8_t* textScreen() {
    return real(map::kTextScreen, 0);
}

} // namespace pc::vga
