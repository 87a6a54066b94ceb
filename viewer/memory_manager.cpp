// viewer/memory_manager.cpp — small pool, medium objects, sample arrays, virtual arrays and
// the DOS block service.
#include "viewer/memory_manager.h"

#include <algorithm>
#include <cstring>

#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "viewer/errors.h"
#include "viewer/picture_input.h"

namespace viewer {

// Serves a picture decoder's memory from two sources, a fixed pool for small objects and DOS
// blocks for everything larger. What it hands out is linked into a list for its kind, which lets
// release_all find and free objects the decoder still holds. Large sample arrays are virtual:
// new_big_sarray only registers them, realize_big_arrays then divides the memory left under
// memoryLimit among them, and access_big_sarray slides a window of rows over a backing store when
// an array does not fit. Each DOS block is obtained through allocateParagraphs and entered in one
// table, against which freeDosBlock checks the segments it is given.
int32_t memoryLimit = 0;
// Counts bytes placed in DOS blocks; pool objects are not added. realize_big_arrays takes it off
// memoryLimit to see what is left.
int32_t bytesInUse = 0;

namespace {

// The pool is charged as the DOS program would be charged (request + 40 bytes, far
// pointers of 4 bytes in row tables); the host objects it holds take more room (8-byte
// pointers), so its storage is twice the capacity it is charged against.
constexpr uint32_t kPoolStorageBytes = 2u * smallPoolBytes;
constexpr uint16_t kFarPointerBytes = 4;
constexpr uint16_t kSmallSArrayHeaderBytes = 2 + 4 + 4; // near link, two 32-bit counts
// Charged to the pool for a big array's record in place of the host's sizeof, so the pool fills at
// the same pace whatever the host's pointer size.
constexpr uint16_t kBigSArrayBytes = 110;
// Bounds the small-object loop in release_all.
constexpr uint16_t kSmallObjectsReleased = 1000;
constexpr uint16_t kMediumHeaderBytes = 8;

// Lies directly before each small object, in the pool or in an overflow block; free_small steps
// back by one header from the object's address to find it.
struct SmallHeader {
    SmallHeader* next;
};
static_assert(sizeof(SmallHeader) == 8);

// Declared ahead because takeOverflow and newWideSArray call it before its definition.
uint16_t allocateParagraphs(uint16_t paragraphs);

// An overflow object's DOS block: its size, the small-object header, the object.
struct OverflowPrefix {
    // The amount added to bytesInUse at allocation, kept so that free_small can take off the same
    // amount.
    uint32_t blockBytes;
    // Fills the prefix to 8 bytes, so that with the small header the object starts 16 bytes into
    // its block.
    uint32_t unused;
};
static_assert(sizeof(OverflowPrefix) == 8);

alignas(16) uint8_t poolStorage[kPoolStorageBytes];
// Only grows between calls of initMemoryManager: freeing a pool object returns neither its storage
// nor its charge in poolFree.
uint32_t poolStorageUsed = 0;
uint16_t poolFree = smallPoolBytes;

SmallHeader* smallList = nullptr;
uint16_t mediumList = 0; // segment of the newest medium object, 0: none
SmallSArray* smallSArrayList = nullptr;
BigSArray* bigSArrayList = nullptr;

// Takes `item` out of the singly linked `list`; an item not on it is a bogus free request.
template <typename Node> void unlinkFrom(Node*& list, Node* item, const char* bogusRequest) {
    // Walks the address of each link rather than the nodes, so removing the head needs no case of
    // its own.
    Node** link = &list;
    while (*link != nullptr && *link != item)
        link = &(*link)->next;
    // The line after this dereferences item, so errorExit must not return here.
    if (*link == nullptr)
        errorExit(bogusRequest);
    *link = item->next;
}

// The segments entered since the last reset. Its size limits how many allocations can be made
// before release_all or initMemoryManager sets the count back to 0.
uint16_t blockTable[dosBlockTableEntries];
uint16_t blockTableCount = 0;
uint16_t overflowObjects = 0;
uint16_t groupRows = fullRowGroupRows;
bool mappingAfterDecoding = false;
bool restartArmed = false;

// Tells a pool object from an overflow object by address alone; free_small has no other mark to go
// by.
bool inPool(const void* header) {
    const auto* byte = static_cast<const uint8_t*>(header);
    return byte >= poolStorage && byte < poolStorage + kPoolStorageBytes;
}

// The inverse of pc::real for a pointer at offset 0: linear address 0x12340 gives segment 0x1234.
// The low four bits are dropped, so the pointer should be the start of a block, and it must lie in
// the machine's memory.
uint16_t segmentOf(const void* pointer) {
    const auto linear = uint32_t(static_cast<const uint8_t*>(pointer) - pc::machine().memory);
    return uint16_t(linear >> 4);
}

// A small object that the pool cannot hold, in a DOS block of its own (a row table of many
// rows can need more than 64K). Only an object larger than any DOS block is refused as the
// pool would refuse it.
void* takeOverflow(uint64_t hostBytes) {
    const uint64_t blockBytes = sizeof(OverflowPrefix) + sizeof(SmallHeader) + hostBytes;
    // Rounds so that 17 to 32 bytes are left over. For 100,000 host bytes the block needs 100,016,
    // and (100,016 + 32) / 16 gives 6,253 paragraphs, or 100,048 bytes. The sum is done in 64 bits
    // so that a huge row table reaches the check below without wrapping.
    const uint64_t paragraphs = (blockBytes + 32) / 16;
    if (paragraphs > 0xFFFF) {
        messageNumber = 1;
        errorExit("Insufficient memory (case %d)");
    }
    // Comes before any bookkeeping because it can throw BaseMemoryRefused; the counters and the
    // list are then still as they were.
    const uint16_t segment = allocateParagraphs(uint16_t(paragraphs));
    bytesInUse += int32_t(blockBytes);
    ++overflowObjects;
    auto* prefix = reinterpret_cast<OverflowPrefix*>(pc::real(segment, 0));
    prefix->blockBytes = uint32_t(blockBytes);
    auto* header = reinterpret_cast<SmallHeader*>(prefix + 1);
    header->next = smallList;
    smallList = header;
    void* object = header + 1;
    std::memset(object, 0, hostBytes);
    return object;
}

// Takes `charged` bytes of the pool's capacity and `hostBytes` of its storage for one
// small object; returns the storage after the object's header.
void* takeSmall(uint64_t charged, uint64_t hostBytes) {
    // Two budgets are kept: the charge in DOS terms and the real host storage. A request of 100
    // bytes costs 140 of poolFree with the 40-byte overhead, and 112 bytes of storage, 8 + 100
    // rounded up to a multiple of 16. If either budget is short, the object goes to a DOS block
    // instead.
    const uint64_t cost = charged + smallObjectOverhead;
    const uint64_t storage = (sizeof(SmallHeader) + hostBytes + 15) & ~uint64_t(15);
    if (cost > poolFree || poolStorageUsed + storage > kPoolStorageBytes)
        return takeOverflow(hostBytes);
    poolFree = uint16_t(poolFree - cost);
    auto* header = reinterpret_cast<SmallHeader*>(poolStorage + poolStorageUsed);
    poolStorageUsed += uint32_t(storage);
    header->next = smallList;
    smallList = header;
    void* object = header + 1;
    std::memset(object, 0, hostBytes);
    return object;
}

} // namespace

// Record of a sample array, with its row table in the same small object, so one free_small
// releases both. Row pointers are grouped by chunk: entry 0, rowsPerChunk, 2 * rowsPerChunk and so
// on each point to the start of a DOS block.
struct SmallSArray {
    SmallSArray* next;
    // Raised as rows are obtained, so an array whose allocation was broken off can still be freed
    // correctly.
    int32_t rowsAllocated;
    int32_t rowsPerChunk;
    SampleRow* rows; // numRows entries, stored right after this record
};

namespace {

// Callers hold only the row table's address, so the record is found by comparing it; null when no
// array has that table.
SmallSArray* headerOfRows(SampleArray rows) {
    for (SmallSArray* array = smallSArrayList; array != nullptr; array = array->next) {
        if (array->rows == rows)
            return array;
    }
    return nullptr;
}

// The record and row table of a sample array of `numRows` rows, a small object, linked
// into the list of sample arrays; its rows are still to be allocated.
SmallSArray* newSArrayTable(uint32_t numRows, uint32_t rowsPerChunk) {
    const uint64_t charged = kSmallSArrayHeaderBytes + uint64_t(numRows) * kFarPointerBytes;
    const uint64_t hostBytes = sizeof(SmallSArray) + uint64_t(numRows) * sizeof(SampleRow);
    auto* array = static_cast<SmallSArray*>(takeSmall(charged, hostBytes));
    array->rows = reinterpret_cast<SampleRow*>(array + 1);
    array->rowsPerChunk = int32_t(rowsPerChunk);
    array->rowsAllocated = 0;
    // Linked before it has any rows: if a later block is refused with an exception, release_all
    // still finds the array and the rows it got so far.
    array->next = smallSArrayList;
    smallSArrayList = array;
    return array;
}

// A sample array whose rows are wider than a row chunk holds (pictures wider than 65,440
// pixels): each row is a DOS block of its own, larger than a chunk, as a wide row buffer
// is. Only a row too wide for any DOS block is refused.
SmallSArray* newWideSArray(uint32_t samplesPerRow, uint32_t numRows) {
    const uint64_t paragraphs = (uint64_t(samplesPerRow) + 32) / 16;
    if (paragraphs > 0xFFFF)
        errorExit("Image too wide for this implementation");
    // One row per chunk makes freeSmallSArray and rowIo treat each row as a block of its own, with
    // no special case for wide arrays.
    SmallSArray* array = newSArrayTable(numRows, 1);
    while (uint32_t(array->rowsAllocated) < numRows) {
        const uint16_t segment = allocateParagraphs(uint16_t(paragraphs));
        bytesInUse += int32_t(samplesPerRow);
        array->rows[array->rowsAllocated++] = pc::real(segment, 0);
    }
    return array;
}

// Packs as many whole rows into each DOS block as fit. With a chunk of 65,440 bytes and rows of
// 1,000 samples that is 65 rows, so 200 rows take blocks of 65, 65, 65 and 5 rows.
SmallSArray* newSmallSArray(uint32_t samplesPerRow, uint32_t numRows) {
    const uint32_t rowsPerChunk = samplesPerRow == 0 ? 0 : MAX_ALLOC_CHUNK / samplesPerRow;
    // Zero has two causes: a row wider than a chunk, which gets a block per row, and an empty row,
    // which is refused and must not reach the division above.
    if (rowsPerChunk == 0) {
        if (samplesPerRow == 0)
            errorExit("Image too wide for this implementation");
        return newWideSArray(samplesPerRow, numRows);
    }
    SmallSArray* array = newSArrayTable(numRows, rowsPerChunk);

    while (uint32_t(array->rowsAllocated) < numRows) {
        const uint32_t rows = std::min(rowsPerChunk, numRows - uint32_t(array->rowsAllocated));
        const auto bytes = uint16_t(rows * samplesPerRow);
        const uint16_t segment = allocateDosBlock(bytes);
        bytesInUse += bytes;
        uint8_t* chunk = pc::real(segment, 0);
        for (uint32_t r = 0; r < rows; ++r)
            array->rows[array->rowsAllocated++] = chunk + r * samplesPerRow;
    }
    return array;
}

void freeSmallSArray(SmallSArray* array) {
    unlinkFrom(smallSArrayList, array, "Bogus free_small_sarray request");
    // Only the first row of each chunk is the start of a DOS block, so the loop steps by
    // rowsPerChunk. The record is freed last because the loop reads its row table.
    for (int32_t row = 0; row < array->rowsAllocated; row += array->rowsPerChunk)
        freeDosBlock(segmentOf(array->rows[row]));
    free_small(array);
}

// Moves the rows held in memory to (writing) or from the array's backing store, a whole
// chunk at a time.
void rowIo(BigSArray* array, bool writing) {
    const int32_t bytesPerRow = array->samplesPerRow;
    int32_t offset = array->curStartRow * bytesPerRow;
    for (int32_t i = 0; i < array->rowsInMem; i += array->rowsPerChunk) {
        // The shortest of a full chunk, the rest of the buffer and the rest of the array. With 100
        // rows in the array, 40 in memory from row 80 and chunks of 16, it moves 16 rows, then 4,
        // and then stops on a negative count.
        const int32_t rows = std::min({array->rowsPerChunk, array->rowsInMem - i,
                                       array->rowsInArray - (array->curStartRow + i)});
        if (rows <= 0)
            break;
        const int32_t bytes = rows * bytesPerRow;
        uint8_t* chunk = array->memBuffer->rows[i];
        if (writing)
            array->store.write(array->store, chunk, offset, bytes);
        else
            array->store.read(array->store, chunk, offset, bytes);
        offset += bytes;
    }
}

// Links the medium object in the DOS block at `segment` (`bytes` with its header) at the
// head of the medium list and returns the address after the header.
void* linkMedium(uint16_t segment, uint32_t bytes) {
    bytesInUse += int32_t(bytes);
    // The header holds the far link to the next medium object (offset, segment) and the
    // block's size (low word, then high word).
    pc::poke16(segment, 0, 0);
    pc::poke16(segment, 2, mediumList);
    // free_medium reads this size back to correct bytesInUse; it takes two words because
    // new_large_medium can pass more than 64K.
    pc::poke16(segment, 4, uint16_t(bytes));
    pc::poke16(segment, 6, uint16_t(bytes >> 16));
    mediumList = segment;
    return pc::real(segment, kMediumHeaderBytes);
}

} // namespace

// Clears the bookkeeping only: no DOS block is freed and no backing store closed, so objects still
// held have to go through release_all first.
void initMemoryManager() {
    poolStorageUsed = 0;
    poolFree = smallPoolBytes;
    smallList = nullptr;
    mediumList = 0;
    smallSArrayList = nullptr;
    bigSArrayList = nullptr;
    blockTableCount = 0;
    bytesInUse = 0;
    memoryLimit = 0;
    overflowObjects = 0;
    groupRows = fullRowGroupRows;
    mappingAfterDecoding = false;
    restartArmed = false;
}

uint16_t smallPoolFree() {
    return poolFree;
}
uint16_t dosBlockCount() {
    return blockTableCount;
}
uint16_t overflowObjectCount() {
    return overflowObjects;
}

uint16_t rowGroupRows() {
    return groupRows;
}
void setRowGroupRows(uint16_t rows) {
    groupRows = rows;
}
bool mapAfterDecoding() {
    return mappingAfterDecoding;
}
void setMapAfterDecoding(bool after) {
    mappingAfterDecoding = after;
}
// While armed, a plain refusal of memory throws BaseMemoryRefused instead of ending through
// blockServiceExit, so the caller must be ready to catch it.
void armRestartOnRefusal(bool armed) {
    restartArmed = armed;
}
bool restartOnRefusalArmed() {
    return restartArmed;
}

void* new_small(uint16_t size) {
    return takeSmall(size, size);
}

// Rows over 65,535 bytes skip the pool and get their own DOS block. Either kind comes back zeroed
// and is released with free_small.
void* new_row(uint32_t bytes) {
    if (bytes <= 0xFFFF)
        return new_small(uint16_t(bytes));
    return takeOverflow(bytes);
}

void free_small(void* object) {
    SmallHeader* header = static_cast<SmallHeader*>(object) - 1;
    unlinkFrom(smallList, header, "Bogus free_small request");
    // A pool object only leaves the list.
    if (inPool(header))
        return;
    // The prefix is at offset 0 of the block, so its address yields the segment; blockBytes has to
    // be read before the block is given back.
    auto* prefix = reinterpret_cast<OverflowPrefix*>(header) - 1;
    bytesInUse -= int32_t(prefix->blockBytes);
    --overflowObjects;
    freeDosBlock(segmentOf(prefix));
}

void* new_medium(uint16_t size) {
    // Added in 32 bits so that a size above 65,527 is seen as too large instead of wrapping. The
    // object's contents are not cleared here, unlike those of small objects.
    const uint32_t bytes = uint32_t(size) + kMediumHeaderBytes;
    if (bytes > 0xFFFF)
        blockServiceExit("Insufficient base memory");
    return linkMedium(allocateDosBlock(uint16_t(bytes)), bytes);
}

void* new_large_medium(uint32_t size) {
    // Up to 65,527 bytes the size with its header still fits 16 bits and takes the ordinary path.
    if (size <= 0xFFFF - kMediumHeaderBytes)
        return new_medium(uint16_t(size));
    const uint64_t bytes = uint64_t(size) + kMediumHeaderBytes;
    const uint64_t paragraphs = (bytes + 32) / 16;
    if (paragraphs > 0xFFFF)
        blockServiceExit("Insufficient base memory");
    return linkMedium(allocateParagraphs(uint16_t(paragraphs)), uint32_t(bytes));
}

// The list lives in the DOS blocks themselves, so the walk follows segments through machine
// memory. Segment 0 marks both the end of the list and, in previous, that the object is the head.
void free_medium(void* object) {
    const uint16_t segment = segmentOf(static_cast<uint8_t*>(object) - kMediumHeaderBytes);
    uint16_t previous = 0;
    uint16_t current = mediumList;
    while (current != 0 && current != segment) {
        previous = current;
        current = pc::peek16(current, 2);
    }
    if (current == 0)
        errorExit("Bogus free_medium request");
    // The link and the size are read while the block is still allocated, and the block is freed
    // last.
    const uint16_t next = pc::peek16(current, 2);
    if (previous == 0)
        mediumList = next;
    else
        pc::poke16(previous, 2, next);
    bytesInUse -= int32_t(pc::peek16(current, 4) | uint32_t(pc::peek16(current, 6)) << 16);
    freeDosBlock(segment);
}

SampleArray new_small_sarray(uint32_t samplesPerRow, uint32_t numRows) {
    return newSmallSArray(samplesPerRow, numRows)->rows;
}

void free_small_sarray(SampleArray rows) {
    SmallSArray* array = headerOfRows(rows);
    if (array == nullptr)
        errorExit("Bogus free_small_sarray request");
    freeSmallSArray(array);
}

// Notes only the dimensions. The null memBuffer marks the array as not yet realized, and
// access_big_sarray refuses it until realize_big_arrays has run.
BigSArray* new_big_sarray(int32_t numRows, int32_t samplesPerRow, int32_t unitHeight) {
    auto* array = static_cast<BigSArray*>(takeSmall(kBigSArrayBytes, sizeof(BigSArray)));
    array->rowsInArray = numRows;
    array->samplesPerRow = samplesPerRow;
    array->unitHeight = unitHeight;
    array->memBuffer = nullptr;
    array->backingOpen = 0;
    array->store = BackingStore{};
    array->next = bigSArrayList;
    bigSArrayList = array;
    return array;
}

// Gives each unrealized array the same number of units in memory. For one array of 1,000 rows by
// 500 samples with units of 8 rows, a unit takes 4,000 bytes. With 200,000 bytes available and
// 20,000 extra, 45 units fit; the array has 125, so 360 rows stay in memory and a backing store of
// 500,000 bytes is opened.
void realize_big_arrays(int32_t extraSmallSamples, int32_t extraSmallBlocks, int32_t extraMedium) {
    const int64_t totalExtra = int64_t(extraSmallBlocks) * 128 + extraSmallSamples + extraMedium;
    int64_t spacePerUnit = 0;
    int64_t maximumSpace = totalExtra;
    for (BigSArray* array = bigSArrayList; array != nullptr; array = array->next) {
        // Arrays realized by an earlier call are skipped, since their buffers are already counted
        // in bytesInUse.
        if (array->memBuffer != nullptr)
            continue;
        spacePerUnit += int64_t(array->unitHeight) * array->samplesPerRow;
        maximumSpace += int64_t(array->rowsInArray) * array->samplesPerRow;
    }
    // Nothing is waiting to be realized; this also keeps the division below from dividing by zero.
    if (spacePerUnit == 0)
        return;

    const int64_t available = int64_t(memoryLimit) - bytesInUse;
    // Stands for no limit, used when all the arrays fit whole.
    int64_t maxUnits = 1000000000;
    // At least one unit is kept even when the space left is zero or negative, since
    // access_big_sarray must be able to hold a whole unit.
    if (available < maximumSpace)
        maxUnits = std::max<int64_t>((available - totalExtra) / spacePerUnit, 1);

    for (BigSArray* array = bigSArrayList; array != nullptr; array = array->next) {
        if (array->memBuffer != nullptr)
            continue;
        // Rounded up, so a last unit with fewer rows counts as a whole one.
        const int64_t units =
            (int64_t(array->rowsInArray) + array->unitHeight - 1) / array->unitHeight;
        if (units <= maxUnits) {
            array->rowsInMem = array->rowsInArray;
        } else {
            array->rowsInMem = int32_t(maxUnits * array->unitHeight);
            openBackingStore(array->store,
                             int32_t(int64_t(array->rowsInArray) * array->samplesPerRow));
            array->backingOpen = 1;
        }
        array->memBuffer =
            newSmallSArray(uint32_t(array->samplesPerRow), uint32_t(array->rowsInMem));
        array->rowsPerChunk = array->memBuffer->rowsPerChunk;
        array->curStartRow = 0;
        array->dirty = 0;
    }
}

// Returns pointers to unitHeight rows from startRow, moving the window if they are not all in it.
// The pointers hold the same rows only until an access that moves the window.
SampleArray access_big_sarray(BigSArray* array, int32_t startRow, bool writable) {
    if (startRow < 0 || int64_t(startRow) + array->unitHeight > array->rowsInArray ||
        array->memBuffer == nullptr)
        errorExit("Bogus access_big_sarray request");

    if (startRow < array->curStartRow ||
        int64_t(startRow) + array->unitHeight > int64_t(array->curStartRow) + array->rowsInMem) {
        // An array without a store has all its rows in memory, so a valid request cannot miss the
        // window unless the records disagree.
        if (array->backingOpen == 0)
            errorExit("Virtual array controller messed up");
        // Must come before curStartRow changes, because rowIo takes the place in the store from
        // it.
        if (array->dirty != 0) {
            rowIo(array, true);
            array->dirty = 0;
        }
        // Going forward, the window starts at the requested row. Going back, it ends with the
        // requested unit, so a backward walk also gets a full window: with 40 rows in memory and
        // units of 8, asking for row 72 when the window starts at 80 moves it to rows 40 to 79.
        if (startRow > array->curStartRow)
            array->curStartRow = startRow;
        else
            array->curStartRow = std::max(startRow + array->unitHeight - array->rowsInMem, 0);
        // A window moved for writing is not loaded and still holds the previous window's samples.
        // The whole window is written out later, so the writer has to fill all its rows.
        if (!writable)
            rowIo(array, false);
    }
    if (writable)
        array->dirty = 1;
    return array->memBuffer->rows + (startRow - array->curStartRow);
}

// True when the array has an open store whose bytes can be addressed directly, without copying
// rows through the buffer.
bool big_sarray_in_place(const BigSArray* array) {
    return array->memBuffer != nullptr && array->backingOpen != 0 && array->store.bytes != nullptr;
}

// Finds a unit's rows without moving the window or changing the array; false when that is not
// possible, and the caller then needs access_big_sarray.
bool rows_in_place(const BigSArray* array, int32_t startRow, SampleRow* rows) {
    if (array->memBuffer == nullptr || startRow < 0 ||
        int64_t(startRow) + array->unitHeight > array->rowsInArray)
        return false;
    // The buffer is tried first because it may hold rows written since the store was last updated.
    if (startRow >= array->curStartRow &&
        int64_t(startRow) + array->unitHeight <= int64_t(array->curStartRow) + array->rowsInMem) {
        for (int32_t r = 0; r < array->unitHeight; ++r)
            rows[r] = array->memBuffer->rows[startRow - array->curStartRow + r];
        return true;
    }
    if (!big_sarray_in_place(array))
        return false;
    for (int32_t r = 0; r < array->unitHeight; ++r)
        rows[r] = array->store.bytes + int64_t(startRow + r) * array->samplesPerRow;
    return true;
}

bool write_rows_in_place(BigSArray* array, int32_t startRow, SampleRow* rows) {
    if (!big_sarray_in_place(array) || startRow < 0 ||
        int64_t(startRow) + array->unitHeight > array->rowsInArray)
        return false;
    // Buffered rows go to the store first, so that they neither get lost nor later overwrite what
    // the caller writes directly.
    if (array->dirty != 0) {
        rowIo(array, true);
        array->dirty = 0;
    }
    // Later reads therefore miss the window and take the samples from the store, not from stale
    // rows in the buffer.
    array->curStartRow = array->rowsInArray; // past every unit: the buffer holds no row
    for (int32_t r = 0; r < array->unitHeight; ++r)
        rows[r] = array->store.bytes + int64_t(startRow + r) * array->samplesPerRow;
    return true;
}

void prepare_big_sarray_rows(const BigSArray* array, int32_t startRow, int32_t count) {
    if (!big_sarray_in_place(array) || startRow < 0 || startRow >= array->rowsInArray)
        return;
    // Cuts the range at the array's last row, so a caller may ask past the end.
    count = std::min(count, array->rowsInArray - startRow);
    prepareBackingBytes(array->store, startRow * array->samplesPerRow,
                        count * array->samplesPerRow);
}

void free_big_sarray(BigSArray* array) {
    unlinkFrom(bigSArrayList, array, "Bogus free_big_sarray request");
    if (array->backingOpen != 0) {
        array->backingOpen = 0;
        array->store.close(array->store);
    }
    if (array->memBuffer != nullptr)
        freeSmallSArray(array->memBuffer);
    free_small(array);
}

// The order matters. Big arrays go first because they own buffers that are also on the sample
// array list, and both kinds of array go before the small objects because their records are small
// objects themselves.
void release_all() {
    while (bigSArrayList != nullptr)
        free_big_sarray(bigSArrayList);
    while (smallSArrayList != nullptr)
        freeSmallSArray(smallSArrayList);
    for (uint16_t i = 0; i < kSmallObjectsReleased && smallList != nullptr; ++i)
        free_small(smallList + 1);
    while (mediumList != 0)
        free_medium(pc::real(mediumList, kMediumHeaderBytes));
    releaseSecuredBuffers();
    // Reset last, since freeDosBlock looks up each segment in the table.
    blockTableCount = 0;
}

uint16_t allocateDosBlock(uint16_t bytes) {
    // Widened before the addition so that sizes near 65,535 do not wrap. 100 bytes give 132 / 16 =
    // 8 paragraphs, or 128 bytes.
    return allocateParagraphs(uint16_t((uint32_t(bytes) + 32) / 16));
}

namespace {

uint16_t allocateParagraphs(uint16_t paragraphs) {
    // Strategy 1 is DOS best fit, which takes the smallest free block that is large enough; it is
    // set before each allocation.
    if (pc::dos::setAllocationStrategy(1) != 0)
        blockServiceExit("Invalid function Dos 21h 5801h", false);
    // Checked before DOS is asked, so that no block is obtained that the table has no room to
    // record.
    if (blockTableCount >= dosBlockTableEntries)
        blockServiceExit("Not enough memory block locations allowed for!");
    uint16_t segment = 0;
    uint16_t largest = 0;
    if (uint16_t error = pc::dos::allocateMemory(paragraphs, segment, largest)) {
        if (error == pc::dos::ArenaTrashed)
            blockServiceExit("Memory control blocks destroyed");
        // Only a plain refusal can lead to a restart; damaged memory control blocks end the
        // program above even when the restart is armed.
        if (restartArmed)
            throw BaseMemoryRefused{};
        blockServiceExit("Insufficient base memory");
    }
    blockTable[blockTableCount++] = segment;
    return segment;
}

} // namespace

// Only a segment found in the table is passed to DOS. The search runs from the newest entry back,
// so recently allocated blocks are found soonest.
void freeDosBlock(uint16_t segment) {
    int index = blockTableCount - 1;
    while (index >= 0 && blockTable[index] != segment)
        --index;
    if (index < 0)
        blockServiceExit("Invalid memory block address");
    if (uint16_t error = pc::dos::freeMemory(segment)) {
        if (error == pc::dos::ArenaTrashed)
            blockServiceExit("Memory control blocks destroyed");
        blockServiceExit("Invalid memory block address");
    }
}

} // namespace viewer
