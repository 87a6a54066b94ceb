// pc/bios/vesa.h — the VESA BIOS extension (INT 10h AX=4F00h to 4F05h). Each call returns
// AX as the BIOS does: 004Fh when supported and successful.
#pragma once
#include <cstdint>

#include "pc/hardware/video_modes.h"

namespace pc::vesa {

constexpr uint16_t kSuccess = 0x004F;

// Byte offsets in the 256-byte controller information record (4F00h).
namespace controllerRecord {
constexpr int kSignature = 0;     // "VESA"
constexpr int kVersion = 4;       // BCD, 0102h
constexpr int kOemString = 6;     // far pointer (offset, segment)
constexpr int kCapabilities = 10; // dword
constexpr int kModeList = 14;     // far pointer to words ending in FFFFh
constexpr int kMemoryBlocks = 18; // video memory in 64 KiB blocks
} // namespace controllerRecord

// Byte offsets in the 256-byte mode information record (4F01h).
namespace modeRecord {
constexpr int kAttributes = 0;        // word: bit 0 supported, 1 extended, 3 colour, 4 graphics
constexpr int kWindowAAttributes = 2; // bits kWindowExists, kWindowReadable, kWindowWritable
constexpr int kWindowBAttributes = 3;
constexpr int kGranularity = 4;       // word, KiB
constexpr int kWindowSize = 6;        // word, KiB
constexpr int kWindowASegment = 8;    // word
constexpr int kWindowBSegment = 10;   // word
constexpr int kBytesPerScanLine = 16; // word
constexpr int kWidth = 18;            // word: pixels, or characters in a text mode
constexpr int kHeight = 20;           // word
constexpr int kCellWidth = 22, kCellHeight = 23, kPlanes = 24, kBitsPerPixel = 25, kBanks = 26,
              kMemoryModel = 27, kImagePages = 29, kReserved = 30;
// Size and position of each colour field of a direct-colour mode, a byte each.
constexpr int kRedSize = 31, kRedPosition = 32, kGreenSize = 33, kGreenPosition = 34,
              kBlueSize = 35, kBluePosition = 36, kReservedSize = 37, kReservedPosition = 38;
constexpr uint8_t kWindowExists = 0x01, kWindowReadable = 0x02, kWindowWritable = 0x04;
} // namespace modeRecord

// The little-endian word at `offset` in a record.
inline uint16_t recordWord(const uint8_t* record, int offset) {
    return uint16_t(record[offset] | record[offset + 1] << 8);
}

uint16_t controllerInfo(uint8_t* buffer);               // 4F00h: fills 256 bytes, "VESA"
uint16_t modeInfo(uint16_t mode, uint8_t* buffer);      // 4F01h: 256 bytes
uint16_t setMode(uint16_t mode);                        // 4F02h (bit 15 keeps memory)
uint16_t getMode(uint16_t& mode);                       // 4F03h
uint16_t setWindow(uint8_t window, uint16_t position);  // 4F05h BH=0
uint16_t getWindow(uint8_t window, uint16_t& position); // 4F05h BH=1

// Power-on: places the OEM string and the list of offered modes in the video BIOS
// segment, where the controller information points.
void placeBiosTables();

} // namespace pc::vesa
