// pc/bios/xms.cpp — the XMS driver: extended memory blocks by handle and the move function.
//
// The memory is the XMS region of the machine's segment (pc::xmsMemory()); a block is a
// contiguous range of it, in kilobytes. Error codes in BL are the driver's: A0h no
// memory left, A1h no handle left, A2h invalid handle, A3h-A6h invalid source or
// destination handle or offset, A7h invalid length, ABh block locked.
#include "pc/bios/xms.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/machine.h"

namespace pc {

namespace {

// Lends kilobyte ranges of extended memory through a fixed table of handles, where a handle is the
// table index plus one and 0 stays free to mean conventional memory in a move. There is no free
// list: forEachFreeRange derives the gaps from the used entries whenever queryFree or allocate
// asks. The calls that take a handle check it through findHandle and report failure as 0 with an
// error code. Locks are counted per block and hold off release. initXms sets the size and empties
// the table before any of this works.
constexpr uint8_t kOutOfMemory = 0xA0;
constexpr uint8_t kOutOfHandles = 0xA1;
constexpr uint8_t kInvalidHandle = 0xA2;
constexpr uint8_t kInvalidSourceHandle = 0xA3;
constexpr uint8_t kInvalidSourceOffset = 0xA4;
constexpr uint8_t kInvalidDestinationHandle = 0xA5;
constexpr uint8_t kInvalidDestinationOffset = 0xA6;
constexpr uint8_t kInvalidLength = 0xA7;
constexpr uint8_t kBlockNotLocked = 0xAA;
constexpr uint8_t kBlockLocked = 0xAB;
constexpr uint8_t kLockCountOverflow = 0xAC;
constexpr uint8_t kMostLocks = 255;

ExtendedMemoryState& state() {
    return machine().extended;
}

XmsHandle* findHandle(uint16_t handle) {
    // Handle 0 has to be refused before the subtraction below, which would index in front of the
    // table.
    if (handle == 0 || handle > kXmsHandles)
        return nullptr;
    XmsHandle& entry = state().xms[handle - 1];
    return entry.used ? &entry : nullptr;
}

// Calls `visit(start, size)` for each free range in address order until it returns false.
template <typename Visit> void forEachFreeRange(Visit visit) {
    std::vector<const XmsHandle*> used;
    for (const XmsHandle& entry : state().xms)
        if (entry.used && entry.sizeKb)
            used.push_back(&entry);
    std::sort(used.begin(), used.end(),
              [](const XmsHandle* a, const XmsHandle* b) { return a->offsetKb < b->offsetKb; });
    // The offset is the end of the memory passed so far. With 1024 KiB and blocks of 64 KiB at 0
    // and 50 KiB at 100, the visits are (64, 36) and then (150, 874) for the tail.
    uint32_t offset = 0;
    for (const XmsHandle* block : used) {
        if (block->offsetKb > offset && !visit(offset, block->offsetKb - offset))
            return;
        offset = std::max(offset, block->offsetKb + block->sizeKb);
    }
    if (offset < state().xmsKb)
        visit(offset, state().xmsKb - offset);
}

// Resolves one side of a move to a host pointer, or gives the error code.
uint8_t resolve(uint16_t handle, uint32_t offset, uint32_t length, bool source, uint8_t*& where) {
    if (handle == 0) {
        // The high word is the segment and the low word the offset: 12345678h means 1234h:5678h,
        // linear address 179B8h.
        uint32_t address = linear(uint16_t(offset >> 16), uint16_t(offset & 0xFFFF));
        if (uint64_t(address) + length > kConventionalBytes)
            return source ? kInvalidSourceOffset : kInvalidDestinationOffset;
        where = machine().memory + address;
        return 0;
    }
    const XmsHandle* entry = findHandle(handle);
    if (!entry)
        return source ? kInvalidSourceHandle : kInvalidDestinationHandle;
    // The sum is taken in 64 bits, since an offset near 4 GiB plus a length would wrap in 32 and
    // pass. A range may end exactly at the block's end.
    if (uint64_t(offset) + length > uint64_t(entry->sizeKb) * 1024)
        return source ? kInvalidSourceOffset : kInvalidDestinationOffset;
    where = xmsMemory() + uint64_t(entry->offsetKb) * 1024 + offset;
    return 0;
}

} // namespace

namespace xms {

bool installed() {
    return state().xmsKb != 0;
}

uint16_t getVersion(uint16_t& version, uint16_t& revision) {
    version = state().xmsVersion;
    revision = 0x0100;
    return version;
}

uint16_t queryFree(uint16_t& largestKb, uint16_t& totalKb, uint8_t& error) {
    uint32_t largest = 0, total = 0;
    forEachFreeRange([&](uint32_t, uint32_t size) {
        total += size;
        if (size > largest)
            largest = size;
        return true;
    });
    // Sizes too large for a word are held at FFFFh; plain truncation would turn 65536 KiB into 0.
    largestKb = uint16_t(largest > 0xFFFF ? 0xFFFF : largest);
    totalKb = uint16_t(total > 0xFFFF ? 0xFFFF : total);
    error = largest ? 0 : kOutOfMemory;
    return largestKb;
}

uint16_t allocate(uint16_t kb, uint16_t& handle, uint8_t& error) {
    int slot = -1;
    // Stops at the first unused entry, so the lowest released handle is given out again first.
    for (int i = 0; i < kXmsHandles && slot < 0; ++i)
        if (!state().xms[i].used)
            slot = i;
    if (slot < 0) {
        error = kOutOfHandles;
        return 0;
    }
    int64_t where = -1;
    // First fit: returning false ends the walk, or a later range would replace the one found. With
    // ranges of 36 and 874 KiB, a request for 40 takes the second.
    forEachFreeRange([&](uint32_t start, uint32_t size) {
        if (size >= kb) {
            where = start;
            return false;
        }
        return true;
    });
    // A request for 0 KiB succeeds even with no memory left; it uses up a handle and gets offset
    // 0.
    if (where < 0 && kb > 0) {
        error = kOutOfMemory;
        return 0;
    }
    XmsHandle& entry = state().xms[slot];
    entry = XmsHandle{1, 0, kb, uint32_t(where < 0 ? 0 : where)};
    handle = uint16_t(slot + 1);
    error = 0;
    return 1;
}

uint16_t release(uint16_t handle, uint8_t& error) {
    XmsHandle* entry = findHandle(handle);
    if (!entry) {
        error = kInvalidHandle;
        return 0;
    }
    // The address that lock gave out has to stay valid, so the block is kept until each lock is
    // undone.
    if (entry->locks) {
        error = kBlockLocked;
        return 0;
    }
    *entry = XmsHandle{};
    error = 0;
    return 1;
}

uint16_t move(const Move& request, uint8_t& error) {
    // Checked before the handles, so an odd length is reported even when a handle is invalid too.
    if (request.length % 2) {
        error = kInvalidLength;
        return 0;
    }
    uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
    // The source goes first, so its code is reported when both sides are bad. resolve gives 0 on
    // success, which leaves error at 0 for a completed move.
    error = resolve(request.sourceHandle, request.sourceOffset, request.length, true, source);
    if (!error)
        error = resolve(request.destinationHandle, request.destinationOffset, request.length, false,
                        destination);
    if (error)
        return 0;
    // Both sides may lie in the same block and overlap, which memcpy does not allow.
    std::memmove(destination, source, request.length);
    return 1;
}

uint16_t lock(uint16_t handle, uint32_t& address, uint8_t& error) {
    XmsHandle* entry = findHandle(handle);
    if (!entry) {
        error = kInvalidHandle;
        return 0;
    }
    // At 255 locks a further one is refused and the count stays as it is.
    if (entry->locks == kMostLocks) {
        error = kLockCountOverflow;
        return 0;
    }
    ++entry->locks;
    // A block 64 KiB into the region gets an address 10000h above kConventionalBytes; lockedBytes
    // subtracts the same base.
    address = kConventionalBytes + entry->offsetKb * 1024;
    error = 0;
    return 1;
}

uint16_t unlock(uint16_t handle, uint8_t& error) {
    XmsHandle* entry = findHandle(handle);
    if (!entry) {
        error = kInvalidHandle;
        return 0;
    }
    if (entry->locks == 0) {
        error = kBlockNotLocked;
        return 0;
    }
    --entry->locks;
    error = 0;
    return 1;
}

uint8_t* lockedBytes(uint32_t address, uint32_t bytes) {
    // The lower bound comes first because the unsigned subtraction after it would wrap for a
    // smaller address.
    if (address < kConventionalBytes ||
        uint64_t(address - kConventionalBytes) + bytes > uint64_t(state().xmsKb) * 1024)
        return nullptr;
    return xmsMemory() + (address - kConventionalBytes);
}

void setReportedVersion(uint16_t version) {
    state().xmsVersion = version;
}

} // namespace xms

void initXms(const MachineOptions& options) {
    ExtendedMemoryState& extended = state();
    // Rounds down to whole kilobytes; the option can then only lower the size, and 0 makes
    // installed report no driver.
    extended.xmsKb = uint32_t(machine().xmsBytes / 1024);
    if (extended.xmsKb > options.xmsKb)
        extended.xmsKb = options.xmsKb;
    extended.xmsVersion = 0x0200;
    for (XmsHandle& entry : extended.xms)
        entry = XmsHandle{};
}

} // namespace pc
