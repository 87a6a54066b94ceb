// viewer/backing_store.cpp — XMS, EMS and temporary-file stores and the temporary files.
#include "viewer/backing_store.h"

#include <cstdio>
#include <cstring>

#include "pc/bios/ems.h"
#include "pc/bios/xms.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/errors.h"

namespace viewer {

namespace {

// Moves sample rows between conventional memory and a larger store reached through three function
// pointers. openBackingStore asks the XMS driver, then the EMS driver, then makes a temporary
// file; the XMS and EMS openers fill the store after their driver has granted the memory, so a
// refusal leaves it untouched for the next kind. One transfer function per kind serves both
// directions, and a failed transfer ends the run through errorExit. The names of the files made
// stay in a list that deleteTemporaryFiles works through.
constexpr uint16_t kXmsVersion2 = 0x0200;
constexpr uint8_t kEmsVersion4 = 0x40;
constexpr uint32_t kEmsPageBytes = 16384;
constexpr int32_t kLargestTransfer = 65535;
constexpr uint16_t kLastTemporaryNumber = 999;
constexpr int kNameBytes = 11; // "JPGnnn.TMP" and its NUL

// Entries below temporaryCount are valid, in the order the files were made.
char temporaryNames[kLastTemporaryNumber][kNameBytes];
uint16_t temporaryCount = 0;

// One store's transfer in either direction; readFrom and writeTo make the read and
// write operations of a BackingStore from it.
using Transfer = void (*)(BackingStore& store, uint8_t* buffer, int32_t offset, int32_t count,
                          bool writing);

// The transfer is a template argument, so each instance is a plain function whose address fits
// BackingTransfer.
template <Transfer transfer>
void readFrom(BackingStore& store, uint8_t* buffer, int32_t offset, int32_t count) {
    transfer(store, buffer, offset, count, false);
}

template <Transfer transfer>
void writeTo(BackingStore& store, uint8_t* buffer, int32_t offset, int32_t count) {
    transfer(store, buffer, offset, count, true);
}

// Segment and offset of a buffer in conventional memory.
void farAddress(const uint8_t* buffer, uint16_t& segment, uint16_t& offset) {
    // The buffer must lie inside the machine's memory. Linear 0x12345 becomes 0x1234:0x0005; an
    // offset of at most 15 leaves nearly the whole 64K segment ahead of it.
    const auto linear = uint32_t(buffer - pc::machine().memory);
    segment = uint16_t(linear >> 4);
    offset = uint16_t(linear & 0x0F);
}

// Extended memory.

void xmsTransfer(BackingStore& store, uint8_t* buffer, int32_t offset, int32_t count,
                 bool writing) {
    uint16_t segment, bufferOffset;
    farAddress(buffer, segment, bufferOffset);
    // With handle 0 the driver reads the offset field as a real-mode address, segment in the high
    // word: 0x1234:0x0005 is passed as 0x12340005.
    const uint32_t conventional = uint32_t(segment) << 16 | bufferOffset;
    pc::xms::Move move{};
    move.length = uint32_t(count);
    if (writing) {
        move.sourceHandle = 0;
        move.sourceOffset = conventional;
        move.destinationHandle = store.handle;
        move.destinationOffset = uint32_t(offset);
    } else {
        move.sourceHandle = store.handle;
        move.sourceOffset = uint32_t(offset);
        move.destinationHandle = 0;
        move.destinationOffset = conventional;
    }
    uint8_t error = 0;
    if (pc::xms::move(move, error) != 1)
        errorExit(writing ? "write to extended memory failed" : "read from extended memory failed");
}

void xmsClose(BackingStore& store) {
    uint8_t error = 0;
    // Non-null bytes mean that lockedBlock still holds a lock, and the driver refuses to free a
    // locked block.
    if (store.bytes != nullptr)
        pc::xms::unlock(store.handle, error);
    pc::xms::release(store.handle, error);
}

// The block's bytes in place, when the driver lets the block be locked.
uint8_t* lockedBlock(uint16_t handle, int32_t totalBytes) {
    uint32_t address = 0;
    uint8_t error = 0;
    if (pc::xms::lock(handle, address, error) != 1)
        return nullptr;
    uint8_t* bytes = pc::xms::lockedBytes(address, uint32_t(totalBytes));
    // A lock whose bytes cannot be reached is undone at once, so that null stands for "not locked"
    // when xmsClose decides.
    if (bytes == nullptr)
        pc::xms::unlock(handle, error);
    return bytes;
}

bool openXms(BackingStore& store, int32_t totalBytes) {
    if (!pc::xms::installed())
        return false;
    uint16_t version = 0, revision = 0;
    pc::xms::getVersion(version, revision);
    if (version < kXmsVersion2)
        return false;
    // Rounded up to whole kilobytes: 1024 bytes take 1, 1025 take 2. The request has 16 bits, so a
    // larger count is refused before the cast could cut it.
    const uint32_t kilobytes = (uint32_t(totalBytes) + 1023) / 1024;
    if (kilobytes > 0xFFFF)
        return false;
    uint16_t handle = 0;
    uint8_t error = 0;
    if (pc::xms::allocate(uint16_t(kilobytes), handle, error) != 1)
        return false;
    store.read = readFrom<xmsTransfer>;
    store.write = writeTo<xmsTransfer>;
    store.close = xmsClose;
    store.handle = handle;
    // A block that cannot be locked is still a good store: bytes stays null and the rows go
    // through xmsTransfer.
    store.bytes = lockedBlock(handle, totalBytes);
    return true;
}

// Expanded memory.

void emsTransfer(BackingStore& store, uint8_t* buffer, int32_t offset, int32_t count,
                 bool writing) {
    uint16_t segment, bufferOffset;
    farAddress(buffer, segment, bufferOffset);
    // The driver addresses a block by 16K page and offset within it: offset 40000 is page 2,
    // offset 7232.
    const auto page = uint16_t(uint32_t(offset) / kEmsPageBytes);
    const auto pageOffset = uint16_t(uint32_t(offset) % kEmsPageBytes);
    pc::ems::Move move{};
    move.length = uint32_t(count);
    if (writing) {
        // Type 0 is conventional memory, given by segment and offset; type 1 is expanded memory,
        // given by page and offset.
        move.sourceType = 0;
        move.sourceHandle = 0;
        move.sourceOffset = bufferOffset;
        move.sourceSegmentOrPage = segment;
        move.destinationType = 1;
        move.destinationHandle = store.handle;
        move.destinationOffset = pageOffset;
        move.destinationSegmentOrPage = page;
    } else {
        move.sourceType = 1;
        move.sourceHandle = store.handle;
        move.sourceOffset = pageOffset;
        move.sourceSegmentOrPage = page;
        move.destinationType = 0;
        move.destinationHandle = 0;
        move.destinationOffset = bufferOffset;
        move.destinationSegmentOrPage = segment;
    }
    // EMS calls report success as 0, where the XMS calls above return 1.
    if (pc::ems::move(move) != 0)
        errorExit(writing ? "write to expanded memory failed" : "read from expanded memory failed");
}

void emsClose(BackingStore& store) {
    pc::ems::release(store.handle);
}

bool openEms(BackingStore& store, int32_t totalBytes) {
    if (!pc::ems::installed() || pc::ems::getStatus() != 0)
        return false;
    uint8_t version = 0;
    // The version is in BCD, 0x40 for 4.0, the first with the memory move that emsTransfer needs.
    if (pc::ems::getVersion(version) != 0 || version < kEmsVersion4)
        return false;
    const uint32_t pages = (uint32_t(totalBytes) + kEmsPageBytes - 1) / kEmsPageBytes;
    if (pages > 0xFFFF)
        return false;
    uint16_t handle = 0;
    if (pc::ems::allocate(uint16_t(pages), handle) != 0)
        return false;
    store.read = readFrom<emsTransfer>;
    store.write = writeTo<emsTransfer>;
    store.close = emsClose;
    store.handle = handle;
    return true;
}

// Temporary file.

void fileTransfer(BackingStore& store, uint8_t* buffer, int32_t offset, int32_t count,
                  bool writing) {
    // Each transfer sets its own position, so rows may be read and written in any order.
    seekFile(store.handle, uint32_t(offset));
    // A row wider than a row chunk (pictures wider than 65,440 pixels, in planes rounded
    // up to 65,536 samples) goes in halves: DOS reads and writes at most 65,535 bytes.
    if (count > kLargestTransfer) {
        if (count > 2 * kLargestTransfer)
            errorExit("MAX_ALLOC_CHUNK should be less than 64K");
        // An odd count leaves the larger part to the second call; at the limit of 131070 both
        // parts are 65535, so neither splits again.
        const int32_t half = count / 2;
        fileTransfer(store, buffer, offset, half, writing);
        fileTransfer(store, buffer + half, offset + half, count - half, writing);
        return;
    }
    uint16_t done = 0;
    if (writing) {
        if (!writeFile(store.handle, buffer, uint16_t(count), done))
            errorExit("write failed on temporary file --- out of disk space?");
    } else if (!readFile(store.handle, buffer, uint16_t(count), done)) {
        errorExit("read failed on temporary file");
    }
}

// The file stays on disk and in the list after closing; deleteTemporaryFiles removes it.
void fileClose(BackingStore& store) {
    closeFile(store.handle);
}

void openTemporaryFile(BackingStore& store) {
    char name[kNameBytes];
    uint16_t number = 1;
    // The first free name, taken in one step: viewers of other machines may look for one
    // in the same folder at the same time (kav thumbs runs several), and each must get a
    // file of its own.
    for (;; ++number) {
        // Tested before the name is made, so the number has three digits and the name fills its 11
        // bytes exactly.
        if (number > kLastTemporaryNumber)
            errorExit("No free temporary file name, JPG001.TMP to JPG999.TMP all exist");
        std::snprintf(name, sizeof name, "JPG%03u.TMP", unsigned(number));
        if (createNewFile(name, store.handle))
            break;
    }
    // Listed once the file has been created here, so deletion cannot hit a file that belongs to
    // another viewer.
    std::memcpy(temporaryNames[temporaryCount++], name, kNameBytes);
    store.read = readFrom<fileTransfer>;
    store.write = writeTo<fileTransfer>;
    store.close = fileClose;
}

} // namespace

// Forgets the names without deleting the files, so a call in the middle of a run would leave them
// on disk.
void initBackingStore() {
    temporaryCount = 0;
}

// Expects a fresh store: the EMS and file openers do not set bytes, and a pointer left from an
// earlier store would be taken for theirs.
void openBackingStore(BackingStore& store, int32_t totalBytes) {
    if (openXms(store, totalBytes))
        return;
    if (openEms(store, totalBytes))
        return;
    openTemporaryFile(store);
}

void prepareBackingBytes(const BackingStore& store, int32_t offset, int32_t count) {
    if (store.bytes != nullptr && count > 0)
        pc::prepareMachineBytes(store.bytes + offset, size_t(count));
}

void deleteTemporaryFiles() {
    for (uint16_t i = 0; i < temporaryCount; ++i) {
        if (pc::dos::remove(temporaryNames[i]) != 0) {
            showMessage("Error, Can't delete Tempfiles", 2, 2);
            break;
        }
    }
    // The list is emptied after a failure too, so files left on disk are no longer counted or
    // tried again.
    temporaryCount = 0;
}

uint16_t temporaryFileCount() {
    return temporaryCount;
}

const char* temporaryFileName(uint16_t index) {
    // The pointer leads into the shared table; its text changes when a later run reuses the entry.
    return index < temporaryCount ? temporaryNames[index] : nullptr;
}

} // namespace viewer
