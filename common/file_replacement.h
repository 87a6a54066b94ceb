// common/file_replacement.h — writing a file that may replace an older one: the new
// contents go to a temporary file in the same directory, and that file takes the old
// one's place only when every byte is written and it is closed. A failure at any step
// leaves the old file as it was. A write that moves fewer bytes than asked (a full disk)
// is a failure. Both programs write their description, thumbnail and secured files so.
#pragma once
#include <cstdint>

namespace kav {

struct FileReplacement {
    char targetName[80];    // DOS path of the file to write, NUL-terminated
    char temporaryName[80]; // DOS path of the new file while it is written
    uint16_t handle;        // the new file's handle; 0 when it is not open
};

// Refuses a target that exists and may not be written with AccessDenied, as a create
// of it would (a read-only file), then creates the temporary file beside it. Returns 0
// or the DOS error; on an error nothing is left behind. Temporary files that a killed
// write left in the directory go; a live write's stay (the drives refuse to remove a
// file that another program is writing).
uint16_t beginReplacement(const char* targetName, FileReplacement& replacement);
// Writes `count` bytes at the end of the new file; fewer bytes moved is DiskFull.
uint16_t writeReplacement(FileReplacement& replacement, const void* data, uint16_t count);
// Puts the new file in the target's place and closes it. On an error the temporary file
// is deleted and the target is as it was.
uint16_t finishReplacement(FileReplacement& replacement);
// Closes and deletes the new file; the target stays as it was.
void abandonReplacement(FileReplacement& replacement);

} // namespace kav
