// env/files/file_services.h — the checks and wrappers around DOS file services that the
// tools writing files share: the two file-handle slots (the current file and the output
// file), the current drive, the write-protect and free-space checks, the read-only
// question with the putting back of the attributes it lifted, the size check of a file
// to secure, and the rule that a DOS call failed when DOS said so or when the
// critical-error handler set its flag during it. Each check reports its own failure with
// a message box and tells the caller only the outcome. Files that replace older ones are
// written through common/file_replacement.h.
#pragma once
#include <cstdint>

namespace kav {

// The current file (the input of a probe, a source or secured file being read) and the
// output file (a secured or restored file being written); 0 means no file. Closed at
// every end of the run.
extern uint16_t currentFileHandle;
extern uint16_t outputFileHandle;
// The size of the selected file, set by checkSourceSize for the encryption's space check.
extern uint32_t requiredSpace;

// True when the DOS call that answered `error` failed: DOS reported an error or the
// critical-error handler set criticalErrorFlag during it. The flag is cleared.
bool dosFailed(uint16_t error);

// Close the slot's file, if any; the slot is 0 afterwards in any case. False when the
// close failed.
bool closeCurrentFile();
bool closeOutputFile();
void closeAllSlots();

uint8_t currentDrive(); // DOS drive number, 1 = A

enum class DriveWrite { Writable, WriteProtected };
// Whether the current drive takes writes. Fixed disks (media descriptor F8h) and drives
// DOS cannot describe count as writable; a removable disk is asked by reading its first
// sector and writing it back unchanged. Shows nothing.
DriveWrite checkWriteProtect();

// Whether the current drive has `required` bytes free; shows the not-enough-space or the
// invalid-drive message when not.
bool checkFreeSpace(uint32_t required);

enum class ReadOnlyAnswer { Retry, GiveUp };
// For a caller whose write of `name` was refused with access denied: when the file is
// read-only, asks whether to overwrite it; on Yes lifts the attribute (savedAttributes
// keeps the old ones, attributesChanged is set) and answers Retry. Clears a stale
// attributesChanged first.
ReadOnlyAnswer askOverwriteReadOnly(const char* name);
// Puts back the attributes lifted by askOverwriteReadOnly, when attributesChanged is set;
// clears attributesChanged in every case.
void restoreAttributes(const char* name);

// Whether the selected file is larger than 4096 bytes; sets requiredSpace to its size.
bool checkSourceSize();

// Forgets the slots of an earlier run in this process (tests start many runs).
void resetFileServices();

} // namespace kav
