// pc/bios/ems.cpp — the EMS driver: its "EMMXXXX0" device header behind vector 67h, handles of
// 16 KiB pages, the 64 KiB page frame at E000h and the move function 5700h.
//
// The pages are the EMS region of the machine's segment (pc::emsMemory()); a handle's
// pages are contiguous there. The page frame is real conventional memory: mapping a page
// copies the frame's current contents back to the page it showed and the new page in,
// and a move sees the frame's latest bytes, so programs get the same data either way.
#include "pc/bios/ems.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/machine.h"
#include "pc/memory_map.h"

namespace pc {

namespace {

constexpr uint32_t kPageBytes = 16384;
constexpr uint16_t kHeaderName = 0x000A;
constexpr uint16_t kEntryOffset = 0x0012; // an IRET, where vector 67h points
constexpr char kDeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};

constexpr uint8_t kOk = 0x00;
constexpr uint8_t kInvalidHandle = 0x83;
constexpr uint8_t kNoHandles = 0x85;
constexpr uint8_t kMoreThanTotal = 0x87;
constexpr uint8_t kMoreThanFree = 0x88;
constexpr uint8_t kZeroPages = 0x89;
constexpr uint8_t kLogicalPageRange = 0x8A;
constexpr uint8_t kPhysicalPageRange = 0x8B;
constexpr uint8_t kOverlapDone = 0x92;
constexpr uint8_t kRegionTooLong = 0x93;
constexpr uint8_t kOffsetTooLarge = 0x95;
constexpr uint8_t kLengthTooLarge = 0x96;
constexpr uint8_t kUndefinedType = 0x98;
constexpr uint8_t kWrapsAround = 0xA2;

ExtendedMemoryState& state() {
    return machine().extended;
}

uint16_t totalPages() {
    return uint16_t(std::min<uint32_t>(state().emsKb / 16, 0xFFFF));
}

EmsHandle* findHandle(uint16_t handle) {
    if (handle == 0 || handle >= kEmsHandles)
        return nullptr;
    EmsHandle& entry = state().ems[handle];
    return entry.used ? &entry : nullptr;
}

uint16_t usedPages() {
    uint32_t used = 0;
    for (const EmsHandle& entry : state().ems)
        if (entry.used)
            used += entry.pages;
    return uint16_t(used);
}

uint8_t* pageBytes(const EmsHandle& entry, uint16_t logical) {
    return emsMemory() + (uint64_t(entry.firstPage) + logical) * kPageBytes;
}

uint8_t* frameBytes(int physical) {
    return real(state().emsPageFrame, uint16_t(physical * kPageBytes));
}

// Copies the frame's pages back to the expanded memory they show, or in from it.
void syncFrame(bool toPages) {
    for (int physical = 0; physical < 4; ++physical) {
        uint16_t* mapping = state().emsMapped[physical];
        const EmsHandle* entry = mapping[0] ? findHandle(uint16_t(mapping[0] - 1)) : nullptr;
        if (!entry)
            continue;
        uint8_t* page = pageBytes(*entry, mapping[1]);
        if (toPages)
            std::memcpy(page, frameBytes(physical), kPageBytes);
        else
            std::memcpy(frameBytes(physical), page, kPageBytes);
    }
}

// Moves every handle's pages down to the start, so the free pages form one run.
void compact() {
    syncFrame(true);
    std::vector<EmsHandle*> used;
    for (EmsHandle& entry : state().ems)
        if (entry.used && entry.pages)
            used.push_back(&entry);
    std::sort(used.begin(), used.end(),
              [](const EmsHandle* a, const EmsHandle* b) { return a->firstPage < b->firstPage; });
    uint16_t next = 0;
    for (EmsHandle* entry : used) {
        std::memmove(emsMemory() + uint64_t(next) * kPageBytes, pageBytes(*entry, 0),
                     uint64_t(entry->pages) * kPageBytes);
        entry->firstPage = next;
        next = uint16_t(next + entry->pages);
    }
}

// The first free run of `pages` pages, or -1.
int32_t findRun(uint16_t pages) {
    std::vector<const EmsHandle*> used;
    for (const EmsHandle& entry : state().ems)
        if (entry.used && entry.pages)
            used.push_back(&entry);
    std::sort(used.begin(), used.end(),
              [](const EmsHandle* a, const EmsHandle* b) { return a->firstPage < b->firstPage; });
    uint32_t start = 0;
    for (const EmsHandle* entry : used) {
        if (entry->firstPage >= start + pages)
            return int32_t(start);
        start = entry->firstPage + entry->pages;
    }
    return start + pages <= totalPages() ? int32_t(start) : -1;
}

struct Region {
    uint8_t* bytes = nullptr;
    bool expanded = false;
    uint16_t handle = 0;
    uint64_t start = 0; // within the handle's pages, or linear conventional address
};

uint8_t resolve(uint8_t type, uint16_t handle, uint16_t offset, uint16_t segmentOrPage,
                uint32_t length, Region& region) {
    if (type == 0) {
        uint32_t address = linear(segmentOrPage, offset);
        if (uint64_t(address) + length > 0x100000)
            return kWrapsAround;
        region.bytes = machine().memory + address;
        region.start = address;
        return kOk;
    }
    if (type != 1)
        return kUndefinedType;
    const EmsHandle* entry = findHandle(handle);
    if (!entry)
        return kInvalidHandle;
    if (offset >= kPageBytes)
        return kOffsetTooLarge;
    if (segmentOrPage >= entry->pages)
        return kLogicalPageRange;
    region.start = uint64_t(segmentOrPage) * kPageBytes + offset;
    if (region.start + length > uint64_t(entry->pages) * kPageBytes)
        return kRegionTooLong;
    region.bytes = pageBytes(*entry, 0) + region.start;
    region.expanded = true;
    region.handle = handle;
    return kOk;
}

} // namespace

