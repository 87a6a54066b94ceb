// pc/bios/vesa.cpp — the VESA BIOS extension, version 1.2: controller information with the
// list of offered modes (kept in the video BIOS segment), mode information for the modes
// 100h to 11Bh, set mode, current mode and the window control of window A (64 KiB at
// A000h, positioned in steps of the granularity the machine was given).
#include "pc/bios/vesa.h"

#include <algorithm>
#include <cstring>

#include "pc/bios/bios.h"
#include "pc/hardware/video_modes.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "pc/registers.h"

namespace pc::vesa {

namespace {

// Answers the VESA calls from the machine's list of offered modes, which ends at the first 0 or
// when its slots run out. An empty list means no extension, and a call then returns its own
// function number instead of a status. placeBiosTables copies the list into the video BIOS
// segment, so it has to run after the list is filled; controllerInfo only hands out pointers to
// that copy. setMode stores the mode and resets the window in the VGA state, where getMode,
// setWindow and getWindow work on them.
constexpr uint16_t kFailed = 0x014F;
constexpr uint16_t kOemStringOffset = 0x0000, kModeListOffset = 0x0020;
constexpr char kOemString[] = "KAV virtual video BIOS";

bool present() {
    return machine().vga.vesaModes[0] != 0;
}

// A mode the BIOS knows and the machine offers.
const ModeEntry* offered(uint16_t mode) {
    const VideoState& state = machine().vga;
    // The machine's list decides: a mode that modeEntry knows still gives null here when it is not
    // listed.
    for (int i = 0; i < kVesaModeSlots && state.vesaModes[i]; ++i)
        if (state.vesaModes[i] == mode)
            return modeEntry(mode);
    return nullptr;
}

// Stores the low byte first, one byte at a time, so the result does not depend on the host's byte
// order or on alignment: 0102h becomes 02h, 01h.
void put16(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

// modeInfo copies this struct as it stands over record bytes 31 to 38, so the order and byte size
// of its members must match modeRecord::kRedSize to kReservedPosition.
struct Fields {
    uint8_t redSize, redPosition, greenSize, greenPosition, blueSize, bluePosition, reservedSize,
        reservedPosition;
};

Fields fieldsOf(uint8_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 15:
        return {5, 10, 5, 5, 5, 0, 1, 15};
    case 16:
        return {5, 11, 6, 5, 5, 0, 0, 0};
    case 24:
        return {8, 16, 8, 8, 8, 0, 0, 0};
    default:
        // Depths without direct colour fields leave all eight bytes 0.
        return {};
    }
}

// Registers of the base VGA mode that a VESA mode builds on.
void loadRegisters(const ModeEntry& entry) {
    VideoState& state = machine().vga;
    // A depth of 0 marks a text mode and builds on mode 03h, 4 bits on the planar mode 12h, and
    // other depths on 13h.
    uint8_t base = entry.bitsPerPixel == 0 ? 0x03 : entry.bitsPerPixel == 4 ? 0x12 : 0x13;
    video::loadModeRegisters(state, base);
    video::loadDefaultDac(state, base);
    if (entry.bitsPerPixel != 0)
        return;
    // Text: the CRTC shows the mode's columns and rows of 16 scan lines.
    uint16_t scanLines = uint16_t(entry.height * 16 - 1);
    state.crtc[crtc::kHorizontalDisplayEnd] = uint8_t(entry.width - 1);
    state.crtc[crtc::kVerticalDisplayEnd] = uint8_t(scanLines);
    uint8_t& overflow = state.crtc[crtc::kOverflow];
    // The last scan line needs ten bits: the low eight went into their own register, bit 8 belongs
    // in overflow bit 1 and bit 9 in overflow bit 6. For 60 rows the value is 959 (3BFh), which
    // stores BFh and sets both overflow bits.
    overflow = uint8_t((overflow & ~0x42) | ((scanLines >> 7) & 0x02) | ((scanLines >> 3) & 0x40));
    // One unit of the offset register spans two character cells in text mode, so 132 columns give
    // 66.
    state.crtc[crtc::kOffset] = uint8_t(entry.width / 2);
}

} // namespace

void placeBiosTables() {
    const VideoState& state = machine().vga;
    // The copy includes the closing zero, 23 bytes in all, and must end before the mode list at
    // 0020h or the list would overwrite its tail.
    std::memcpy(real(map::kVideoBios, kOemStringOffset), kOemString, sizeof kOemString);
    uint8_t* list = real(map::kVideoBios, kModeListOffset);
    int i = 0;
    for (; i < kVesaModeSlots && state.vesaModes[i]; ++i)
        put16(list + 2 * i, state.vesaModes[i]);
    // After the loop, i is the number of modes copied, so the end mark follows the last one even
    // when every slot is taken.
    put16(list + 2 * i, 0xFFFF);
}

uint16_t controllerInfo(uint8_t* buffer) {
    if (!present())
        return 0x4F00; // no extension: AX comes back unchanged
    std::memset(buffer, 0, 256);
    std::memcpy(buffer + controllerRecord::kSignature, "VESA", 4);
    put16(buffer + controllerRecord::kVersion, 0x0102);
    put16(buffer + controllerRecord::kOemString, kOemStringOffset);
    put16(buffer + controllerRecord::kOemString + 2, map::kVideoBios);
    // The capabilities are 0: a DAC of 6 bits per component.
    put16(buffer + controllerRecord::kModeList, kModeListOffset);
    put16(buffer + controllerRecord::kModeList + 2, map::kVideoBios);
    put16(buffer + controllerRecord::kMemoryBlocks, uint16_t(kVideoBytes / 0x10000));
    return kSuccess;
}

uint16_t modeInfo(uint16_t mode, uint8_t* buffer) {
    if (!present())
        return 0x4F01;
    // The mask drops the flag bits above the mode number, so 8103h is looked up as 103h.
    const ModeEntry* entry = offered(mode & 0x1FF);
    if (!entry)
        return kFailed;
    const VideoState& state = machine().vga;
    bool text = entry->bitsPerPixel == 0;
    std::memset(buffer, 0, 256);
    // Supported, extended information, colour; graphics unless text.
    put16(buffer + modeRecord::kAttributes, text ? 0x000B : 0x001B);
    buffer[modeRecord::kWindowAAttributes] =
        modeRecord::kWindowExists | modeRecord::kWindowReadable | modeRecord::kWindowWritable;
    buffer[modeRecord::kWindowBAttributes] = 0; // no window B
    put16(buffer + modeRecord::kGranularity, state.vesaGranularityKb);
    put16(buffer + modeRecord::kWindowSize, state.vesaWindowKb);
    put16(buffer + modeRecord::kWindowASegment, map::kGraphicsWindow);
    put16(buffer + modeRecord::kBytesPerScanLine, uint16_t(lineBytes(*entry)));
    put16(buffer + modeRecord::kWidth, entry->width);
    put16(buffer + modeRecord::kHeight, entry->height);
    buffer[modeRecord::kCellWidth] = 8;
    buffer[modeRecord::kCellHeight] = 16;
    buffer[modeRecord::kPlanes] = entry->bitsPerPixel == 4 ? 4 : 1;
    buffer[modeRecord::kBitsPerPixel] = entry->bitsPerPixel;
    buffer[modeRecord::kBanks] = 1;
    // The VESA memory models: 0 text, 3 planar, 4 packed pixels, 6 direct colour.
    buffer[modeRecord::kMemoryModel] = text                       ? 0
                                       : entry->bitsPerPixel == 4 ? 3
                                       : entry->bitsPerPixel == 8 ? 4
                                                                  : 6;
    uint32_t pageBytes = lineBytes(*entry) * (text ? 1u : entry->height);
    // In 4-bit modes lineBytes covers a single plane, and a page takes four.
    if (entry->bitsPerPixel == 4)
        pageBytes *= 4;
    // The field counts the pages beyond the first, so room for exactly one page gives 0; the cap
    // keeps the number within its byte.
    buffer[modeRecord::kImagePages] = uint8_t(std::min<uint32_t>(255, kVideoBytes / pageBytes - 1));
    buffer[modeRecord::kReserved] = 1;
    Fields fields = fieldsOf(entry->bitsPerPixel);
    std::memcpy(buffer + modeRecord::kRedSize, &fields, sizeof fields);
    return kSuccess;
}

uint16_t setMode(uint16_t mode) {
    if (!present())
        return 0x4F02;
    // Must be read before the mask below removes bit 15.
    bool keepMemory = mode & 0x8000;
    mode &= 0x1FF;
    if (mode < 0x100) {
        // The ordinary mode call carries the keep-memory flag in bit 7, so 8003h is passed on as
        // 83h.
        bios::setVideoMode(uint8_t((mode & 0x7F) | (keepMemory ? 0x80 : 0)));
        return kSuccess;
    }
    // An unlisted mode fails before any state changes, and the current mode stays in force.
    const ModeEntry* entry = offered(mode);
    if (!entry)
        return kFailed;
    Machine& m = machine();
    loadRegisters(*entry);
    m.vga.vesaMode = mode;
    m.vga.vesaWindow[0] = m.vga.vesaWindow[1] = 0;
    if (entry->bitsPerPixel == 0) {
        poke16(map::kBiosData, map::kTextColumns, entry->width);
        poke8(map::kBiosData, map::kLastRow, uint8_t(entry->height - 1));
        if (!keepMemory) {
            uint8_t* screen = real(map::kTextScreen, 0);
            // Blanks 16384 cells of character and attribute, whatever the size of the mode.
            for (uint32_t i = 0; i < 0x8000; i += 2) {
                screen[i] = ' ';
                screen[i + 1] = 0x07;
            }
        }
    } else if (!keepMemory) {
        uint32_t bytes = lineBytes(*entry) * entry->height;
        if (entry->bitsPerPixel == 4)
            bytes *= 4; // four planes
        // Clears one screen from the start of video memory, limited to the memory there is; bytes
        // beyond it keep their contents.
        clearMachineBytes(m.video, std::min(bytes, kVideoBytes));
    }
    return kSuccess;
}

uint16_t getMode(uint16_t& mode) {
    if (!present())
        return 0x4F03;
    const VideoState& state = machine().vga;
    // A vesaMode of 0 means that a standard BIOS mode is set.
    mode = state.vesaMode ? state.vesaMode : state.biosMode;
    return kSuccess;
}

uint16_t setWindow(uint8_t window, uint16_t position) {
    if (!present())
        return 0x4F05;
    VideoState& state = machine().vga;
    // The position counts steps of the granularity: with 64 KiB steps, position 3 starts at byte
    // 196608. That first byte must lie in video memory, and the 64-bit product keeps large
    // positions from wrapping.
    if (window != 0 || uint64_t(position) * state.vesaGranularityKb * 1024 >= kVideoBytes)
        return kFailed;
    state.vesaWindow[0] = position;
    return kSuccess;
}

uint16_t getWindow(uint8_t window, uint16_t& position) {
    if (!present())
        return 0x4F05;
    if (window != 0)
        return kFailed;
    position = machine().vga.vesaWindow[0];
    return kSuccess;
}

} // namespace pc::vesa
