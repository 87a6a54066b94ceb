// common/video_mode_preset.cpp — the video mode of each mode number, set through the BIOS,
// the VGA registers and the VESA BIOS.
#include "common/video_mode_preset.h"

#include "common/vga_io.h"
#include "pc/bios/bios.h"
#include "pc/bios/vesa.h"
#include "pc/hardware/ports.h"
#include "pc/hardware/vga.h"
#include "pc/registers.h"

namespace kav {

namespace {

using pc::port::kCrtcIndex, pc::port::kGraphicsIndex, pc::port::kSequencerIndex;

// All four planes enabled for writing and the whole 64 KiB window cleared.
void clearAllPlanes() {
    // With all planes enabled, one written byte lands in four planes, so 65,536 writes clear 256
    // KiB. The mask stays at 0x0F for the caller.
    setSequencer(pc::sequencer::kMapMask, 0x0F);
    for (uint32_t offset = 0; offset < 0x10000; ++offset)
        pc::vga::write(offset, 0);
}

// Mode 13h without chain-4: every pixel of the 320-wide modes in one plane.
void unchainMode13() {
    // The BIOS call comes first because it loads the registers that the following lines adjust.
    pc::bios::setVideoMode(0x13);
    using pc::crtc::kModeControl, pc::crtc::kUnderlineLocation;
    using pc::graphics::kGraphicsMode, pc::graphics::kMiscellaneous;
    uint8_t memoryMode = readVgaRegister(kSequencerIndex, pc::sequencer::kMemoryMode);
    // Bit 3 is chain-4, and bit 2 set turns odd/even addressing off: 0x0E becomes 0x06.
    setSequencer(pc::sequencer::kMemoryMode, uint8_t((memoryMode & ~0x08) | 0x04));
    // The graphics controller has its own odd/even bits, here and in the miscellaneous register;
    // they must agree with the sequencer.
    setGraphics(kGraphicsMode, uint8_t(readVgaRegister(kGraphicsIndex, kGraphicsMode) & ~0x10));
    setGraphics(kMiscellaneous, uint8_t(readVgaRegister(kGraphicsIndex, kMiscellaneous) & ~0x02));
    // Cleared only after unchaining, when the window reaches plane bytes that chained mode 13h
    // does not address.
    clearAllPlanes();
    // The display side must follow: doubleword addressing goes off here and byte addressing on
    // below, so that a 320-pixel row takes 80 consecutive bytes in each plane.
    writeVgaRegister(kCrtcIndex, kUnderlineLocation,
                     uint8_t(readVgaRegister(kCrtcIndex, kUnderlineLocation) & ~0x40));
    writeVgaRegister(kCrtcIndex, kModeControl,
                     uint8_t(readVgaRegister(kCrtcIndex, kModeControl) | 0x40));
}

// 360x480 in 256 colours: mode 13h with a 28 MHz dot clock and 480 lines.
void setMode360x480() {
    // The order matters: registers 0 to 7 come before 0x11, whose value 0xAC sets the write
    // protection of those eight again. Register 0x13 holds 45 words, so a row takes 90 bytes in
    // each plane, or 360 pixels.
    static const uint8_t kCrtcValues[][2] = {
        {0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A},
        {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA}, {0x11, 0xAC}, {0x12, 0xDF},
        {0x13, 0x2D}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3}};
    pc::bios::setVideoMode(0x13);
    using pc::sequencer::kReset;
    setSequencer(pc::sequencer::kMemoryMode, 0x06);
    setSequencer(kReset, 0x01); // synchronous reset around the clock change
    pc::outb(pc::port::kMiscOutputWrite, 0xE7);
    setSequencer(kReset, 0x03);
    // Bit 7 locks CRTC registers 0 to 7; while it is set, the timings at the head of the table
    // would not take effect.
    writeVgaRegister(kCrtcIndex, pc::crtc::kRetraceEnd,
                     uint8_t(readVgaRegister(kCrtcIndex, pc::crtc::kRetraceEnd) & ~0x80));
    for (const auto& entry : kCrtcValues)
        writeVgaRegister(kCrtcIndex, entry[0], entry[1]);
    clearAllPlanes();
}

bool setVesaMode(uint16_t mode, std::string* reason) {
    uint8_t information[256] = {};
    if (pc::vesa::modeInfo(mode, information) != pc::vesa::kSuccess) {
        if (reason)
            *reason = "the VESA BIOS has no mode information for it";
        return false;
    }
    namespace record = pc::vesa::modeRecord;
    // Both the wanted bit and the exists bit must be set in the same window. Reading and writing
    // are asked separately, so a card that reads through one window and writes through the other
    // passes.
    auto windowCan = [&](uint8_t wanted) {
        wanted |= record::kWindowExists;
        return (information[record::kWindowAAttributes] & wanted) == wanted ||
               (information[record::kWindowBAttributes] & wanted) == wanted;
    };
    bool writable = windowCan(record::kWindowWritable);
    bool readable = windowCan(record::kWindowReadable);
    if (!writable || !readable) {
        if (reason)
            *reason = "its VESA window cannot be read and written";
        return false;
    }
    // A window moves in steps of the granularity: 64 KiB steps with a 32 KiB window would leave
    // half of the memory out of reach. Equal sizes pass.
    if (pc::vesa::recordWord(information, record::kGranularity) >
        pc::vesa::recordWord(information, record::kWindowSize)) {
        if (reason)
            *reason = "its VESA window granularity exceeds the window size";
        return false;
    }
    // Set only after the checks, so a mode they reject leaves the current one in place.
    if (pc::vesa::setMode(mode) != pc::vesa::kSuccess) {
        if (reason)
            *reason = "the VESA BIOS refused to set it";
        return false;
    }
    return true;
}

} // namespace

bool presetVideoModeNumber(uint16_t modeNumber, uint16_t vesaMode, std::string* reason) {
    // Entry 0 only fills the place, so that mode numbers 1 to 4 index directly.
    static const uint8_t kBiosModes[5] = {0, 0x0D, 0x0E, 0x10, 0x12};
    if (modeNumber >= 1 && modeNumber <= 4) {
        pc::bios::setVideoMode(kBiosModes[modeNumber]);
        return true;
    }
    if (modeNumber == 5 || modeNumber == 6) {
        unchainMode13();
        // The low five bits hold the scan lines per row less one; at 0 each row is shown once
        // instead of twice.
        if (modeNumber == 6) // no line doubling: 400 lines
            writeVgaRegister(
                kCrtcIndex, pc::crtc::kMaximumScanLine,
                uint8_t(readVgaRegister(kCrtcIndex, pc::crtc::kMaximumScanLine) & ~0x1F));
        return true;
    }
    if (modeNumber == 7) {
        setMode360x480();
        return true;
    }
    // `vesaMode` counts only from number 8 on, where 0 is refused as well; 14 is refused whatever
    // it holds.
    if (modeNumber < 8 || modeNumber > 31 || modeNumber == 14 || vesaMode == 0) {
        if (reason)
            *reason = "no such mode number";
        return false;
    }
    return setVesaMode(vesaMode, reason);
}

} // namespace kav
