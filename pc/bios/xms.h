// pc/bios/xms.h — the XMS driver (INT 2Fh AX=4300h/4310h and the driver functions).
// Functions return the driver's AX (1 success, 0 failure) and put BL in `error`.
#pragma once
#include <cstdint>

namespace pc::xms {

bool installed();                                           // 2Fh AX=4300h: AL = 80h
uint16_t getVersion(uint16_t& version, uint16_t& revision); // 00h, BCD (0200h = 2.00)
uint16_t queryFree(uint16_t& largestKb, uint16_t& totalKb, uint8_t& error); // 08h
uint16_t allocate(uint16_t kb, uint16_t& handle, uint8_t& error);           // 09h
uint16_t release(uint16_t handle, uint8_t& error);                          // 0Ah

// 0Bh: the 16-byte move structure. A handle of 0 means the offset is seg:off
// (offset word first) in conventional memory.
#pragma pack(push, 1)
struct Move {
    uint32_t length; // even
    uint16_t sourceHandle;
    uint32_t sourceOffset;
    uint16_t destinationHandle;
    uint32_t destinationOffset;
};
#pragma pack(pop)
static_assert(sizeof(Move) == 16);
uint16_t move(const Move& request, uint8_t& error);

// 0Ch: locks the block and gives its 32-bit linear address (blocks lie above the high memory
// area, from 110000h); 0Dh: undoes one lock. A locked block cannot be released. Errors:
// A2h invalid handle, AAh block not locked, ACh lock count overflow.
uint16_t lock(uint16_t handle, uint32_t& address, uint8_t& error);
uint16_t unlock(uint16_t handle, uint8_t& error);

// Host side: the bytes at a linear address that lock gave, `bytes` long, or null when they
// do not lie in the XMS memory.
uint8_t* lockedBytes(uint32_t address, uint32_t bytes);

// Host side, for tests: the version function 00h reports (BCD, e.g. 0100h for 1.00).
void setReportedVersion(uint16_t version);

} // namespace pc::xms

namespace pc {

struct MachineOptions;

// Power-on: the XMS driver and its memory.
void initXms(const MachineOptions& options);

} // namespace pc
