// pc/drives/write_locks.h — the host locks that mark a file as being written by a live
// program, so that another program (another kav on the same folder or disk image) does not
// delete it under the writer: a file a drive creates holds such a lock while it is open, and
// a drive removes a file only when it can take the lock itself. The locks belong to the open
// file description, so the host drops them when the writer closes the file or its process
// ends in any way (kill -9 included); a file left by a writer that died is free to go.
#pragma once
#include <cstdint>

namespace pc::locks {

// Takes the write lock on `length` bytes at `start` of the open host file (0 bytes: to
// the end and beyond), waiting while another program holds it. False when the host gives
// no locks for the file.
bool holdWriteLock(int descriptor, uint64_t start, uint64_t length);
enum class TryResult : uint8_t {
    Taken,
    HeldElsewhere, // another open file holds it: a live write
    Unavailable,   // the host gives no locks for the file
};
// Takes the lock without waiting.
TryResult tryWriteLock(int descriptor, uint64_t start, uint64_t length);

} // namespace pc::locks
