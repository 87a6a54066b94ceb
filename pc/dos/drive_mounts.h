// pc/dos/drive_mounts.h — the host side of the DOS drives: what the launcher, tests and the
// script's `disk` step use to mount folders and disk images and change floppies. Not DOS
// calls.
#pragma once
#include <cstdint>
#include <string>

namespace pc::dos {

// Drive numbers here are 0 = A. Folders are host paths; they are made absolute. A path
// that names a regular file mounts it as a FAT12 or FAT16 disk image; a file that is not
// one fails with the reason in `error`.
bool mountFolder(uint8_t drive, const std::string& folder, std::string& error);
// A floppy drive: `folder` empty means a drive without a disk.
bool mountFloppy(uint8_t drive, const std::string& folder, std::string& error);
// Changes the disk in a floppy drive during a run (empty: take the disk out). Files still
// open on the old disk fail from then on with "invalid disk change".
bool changeDisk(uint8_t drive, const std::string& folder, std::string& error);
void setWriteProtected(uint8_t drive, bool on);
void setQuota(uint8_t drive, uint64_t bytes);

// A read-only file that appears in a drive's directory without being in the host
// folder (the launcher shows the format programs this way). `directory` is the DOS
// directory without drive and leading backslash ("" for the root), `name` an 8.3 name.
bool addVirtualFile(uint8_t drive, const std::string& directory, const std::string& name,
                    uint32_t size);

// Host path of a DOS path, resolved like an open would (for the launcher and tests);
// false when it does not exist, leaves its drive or lies inside a disk image.
bool hostPath(const char* dosPath, std::string& host);

} // namespace pc::dos