namespace ems {

bool installed() {
    uint16_t segment = peek16(0, 0x67 * 4 + 2);
    return std::memcmp(real(segment, kHeaderName), kDeviceName, sizeof kDeviceName) == 0;
}

uint8_t getStatus() {
    return kOk;
}

uint8_t getPageFrame(uint16_t& segment) {
    segment = state().emsPageFrame;
    return kOk;
}

uint8_t getPageCounts(uint16_t& unallocated, uint16_t& total) {
    total = totalPages();
    unallocated = uint16_t(total - usedPages());
    return kOk;
}

uint8_t allocate(uint16_t pages, uint16_t& handle) {
    if (pages == 0)
        return kZeroPages;
    if (pages > totalPages())
        return kMoreThanTotal;
    if (pages > totalPages() - usedPages())
        return kMoreThanFree;
    int slot = -1;
    for (int i = 1; i < kEmsHandles && slot < 0; ++i) // handle 0 belongs to the system
        if (!state().ems[i].used)
            slot = i;
    if (slot < 0)
        return kNoHandles;
    int32_t first = findRun(pages);
    if (first < 0) {
        compact();
        first = findRun(pages);
    }
    state().ems[slot] = EmsHandle{1, pages, uint16_t(first)};
    handle = uint16_t(slot);
    return kOk;
}

uint8_t mapPage(uint8_t physical, uint16_t logical, uint16_t handle) {
    const EmsHandle* entry = findHandle(handle);
    if (!entry)
        return kInvalidHandle;
    if (physical >= 4)
        return kPhysicalPageRange;
    if (logical != 0xFFFF && logical >= entry->pages)
        return kLogicalPageRange;
    uint16_t* mapping = state().emsMapped[physical];
    const EmsHandle* shown = mapping[0] ? findHandle(uint16_t(mapping[0] - 1)) : nullptr;
    if (shown)
        std::memcpy(pageBytes(*shown, mapping[1]), frameBytes(physical), kPageBytes);
    if (logical == 0xFFFF) { // unmap
        mapping[0] = 0;
        return kOk;
    }
    mapping[0] = uint16_t(handle + 1);
    mapping[1] = logical;
    std::memcpy(frameBytes(physical), pageBytes(*entry, logical), kPageBytes);
    return kOk;
}

uint8_t release(uint16_t handle) {
    EmsHandle* entry = findHandle(handle);
    if (!entry)
        return kInvalidHandle;
    for (auto& mapping : state().emsMapped)
        if (mapping[0] == handle + 1)
            mapping[0] = 0;
    *entry = EmsHandle{};
    return kOk;
}

uint8_t getVersion(uint8_t& version) {
    version = state().emsVersion;
    return kOk;
}

uint8_t move(const Move& request) {
    if (request.length > 0x100000)
        return kLengthTooLarge;
    Region source, destination;
    uint8_t status = resolve(request.sourceType, request.sourceHandle, request.sourceOffset,
                             request.sourceSegmentOrPage, request.length, source);
    if (status == kOk)
        status =
            resolve(request.destinationType, request.destinationHandle, request.destinationOffset,
                    request.destinationSegmentOrPage, request.length, destination);
    if (status != kOk)
        return status;
    syncFrame(true);
    std::memmove(destination.bytes, source.bytes, request.length);
    // Expanded memory changed: the frame shows it; conventional memory changed: the frame
    // may have been written, and its pages take it.
    syncFrame(!destination.expanded);
    bool sameSpace = source.expanded == destination.expanded &&
                     (!source.expanded || source.handle == destination.handle);
    bool overlap = sameSpace && source.start < destination.start + request.length &&
                   destination.start < source.start + request.length;
    return overlap ? kOverlapDone : kOk;
}

void setReportedVersion(uint8_t version) {
    state().emsVersion = version;
}

} // namespace ems

void initEms(const MachineOptions& options) {
    ExtendedMemoryState& extended = state();
    extended.emsKb = uint32_t(machine().emsBytes / 1024);
    if (extended.emsKb > options.emsKb)
        extended.emsKb = options.emsKb;
    extended.emsVersion = 0x40;
    extended.emsPageFrame = map::kEmsPageFrame;
    for (EmsHandle& entry : extended.ems)
        entry = EmsHandle{};
    std::memset(extended.emsMapped, 0, sizeof extended.emsMapped);
    std::memset(real(map::kEmsDriver, 0), 0, 0x20);
    if (extended.emsKb == 0) {
        poke32(0, 0x67 * 4, 0);
        return;
    }
    // A character device header: no next driver, the name at offset 0Ah.
    poke32(map::kEmsDriver, 0x00, 0xFFFFFFFF);
    poke16(map::kEmsDriver, 0x04, 0xC000);
    std::memcpy(real(map::kEmsDriver, kHeaderName), kDeviceName, sizeof kDeviceName);
    poke8(map::kEmsDriver, kEntryOffset, 0xCF); // IRET
    poke16(0, 0x67 * 4, kEntryOffset);
    poke16(0, 0x67 * 4 + 2, map::kEmsDriver);
    extended.ems[0] = EmsHandle{1, 0, 0}; // the system handle, without pages
}

} // namespace pc
