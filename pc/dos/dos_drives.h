// pc/dos/dos_drives.h — what the DOS calls share about drives: the drive table entry and its
// storage, the current directory kept in the current directory structure, the device
// checks that raise critical errors, and the extended error of the last failure.
#pragma once
#include <cstdint>
#include <string>

#include "pc/dos_state.h"
#include "pc/drives/drive.h"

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

// Whether an error from a drive's storage is a device fault (a damaged disk image, one
// that cannot be written, a disk changed under an open file) for the critical-error
// handler rather than an answer to give at once.
bool isDeviceFault(uint16_t error);
// Puts a device fault that the storage reported to the critical-error handler: true when
// it asks for a retry. Abort ends the program; fail and ignore give the error.
bool retryAfterFault(uint8_t drive, uint16_t fault, bool write, DiskArea area);

// Runs a storage operation, again as often as the handler asks after a device fault.
template <typename Operation>
uint16_t onStorage(uint8_t drive, bool write, DiskArea area, Operation operation) {
    for (;;) {
        uint16_t error = operation();
        if (!isDeviceFault(error) || !retryAfterFault(drive, error, write, area))
            return error;
    }
}

} // namespace pc::dos

namespace pc {

struct MachineOptions;

// Power-on: the DOS structures and the drive table.
void initDos(const MachineOptions& options);

} // namespace pc
