// env/memory_blocks.cpp — the block table and its DOS calls.
#include "env/memory_blocks.h"

#include "env/critical_error.h"
#include "env/fatal_errors.h"
#include "pc/dos/dos.h"

namespace kav {

namespace {

// Keeps the segments of allocated DOS memory in a table used as a stack, so that one call can free
// them all. `held` tells releaseAllBlocks whether there is work to do; failed allocations clear it
// before reporting.
uint16_t blockSegments[kMaxBlocks];
int blockCount = 0;
bool held = false;

} // namespace

uint16_t allocateBlock(uint32_t bytes) {
    held = true;
    if (pc::dos::setAllocationStrategy(1) != pc::dos::Ok) {
        held = false;
        fatalMemoryError("Invalid function");
    }
    uint16_t segment = 0, largest = 0;
    // Rounds up with at least 17 bytes to spare: 100 bytes ask for 132 / 16 = 8 paragraphs, or 128
    // bytes.
    uint16_t error = pc::dos::allocateMemory(uint16_t((bytes + 32) / 16), segment, largest);
    if (error != pc::dos::Ok || criticalErrorFlag == 1) {
        criticalErrorFlag = 0;
        held = false;
        fatalMemoryError(error == pc::dos::ArenaTrashed
                             ? "Memory control blocks destroyed on Allocation"
                             : "Insufficient memory F");
    }
    if (blockCount == kMaxBlocks) {
        held = false;
        fatalMemoryError("Not enough memory block locations allowed for!");
    }
    blockSegments[blockCount++] = segment;
    return segment;
}

void releaseAllBlocks() {
    if (!held)
        return;
    // Cleared before the loop, so a nested call during a fatal error returns at once.
    held = false;
    while (blockCount > 0) {
        uint16_t segment = blockSegments[--blockCount];
        blockSegments[blockCount] = 0;
        uint16_t error = pc::dos::freeMemory(segment);
        if (error != pc::dos::Ok)
            fatalMemoryError(error == pc::dos::ArenaTrashed
                                 ? "Memory control blocks destroyed on Deallocation"
                                 : "Invalid memory block address");
    }
}

int blocksHeld() {
    return blockCount;
}

// Forgets the blocks without freeing them in DOS.
void resetMemoryBlocks() {
    blockCount = 0;
    held = false;
}

// Answers 0 when no block is held. All entries are compared because allocation order need not
// follow address order.
uint16_t lowestBlockSegment() {
    uint16_t lowest = 0;
    for (int i = 0; i < blockCount; ++i)
        if (lowest == 0 || blockSegments[i] < lowest)
            lowest = blockSegments[i];
    return lowest;
}

} // namespace kav
