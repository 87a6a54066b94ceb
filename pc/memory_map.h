// pc/memory_map.h — where things lie in the virtual PC's conventional memory.
#pragma once
#include <cstdint>

namespace pc::map {

constexpr uint16_t kVectorTable = 0x0000;    // 0000:0000, 256 far pointers
constexpr uint16_t kBiosData = 0x0040;       // 0040:0000 BIOS data area
constexpr uint16_t kDosData = 0x0080;        // 0080:0000 to 01BF:000F: list of lists, CDS,
                                             // drive parameter blocks, DOS tables
constexpr uint16_t kEmsDriver = 0x01C0;      // 01C0:0000 EMS device header ("EMMXXXX0" at 0Ah)
constexpr uint16_t kFirstMcb = 0x0200;       // the DOS memory arena starts here ...
constexpr uint16_t kArenaEnd = 0xA000;       // ... and ends at 640 KiB
constexpr uint16_t kGraphicsWindow = 0xA000; // video memory window (served by pc::vga)
constexpr uint16_t kTextScreen = 0xB800;     // text screen, real bytes in Machine::memory
constexpr uint16_t kVideoBios = 0xC000;      // VESA strings and mode list (pc::vesa)
constexpr uint16_t kEmsPageFrame = 0xE000;   // 64 KiB EMS page frame
constexpr uint16_t kSystemBios = 0xF000;     // configuration table for INT 15h C0h

// BIOS data area offsets (segment 0040h).
constexpr uint16_t kEquipmentWord = 0x10;
constexpr uint16_t kMemorySize = 0x13; // conventional memory in KiB
constexpr uint16_t kShiftFlags = 0x17;
constexpr uint16_t kKeyboardHead = 0x1A;
constexpr uint16_t kKeyboardTail = 0x1C;
constexpr uint16_t kKeyboardBuffer = 0x1E; // 16 words; head and tail are offsets from 0040:0000
constexpr uint16_t kVideoMode = 0x49;
constexpr uint16_t kTextColumns = 0x4A;
constexpr uint16_t kPageBytes = 0x4C;
constexpr uint16_t kPageStart = 0x4E;
constexpr uint16_t kCursorPositions = 0x50; // one word for each of the 8 pages
constexpr uint16_t kCursorType = 0x60;
constexpr uint16_t kActivePage = 0x62;
constexpr uint16_t kCrtcPort = 0x63;
constexpr uint16_t kTickCount = 0x6C;
constexpr uint16_t kMidnightFlag = 0x70;
constexpr uint16_t kKeyboardBufferStart = 0x80; // offsets of the buffer's ends
constexpr uint16_t kKeyboardBufferEnd = 0x82;
constexpr uint16_t kLastRow = 0x84; // text rows less one
constexpr uint16_t kCharacterHeight = 0x85;
constexpr uint16_t kVideoControl = 0x87; // bit 7: the last mode set kept video memory

} // namespace pc::map
