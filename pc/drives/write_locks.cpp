// pc/drives/write_locks.cpp — open-file-description locks of the host (fcntl F_OFD_*).
#include "pc/drives/write_locks.h"

#include <cerrno>
#include <fcntl.h>

namespace pc::locks {

namespace {

// 0 when taken, else the host's error.
int lock(int descriptor, uint64_t start, uint64_t length, bool wait) {
    // Zeroing the whole struct also clears l_pid, which must be 0 for the F_OFD_* commands or they
    // fail with EINVAL.
    struct flock area = {};
    area.l_type = F_WRLCK;
    area.l_whence = SEEK_SET;
    area.l_start = off_t(start);
    area.l_len = off_t(length);
    for (;;) {
        if (fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &area) == 0)
            return 0;
        // A signal can interrupt the waiting form before the lock is granted, so EINTR means
        // asking again, not failure.
        if (errno != EINTR)
            return errno;
    }
}

} // namespace

bool holdWriteLock(int descriptor, uint64_t start, uint64_t length) {
    return lock(descriptor, start, length, true) == 0;
}

TryResult tryWriteLock(int descriptor, uint64_t start, uint64_t length) {
    const int error = lock(descriptor, start, length, false);
    if (error == 0)
        return TryResult::Taken;
    // POSIX lets a host report a conflicting lock with either code.
    return error == EAGAIN || error == EACCES ? TryResult::HeldElsewhere : TryResult::Unavailable;
}

} // namespace pc::locks
