// pc/dos_state.h — DOS's machine-wide state: the drive table and the memory arena settings.
//
// The DOS structures a program may walk (list of lists, current directory structure,
// drive parameter blocks, memory control blocks) live in conventional memory itself;
// this record holds what the host side needs to serve them.
#pragma once
#include <cstdint>

namespace pc {

enum DriveKind : uint8_t { DriveAbsent = 0, DriveFixed = 1, DriveFloppy = 2 };

struct DriveConfig {
    uint8_t kind;           // DriveKind
    uint8_t diskPresent;    // floppies: 0 when the drive is empty
    uint8_t writeProtected; // 1: every write fails with "write-protected"
    uint8_t hasQuota;
    uint64_t quotaBytes;   // with hasQuota: the most the drive's folder may hold
    uint8_t image;         // 1: hostFolder names a FAT disk image file, not a folder
    uint32_t diskChanges;  // counts the disks put into the drive: files of an old one fail
    char hostFolder[1024]; // absolute host path of the drive's root or image ("" when no disk)
};

// A read-only file that a drive shows without its host folder holding it.
constexpr int kVirtualFiles = 16;
struct VirtualFile {
    uint8_t used;
    uint8_t drive;      // 0 = A
    char directory[68]; // DOS directory without drive and leading backslash ("" = root)
    char name[13];      // 8.3 name, upper case
    uint32_t size;      // reads give this many zero bytes
};

struct ExtendedErrorInfo {
    uint16_t code;
    uint8_t errorClass, action, locus;
};

struct DosState {
    uint8_t majorVersion, minorVersion;
    uint8_t currentDrive;        // 0 = A
    uint8_t lastDrive;           // number of drive letters (LASTDRIVE)
    uint16_t allocationStrategy; // 0 first fit, 1 best fit, 2 last fit
    uint16_t firstMcbSegment;
    uint16_t listOfListsSegment, listOfListsOffset;
    uint16_t currentPsp;
    ExtendedErrorInfo lastError;
    DriveConfig drives[26];
    uint8_t floppyTypes;   // CMOS register 10h: drive A in the high nibble, B in the low
    uint8_t diskStatus[4]; // INT 13h status of the last operation, per BIOS drive
    VirtualFile virtualFiles[kVirtualFiles];
};

} // namespace pc
