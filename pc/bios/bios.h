// pc/bios/bios.h — the BIOS services: INT 10h video (mode set, palette, text output),
// INT 11h equipment, INT 13h disk, INT 15h C0h configuration, INT 16h keyboard,
// INT 1Ah time of day.
#pragma once
#include <cstdint>

namespace pc::bios {

// INT 10h. Modes 00h, 03h, 0Dh, 0Eh, 10h, 12h, 13h; bit 7 keeps video memory.
void setVideoMode(uint8_t mode);
uint8_t getVideoMode(); // AH=0Fh, without bit 7
void setCursorPosition(uint8_t page, uint8_t row, uint8_t column);
void writeTeletype(char c);                                             // AH=0Eh in text modes
void setPaletteRegister(uint8_t index, uint8_t value);                  // 1000h
void setAllPaletteRegisters(const uint8_t registers[17]);               // 1002h (16 + overscan)
void setDacRegister(uint8_t index, uint8_t r, uint8_t g, uint8_t b);    // 1010h
void setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb);    // 1012h
void getPaletteRegister(uint8_t index, uint8_t& value);                 // 1007h
void getDacRegister(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b); // 1015h
void getDacBlock(uint8_t first, uint16_t count, uint8_t* rgb);          // 1017h

// INT 11h.
uint16_t equipmentWord();

// INT 15h AH=C0h: far pointer to the configuration table; false when unsupported.
bool systemConfiguration(uint16_t& segment, uint16_t& offset);

// INT 13h on BIOS drive numbers (0 = A, 1 = B). Return the status byte (0 = success).
uint8_t diskRead(uint8_t drive, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                 void* buffer);
uint8_t diskWrite(uint8_t drive, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                  const void* buffer);
uint8_t diskStatus(uint8_t drive); // AH=01h: status of the last operation (03h write-protect)

// INT 16h: 00h/10h wait and read, 01h/11h peek, 02h/12h shift flags.
uint16_t readKey();
bool peekKey(uint16_t& key);
uint8_t shiftFlags();

// INT 1Ah AH=00h: ticks since midnight (18.2 a second).
uint32_t ticksSinceMidnight();

} // namespace pc::bios

namespace pc {

struct MachineOptions;

// Power-on: the VGA, the DAC, the VESA mode list and mode 03h.
void initVideo(const MachineOptions& options);

} // namespace pc
