// pc/dos/dos.h — INT 21h over host folders and disk images: files, find first/next,
// directories, drives, attributes, free space, drive parameter blocks, list of lists,
// memory blocks, PSP, clock, extended error, character I/O and terminate.
//
// Every call answers as DOS does: 0 for success (carry clear) or a DOS error code
// (carry set), with the results in the out-parameters. Paths and buffers are host
// pointers; DOS structures that a program walks (DPB, list of lists, CDS, MCBs, PSP)
// are real bytes in conventional memory at the seg:off the call returns.
#pragma once
#include <cstdint>

#include "pc/dos_codes.h"
#include "pc/dos_state.h"

namespace pc::dos {

// Disk transfer area as DOS lays it out after find first / find next.
#pragma pack(push, 1)
struct FindData {
    uint8_t reserved[21]; // search state, owned by DOS
    uint8_t attributes;
    uint16_t time, date;
    uint32_t size;
    char name[13]; // "NAME.EXT", NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(FindData) == 43);

// Files (3Ch, 3Dh, 3Eh, 3Fh, 40h, 41h, 42h, 4300h, 4301h, 56h, 5Bh).
uint16_t create(const char* path, uint16_t attributes, uint16_t& handle);
uint16_t createNew(const char* path, uint16_t attributes, uint16_t& handle);
uint16_t open(const char* path, uint8_t mode, uint16_t& handle); // mode 0 read, 1 write, 2 both
uint16_t close(uint16_t handle);
uint16_t read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);
uint16_t write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);
uint16_t seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position);
uint16_t remove(const char* path);
// Not a DOS call but this platform's own: the file `from` takes the place of `to` on the
// same drive in one step (NotSameDevice across drives), keeping the host name of `to` when
// it exists; a `to` that is read-only, a directory or a virtual file is AccessDenied. The
// way a program puts a completely written new file in place of the old one.
uint16_t replaceFile(const char* from, const char* to);
uint16_t getAttributes(const char* path, uint16_t& attributes);
uint16_t setAttributes(const char* path, uint16_t attributes);
// 56h: a new name for a file (also into another directory of the drive) or a directory.
uint16_t rename(const char* from, const char* to);
// Closes every file this process has open, as DOS does when a program ends.
void closeAllFiles();

// Find first / next (4Eh, 4Fh) through the DTA (1Ah, 2Fh). A DTA is 43 bytes or more.
void setDta(void* dta);
void* getDta();
uint16_t findFirst(const char* pattern, uint16_t attributes);
uint16_t findNext();

// Drives and directories (0Eh, 19h, 39h, 3Ah, 3Bh, 47h, 36h, 32h, 52h).
uint8_t getCurrentDrive(); // 0 = A
void setCurrentDrive(uint8_t drive, uint8_t& lastDrive);
uint16_t getCurrentDirectory(uint8_t drive, char* buffer); // drive 0 = default, 1 = A; 64 bytes
uint16_t changeDirectory(const char* path);
uint16_t makeDirectory(const char* path);   // 39h
uint16_t removeDirectory(const char* path); // 3Ah: only an empty one, never a current one
// 36h: InvalidDrive when the drive does not exist (DOS returns AX = FFFFh).
uint16_t getFreeSpace(uint8_t drive, uint16_t& sectorsPerCluster, uint16_t& freeClusters,
                      uint16_t& bytesPerSector, uint16_t& totalClusters);
uint16_t getDriveParameterBlock(uint8_t drive, uint16_t& segment, uint16_t& offset);
void getListOfLists(uint16_t& segment, uint16_t& offset);

// 59h: the extended error of the last failing call (code, class, action, locus).
ExtendedErrorInfo getExtendedError();
// Records `code` as the extended error, with the class, action and locus DOS gives that
// code, and returns `code` (0 records nothing): `return recordError(FileNotFound);`.
uint16_t recordError(uint16_t code);

// Memory blocks (48h, 49h, 4Ah, 5800h, 5801h).
uint16_t allocateMemory(uint16_t paragraphs, uint16_t& segment, uint16_t& largest);
uint16_t freeMemory(uint16_t segment);
uint16_t resizeMemory(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
uint16_t getAllocationStrategy();
uint16_t setAllocationStrategy(uint16_t strategy);

// Process (30h, 62h, 4Ch).
uint16_t getVersion(); // major in the low byte
uint16_t getPsp();
[[noreturn]] void terminate(uint8_t exitCode);

// Clock (2Ah, 2Ch).
void getDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& weekday);
void getTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);

// Character I/O (02h, 06h, 07h, 08h, 09h-style output, 0Bh, 0Ch).
void writeChar(char c);
void writeText(const char* text, uint16_t length); // handle 1 to the screen
bool directInput(uint8_t& character);              // 06h with DL = FFh: false when no key
uint8_t readCharNoEcho();                          // 07h/08h: waits
bool inputStatus();                                // 0Bh
void flushInput();                                 // 0Ch with no function after

} // namespace pc::dos
