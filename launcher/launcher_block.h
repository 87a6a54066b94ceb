// launcher/launcher_block.h — the launcher's own DOS block: "KAV" followed by the 930-byte
// ParentBlock, and the environment that points at it. The block lives in the DOS arena of
// the virtual PC, so every program run reads and writes the same bytes.
#pragma once
#include <cstdint>
#include <string>

namespace kav::launcher {

struct LauncherBlock {
    uint16_t segment = 0; // DOS block holding "KAV" + the ParentBlock
    uint16_t offset = 0;  // where the ParentBlock starts within it (after "KAV")
};

// Allocates the block, writes the signature and a fresh ParentBlock (or the 930 bytes of
// `blockIn` when given), then fills the launcher's fields: conventionalMemory (the
// arena's largest free block), dosMajorVersion, homeDrive and homeDirectory (the current
// drive and directory). False with a one-line message.
bool allocateLauncherBlock(const std::string& blockIn, LauncherBlock& block, std::string& error);

// Host pointer to the 930 bytes.
uint8_t* parentBlock(const LauncherBlock& block);

// The environment block a program run gets: its first four bytes are the far address of
// the ParentBlock, offset word then segment word.
std::string launcherEnvironment(const LauncherBlock& block);

bool writeBlockOut(const LauncherBlock& block, const std::string& path, std::string& error);

} // namespace kav::launcher
