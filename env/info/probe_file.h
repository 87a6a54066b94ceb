// env/info/probe_file.h — the file a probe reads: its name rebuilt from the selected
// entry, opened for reading as the current file, reads into the probe buffer (zeroed
// first), positioning and the "File size" row. Each failure shows its numbered
// message and answers false; a critical DOS error during a call counts as its failure.
#pragma once
#include <cstdint>

namespace kav::probe {

constexpr uint8_t kCannotOpen = 8, kCannotRead = 17, kCannotMove = 25;

// Base name of the selected entry (blanks skipped), a point and `extension`.
extern char fileName[13];
void rebuildName(const char* extension);

bool openFile();
// Reads up to `count` bytes (at most the buffer's size) from the start of the file into the
// zeroed probe buffer; probeBytesRead says how many came. `failure` is the message a failed
// read shows.
bool readBuffer(uint16_t count, uint8_t failure = kCannotRead);
// Positions the file at `offset` and reads up to `count` bytes into `into` (zeroed
// first); `done` says how many came.
bool readAt(uint64_t offset, uint8_t* into, uint16_t count, uint16_t& done,
            uint8_t failure = kCannotRead);
// Positions the open file at its end, draws the position in the "File size" row and closes
// the file.
bool showFileSize();

} // namespace kav::probe
