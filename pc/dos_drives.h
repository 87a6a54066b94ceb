// pc/dos_drives.h — what the DOS calls share about drives: the drive table entry and its
// storage, the current directory kept in the current directory structure, the device
// check that raises critical errors, and the extended error of the last failure.
#pragma once
#include <cstdint>
#include <string>

#include "pc/dos_state.h"
#include "pc/drive.h"

namespace pc::dos {

// Drive numbers here are 0 = A.
bool driveExists(uint8_t drive);
DriveConfig& driveConfig(uint8_t drive);
const Drive& driveStorage(uint8_t drive);

// The current directory of a drive without drive and leading backslash ("" = root).
std::string currentDirectoryOf(uint8_t drive);
void setCurrentDirectoryOf(uint8_t drive, const std::string& directory);

// Where in a DOS call a device fault happened (bits 1-2 of AH for the handler).
enum DiskArea : uint8_t { AreaSystem = 0, AreaFat = 1, AreaDirectory = 2, AreaData = 3 };

// Checks that the drive holds a disk and, for a write, that the disk takes writes. A fault
// goes to the critical-error handler as DOS does: retry checks again, abort ends the
// program, fail gives the device error. Ignore goes on with a read (a drive without a disk
// then looks empty) and gives the device error for a write, which never happened. Returns
// 0 or the error to give.
uint16_t checkDevice(uint8_t drive, bool write, DiskArea area);

} // namespace pc::dos
