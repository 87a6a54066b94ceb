// pc/vesa.h — the VESA BIOS extension (INT 10h AX=4F00h to 4F05h). Each call returns
// AX as the BIOS does: 004Fh when supported and successful.
#pragma once
#include <cstdint>

namespace pc::vesa {

constexpr uint16_t kSuccess = 0x004F;

uint16_t controllerInfo(uint8_t* buffer);               // 4F00h: fills 256 bytes, "VESA"
uint16_t modeInfo(uint16_t mode, uint8_t* buffer);      // 4F01h: 256 bytes
uint16_t setMode(uint16_t mode);                        // 4F02h (bit 15 keeps memory)
uint16_t getMode(uint16_t& mode);                       // 4F03h
uint16_t setWindow(uint8_t window, uint16_t position);  // 4F05h BH=0
uint16_t getWindow(uint8_t window, uint16_t& position); // 4F05h BH=1

// Geometry of a VESA mode as the renderer and tests need it; false if unknown.
struct ModeGeometry {
    uint16_t width, height;
    uint8_t bitsPerPixel; // 4, 8, 15, 16, 24
};
bool geometry(uint16_t mode, ModeGeometry& out);
// Bytes from one scan line to the next in video memory (plane bytes in the 4-bit modes).
uint32_t bytesPerScanLine(uint16_t mode);

// Power-on: places the OEM string and the list of offered modes in the video BIOS
// segment, where the controller information points.
void placeBiosTables();

} // namespace pc::vesa
