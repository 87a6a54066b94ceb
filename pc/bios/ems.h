// pc/bios/ems.h — the EMS driver (INT 67h) behind its "EMMXXXX0" device header.
// Functions return AH as the driver does (0 = success).
#pragma once
#include <cstdint>

namespace pc::ems {

// Whether the device header at the INT 67h vector's segment, offset 0Ah, reads EMMXXXX0.
bool installed();
uint8_t getStatus();                                                  // 40h
uint8_t getPageFrame(uint16_t& segment);                              // 41h
uint8_t getPageCounts(uint16_t& unallocated, uint16_t& total);        // 42h
uint8_t allocate(uint16_t pages, uint16_t& handle);                   // 43h
uint8_t mapPage(uint8_t physical, uint16_t logical, uint16_t handle); // 44h
uint8_t release(uint16_t handle);                                     // 45h
uint8_t getVersion(uint8_t& version);                                 // 46h, BCD (40h = 4.0)

// 5700h: the 18-byte move structure. Type 0 is conventional memory (offset, segment),
// type 1 expanded memory (offset within the 16 KiB page, logical page).
#pragma pack(push, 1)
struct Move {
    uint32_t length;
    uint8_t sourceType;
    uint16_t sourceHandle;
    uint16_t sourceOffset;
    uint16_t sourceSegmentOrPage;
    uint8_t destinationType;
    uint16_t destinationHandle;
    uint16_t destinationOffset;
    uint16_t destinationSegmentOrPage;
};
#pragma pack(pop)
static_assert(sizeof(Move) == 18);
uint8_t move(const Move& request);

// Host side, for tests: the version function 46h reports (BCD, e.g. 32h for 3.2).
void setReportedVersion(uint8_t version);

} // namespace pc::ems

namespace pc {

struct MachineOptions;

// Power-on: the EMS driver, its device header and page frame.
void initEms(const MachineOptions& options);

} // namespace pc
