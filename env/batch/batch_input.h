// env/batch/batch_input.h — what the launcher hands kavbatch on its host standard input
// for the commands that take more than names: a description's cells, a password. The
// input never goes through the command tail, so it is in no log of the run.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav::batch {

// Reads standard input to its end into `into`, at most `capacity` bytes; `size` says how
// many came. False when more than `capacity` came or reading failed (what was read is
// wiped then).
bool readBatchInput(uint8_t* into, size_t capacity, size_t& size);

} // namespace kav::batch
