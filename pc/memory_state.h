// pc/memory_state.h — XMS and EMS bookkeeping. Their memory follows the Machine record.
#pragma once
#include <cstdint>

namespace pc {

constexpr int kXmsHandles = 64;
constexpr int kEmsHandles = 64;

struct XmsHandle {
    uint8_t used, locks;
    uint32_t sizeKb, offsetKb; // where the block lies in the XMS memory
};

struct EmsHandle {
    uint8_t used;
    uint16_t pages, firstPage; // 16 KiB pages, contiguous in the EMS memory
};

struct ExtendedMemoryState {
    uint32_t xmsKb;      // 0: no XMS driver
    uint16_t xmsVersion; // what function 00h reports, BCD (0200h)
    XmsHandle xms[kXmsHandles];
    uint32_t emsKb;        // 0: no EMS driver
    uint8_t emsVersion;    // what function 46h reports, BCD (40h = 4.0)
    uint16_t emsPageFrame; // segment of the 64 KiB page frame
    EmsHandle ems[kEmsHandles];
    uint16_t emsMapped[4][2]; // per physical page: handle + 1 (0 = unmapped), logical page
};

} // namespace pc
