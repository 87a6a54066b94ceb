// pc/dos/arena.h — host-side access to the DOS memory arena (pc/dos/arena.cpp). The DOS memory
// functions themselves are in pc/dos/dos.h.
#pragma once
#include <cstdint>

namespace pc {

struct MachineOptions;

// Power-on: the DOS memory arena, one free block.
void initArena(const MachineOptions& options);

// Frees every block that `owner` (a PSP segment) holds, as DOS does when a program ends.
void releaseBlocksOf(uint16_t owner);

} // namespace pc
