// env/memory_blocks.h — the DOS memory blocks of one run (at most 50): best-fit
// allocation, release of them all at every end, and the fatal memory messages.
#pragma once
#include <cstdint>

namespace kav {

constexpr int kMaxBlocks = 50;

// A block of (bytes + 32) / 16 paragraphs; returns its segment. Failures are fatal.
uint16_t allocateBlock(uint32_t bytes);
// Releases the held blocks, last allocated first; nothing when none are held.
void releaseAllBlocks();
int blocksHeld();
uint16_t lowestBlockSegment(); // 0 when none are held
// Forgets the table of an earlier run in this process (tests start many runs).
void resetMemoryBlocks();

} // namespace kav
