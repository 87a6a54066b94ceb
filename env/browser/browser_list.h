// env/browser/browser_list.h — the BrowserList: the drives of the machine, "..", the
// sub-directories of the current directory and its picture files, in one list of 19-byte
// BrowserEntry records. Owns the three buffers (list, file records, directory records),
// the drive enumeration, the directory scan with its sort and ".." handling, and the
// change of drive or directory when an entry is opened.
#pragma once
#include <cstdint>

namespace kav {

constexpr uint16_t kEntrySize = 19;
constexpr uint16_t kListEntries = 3400;
constexpr uint16_t kMaxFiles = 3000;
constexpr uint16_t kMaxDirectories = 300;
constexpr uint16_t kRecordSize = 16;
constexpr uint32_t kListBufferBytes = 64600;
constexpr uint32_t kFileBufferBytes = 64600;
constexpr uint32_t kDirectoryBufferBytes = 5700;
constexpr int kFilterPatterns = 8;

// One list record: byte 0 a space, 1-12 the display field, 13 a space, 14 zero, 15-18
// the file size (little-endian; zero for drives and directories).
struct BrowserEntry {
    uint8_t lead;
    char displayName[12];
    uint8_t gap;
    uint8_t terminator;
    uint8_t fileSize[4];
};
static_assert(sizeof(BrowserEntry) == kEntrySize);

struct BrowserList {
    BrowserEntry* entries = nullptr; // the list buffer; entry 0 is the blank entry
    uint8_t* fileRecords = nullptr;
    uint8_t* directoryRecords = nullptr;
    uint16_t entryCount = 0;   // index of the last entry
    uint16_t driveCount = 0;   // entries 1 ... driveCount are drives
    uint16_t lastDirIndex = 0; // ".." and directories end here; files follow
    uint16_t fileCount = 0;    // records gathered by the scan
    uint16_t directoryCount = 0;
};
extern BrowserList browserList;

inline BrowserEntry& browserEntry(uint16_t index) {
    return browserList.entries[index];
}
uint32_t entryFileSize(const BrowserEntry& entry);

void allocateBrowserBuffers();
void resetBrowserList(bool resetScroll);
void scanDirectory();

// The letters of the usable drives in order, NUL-terminated (27 bytes at most).
void enumerateDrives(char letters[27]);
bool probeDrive(char letter);
// Changes to the drive, parent or sub-directory of entry `index` (index <= lastDirIndex);
// true when it changed.
bool openDirectoryEntry(uint16_t index);
// The DOS name of a display field (12 characters), NUL-terminated in `name` (13 bytes).
void rebuildDosName(const char* displayName, char name[13]);

// Display forms of the names the directory search returns ("NAME.EXT").
void formatDirectoryName(const char* dosName, char field[12]);
void formatFileName(const char* dosName, char field[12]);

// Bottom-up heapsort in place over `count` records of kEntrySize bytes, ascending in
// unsigned byte order, with one spare record.
void sortEntries(uint8_t* records, uint16_t count);

// Forgets the buffers of an earlier run in this process (tests start many runs).
void resetBrowserModule();

} // namespace kav
