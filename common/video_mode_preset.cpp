// common/video_mode_preset.cpp — the video mode of each mode number, set through the BIOS,
// the VGA registers and the VESA BIOS.
#include "common/video_mode_preset.h"

#include "pc/bios.h"
#include "pc/ports.h"
#include "pc/vesa.h"
#include "pc/vga.h"

namespace kav {

namespace {

constexpr uint16_t kSequencer = 0x3C4;
constexpr uint16_t kGraphics = 0x3CE;
constexpr uint16_t kCrtc = 0x3D4;
constexpr uint16_t kMiscOutput = 0x3C2;

uint8_t readRegister(uint16_t port, uint8_t index) {
    pc::outb(port, index);
    return pc::inb(uint16_t(port + 1));
}

void writeRegister(uint16_t port, uint8_t index, uint8_t value) {
    pc::outb(port, index);
    pc::outb(uint16_t(port + 1), value);
}

// All four planes enabled for writing and the whole 64 KiB window cleared.
void clearAllPlanes() {
    writeRegister(kSequencer, 0x02, 0x0F);
    for (uint32_t offset = 0; offset < 0x10000; ++offset)
        pc::vga::write(offset, 0);
}

// Mode 13h without chain-4: every pixel of the 320-wide modes in one plane.
void unchainMode13() {
    pc::bios::setVideoMode(0x13);
    uint8_t memoryMode = readRegister(kSequencer, 0x04);
    writeRegister(kSequencer, 0x04, uint8_t((memoryMode & ~0x08) | 0x04));
    writeRegister(kGraphics, 0x05, uint8_t(readRegister(kGraphics, 0x05) & ~0x10));
    writeRegister(kGraphics, 0x06, uint8_t(readRegister(kGraphics, 0x06) & ~0x02));
    clearAllPlanes();
    writeRegister(kCrtc, 0x14, uint8_t(readRegister(kCrtc, 0x14) & ~0x40));
    writeRegister(kCrtc, 0x17, uint8_t(readRegister(kCrtc, 0x17) | 0x40));
}

// 360x480 in 256 colours: mode 13h with a 28 MHz dot clock and 480 lines.
void setMode360x480() {
    static const uint8_t kCrtcValues[][2] = {
        {0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A},
        {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA}, {0x11, 0xAC}, {0x12, 0xDF},
        {0x13, 0x2D}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3}};
    pc::bios::setVideoMode(0x13);
    writeRegister(kSequencer, 0x04, 0x06);
    writeRegister(kSequencer, 0x00, 0x01); // synchronous reset around the clock change
    pc::outb(kMiscOutput, 0xE7);
    writeRegister(kSequencer, 0x00, 0x03);
    writeRegister(kCrtc, 0x11, uint8_t(readRegister(kCrtc, 0x11) & ~0x80));
    for (const auto& entry : kCrtcValues)
        writeRegister(kCrtc, entry[0], entry[1]);
    clearAllPlanes();
}

uint16_t readWord(const uint8_t* bytes, int offset) {
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

bool setVesaMode(uint16_t mode, std::string* reason) {
    uint8_t information[256] = {};
    if (pc::vesa::modeInfo(mode, information) != pc::vesa::kSuccess) {
        if (reason)
            *reason = "the VESA BIOS has no mode information for it";
        return false;
    }
    // Window attributes: bit 0 the window exists, bit 1 readable, bit 2 writable.
    uint8_t windowA = information[2], windowB = information[3];
    bool writable = (windowA & 0x05) == 0x05 || (windowB & 0x05) == 0x05;
    bool readable = (windowA & 0x03) == 0x03 || (windowB & 0x03) == 0x03;
    if (!writable || !readable) {
        if (reason)
            *reason = "its VESA window cannot be read and written";
        return false;
    }
    if (readWord(information, 4) > readWord(information, 6)) {
        if (reason)
            *reason = "its VESA window granularity exceeds the window size";
        return false;
    }
    if (pc::vesa::setMode(mode) != pc::vesa::kSuccess) {
        if (reason)
            *reason = "the VESA BIOS refused to set it";
        return false;
    }
    return true;
}

} // namespace

bool presetVideoModeNumber(uint16_t modeNumber, uint16_t vesaMode, std::string* reason) {
    static const uint8_t kBiosModes[5] = {0, 0x0D, 0x0E, 0x10, 0x12};
    if (modeNumber >= 1 && modeNumber <= 4) {
        pc::bios::setVideoMode(kBiosModes[modeNumber]);
        return true;
    }
    if (modeNumber == 5 || modeNumber == 6) {
        unchainMode13();
        if (modeNumber == 6) // no line doubling: 400 lines
            writeRegister(kCrtc, 0x09, uint8_t(readRegister(kCrtc, 0x09) & ~0x1F));
        return true;
    }
    if (modeNumber == 7) {
        setMode360x480();
        return true;
    }
    if (modeNumber < 8 || modeNumber > 31 || modeNumber == 14 || vesaMode == 0) {
        if (reason)
            *reason = "no such mode number";
        return false;
    }
    return setVesaMode(vesaMode, reason);
}

} // namespace kav
