// env/browser/browser_list.cpp — drives, the directory scan, the list build and the
// change of drive or directory.
#include "env/browser/browser_list.h"

#include <cstring>

#include "env/block.h"
#include "env/critical_error.h"
#include "env/fatal_errors.h"
#include "env/memory_blocks.h"
#include "env/message_boxes.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"
#include "pc/hardware/ports.h"
#include "pc/machine.h"
#include "pc/registers.h"

namespace kav {

// Entries count from 1 and lie in three runs: drives up to driveCount, directories up to
// lastDirIndex, files up to entryCount. Sorting and the placing of ".." depend on these bounds.
BrowserList browserList;

namespace {

constexpr uint8_t kAtClassModel = 0xFC;
constexpr uint16_t kCdsPointer = 0x16; // in the list of lists
constexpr uint16_t kCdsFlags = 0x43;   // in a current directory structure entry
constexpr int kDriveLetters = 26;
constexpr uint8_t kInvalidDriveMessage = 20;
constexpr size_t kLongestDirectory = 63; // the current directory, without "\"

// A DOS call failed when DOS said so or the critical-error handler was answered with
// Abort during it; the flag is cleared for the next call.
bool criticalErrorSeen() {
    if (criticalErrorFlag != 1)
        return false;
    // Reading the flag consumes it, so a second call for the same failure returns false.
    criticalErrorFlag = 0;
    return true;
}

// Clears contents only; the counts in browserList stay, and the three buffers must already be
// allocated.
void zeroBuffers() {
    std::memset(browserList.entries, 0, kListBufferBytes);
    std::memset(browserList.fileRecords, 0, kFileBufferBytes);
    std::memset(browserList.directoryRecords, 0, kDirectoryBufferBytes);
}

// A name from the search record, space-padded to 12 characters.
void padName(const char* name, uint8_t record[12]) {
    // The record has no terminator; buildList() copies it into a longer buffer before treating it
    // as a string.
    std::memset(record, ' ', 12);
    for (int i = 0; i < 12 && name[i] != 0; ++i)
        record[i] = uint8_t(name[i]);
}

// Looks at three bytes, so callers first check that three bytes are left in memory.
bool isPathStart(const uint8_t* path) {
    return path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':' && path[2] == '\\';
}

void floppyDrives(char letters[27], int& count) {
    uint16_t equipment = pc::bios::equipmentWord();
    // In the BIOS equipment word bit 0 says that a floppy drive is fitted and bits 6 and 7 hold
    // the number of drives less one: 0x41 means two drives.
    bool fitted = (equipment & 1) != 0;
    bool twoOrMore = ((equipment >> 6) & 3) >= 1;
    uint16_t segment = 0, offset = 0;
    if (pc::bios::systemConfiguration(segment, offset) &&
        pc::peek8(segment, uint16_t(offset + 2)) == kAtClassModel) {
        // The index must be written before the data port is read. The byte holds drive A's type in
        // its high half and drive B's in its low half, with 0 for none, so 0x40 lists A alone.
        pc::outb(pc::port::kCmosIndex, pc::cmos::kFloppyTypes);
        uint8_t types = pc::inb(pc::port::kCmosData);
        if (fitted && (types >> 4) != 0)
            letters[count++] = 'A';
        if (fitted && twoOrMore && (types & 0x0F) != 0)
            letters[count++] = 'B';
        // On this model the CMOS answer is final; the equipment word alone decides only on other
        // machines.
        return;
    }
    if (fitted)
        letters[count++] = 'A';
    if (fitted && twoOrMore)
        letters[count++] = 'B';
}

// The other drives from DOS's current directory structure.
void dosDrives(char letters[27], int& count) {
    uint16_t listSegment = 0, listOffset = 0;
    pc::dos::getListOfLists(listSegment, listOffset);
    // The list holds a far pointer, offset in the low word and segment in the high word, which is
    // turned into a linear address to walk the table in memory.
    uint32_t cds = pc::peek32(listSegment, uint16_t(listOffset + kCdsPointer));
    uint32_t first = pc::linear(uint16_t(cds >> 16), uint16_t(cds & 0xFFFF));
    const uint8_t* memory = pc::machine().memory;
    if (first + 3 > pc::kConventionalBytes || !isPathStart(memory + first))
        return;
    // The entry size: the distance to the next path that starts like a drive's root.
    uint32_t entrySize = 0;
    // The entry size is measured and not assumed. The search covers at most 0x200 bytes and stops
    // before the end of conventional memory.
    for (uint32_t at = first + 1; at + 3 <= pc::kConventionalBytes && at < first + 0x200; ++at)
        if (isPathStart(memory + at)) {
            entrySize = at - first;
            break;
        }
    // The high flags byte lies at 0x44, so an entry must be at least 0x45 bytes long to contain
    // it. This also rejects the 0 left when no second path was found.
    if (entrySize <= kCdsFlags + 1)
        return;
    for (int drive = 0; drive < kDriveLetters; ++drive) {
        uint32_t entry = first + uint32_t(drive) * entrySize;
        if (entry + entrySize > pc::kConventionalBytes || !isPathStart(memory + entry))
            break;
        // A and B come from floppyDrives(); listing them here as well would show them twice. It
        // also keeps `letters` within its 27 places: 2 + 24 + the terminator.
        if (drive < 2)
            continue;
        uint8_t flagsHigh = memory[entry + kCdsFlags + 1];
        char letter = char('A' + drive);
        // A drive is listed when the high flags byte has no bits but 0x80 and 0x40 and at least
        // one of them, or when its path starts with a letter other than its own.
        bool usable = flagsHigh == 0xC0 || flagsHigh == 0x40 || flagsHigh == 0x80;
        if (usable || memory[entry] != uint8_t(letter))
            letters[count++] = letter;
    }
}

// File pass over the included patterns, then the directory pass.
void gatherRecords() {
    pc::dos::FindData found{};
    void* previous = pc::dos::getDta();
    pc::dos::setDta(&found);
    // Counted across all patterns, because all of them fill the same record buffer.
    uint32_t matches = 0;
    bool stop = false;
    for (int pattern = 0; pattern < kFilterPatterns && !stop; ++pattern) {
        if (block::bytes(pb::filterInclude)[pattern] != 1)
            continue;
        // One byte longer than the stored pattern and zeroed, so a pattern that fills its field
        // still ends in a zero.
        char text[pb::filterPatternSize + 1] = {};
        std::memcpy(text, block::bytes(pb::filterPatterns + pattern * pb::filterPatternSize),
                    pb::filterPatternSize);
        uint16_t error = pc::dos::findFirst(text, pc::dos::Hidden | pc::dos::System);
        while (!stop) {
            // Asked before the DOS error so the flag is cleared either way. A critical error gives
            // up the directory pass too, but what was gathered so far stays in the list.
            if (criticalErrorSeen()) {
                pc::dos::setDta(previous);
                return;
            }
            if (error != pc::dos::Ok)
                break;
            if (++matches > kMaxFiles) {
                showBox(boxes::tooManyFiles);
                stop = true;
                break;
            }
            uint8_t* record = browserList.fileRecords + browserList.fileCount * kRecordSize;
            // A record is 12 bytes of padded name followed by 4 bytes of size.
            padName(found.name, record);
            std::memcpy(record + 12, &found.size, 4);
            ++browserList.fileCount;
            error = pc::dos::findNext();
        }
    }
    uint16_t error = pc::dos::findFirst("*.*", pc::dos::Directory);
    for (;;) {
        if (criticalErrorSeen() || error != pc::dos::Ok)
            break;
        // A DOS search with the directory attribute returns ordinary files as well, so each match
        // is tested. "." and ".." are stored here too and taken out later by placeParentEntry().
        if ((found.attributes & pc::dos::Directory) != 0) {
            if (browserList.directoryCount + 1 > kMaxDirectories) {
                showBox(boxes::tooManyDirectories);
                break;
            }
            uint8_t* record =
                browserList.directoryRecords + browserList.directoryCount * kRecordSize;
            // Directory records are stored in display form at once, which lets buildList() copy
            // them unchanged, while file records still have to be formatted there.
            formatDirectoryName(found.name, reinterpret_cast<char*>(record));
            ++browserList.directoryCount;
        }
        error = pc::dos::findNext();
    }
    pc::dos::setDta(previous);
}

// `field` is exactly 12 bytes and needs no terminator. Drives and directories pass a size of 0.
void setEntry(uint16_t index, const char* field, uint32_t size) {
    BrowserEntry& entry = browserEntry(index);
    entry.lead = ' ';
    std::memcpy(entry.displayName, field, 12);
    entry.gap = ' ';
    entry.terminator = 0;
    std::memcpy(entry.fileSize, &size, 4);
}

void buildList() {
    // Entry 0 is never a real entry; it is only blanked.
    std::memset(&browserEntry(0), ' ', 14);
    char letters[27];
    enumerateDrives(letters);
    uint16_t index = 0;
    for (int i = 0; letters[i] != 0; ++i) {
        char field[12];
        std::memset(field, ' ', 12);
        field[0] = letters[i];
        field[1] = ':';
        setEntry(++index, field, 0);
    }
    browserList.driveCount = index;
    for (uint16_t i = 0; i < browserList.directoryCount; ++i)
        setEntry(++index, reinterpret_cast<const char*>(browserList.directoryRecords + i * 16), 0);
    browserList.lastDirIndex = index;
    for (uint16_t i = 0; i < browserList.fileCount; ++i) {
        const uint8_t* record = browserList.fileRecords + i * kRecordSize;
        char name[13] = {};
        std::memcpy(name, record, 12);
        // The padding is cut off again because formatFileName() looks for the end of the string to
        // measure the extension.
        for (int k = 11; k >= 0 && name[k] == ' '; --k)
            name[k] = 0;
        char field[12];
        formatFileName(name, field);
        uint32_t size = 0;
        std::memcpy(&size, record + 12, 4);
        setEntry(++index, field, size);
    }
    browserList.entryCount = index;
}

// Removes the entries whose display field begins with "."; in a sub-directory a single
// ".." goes in directly after the drives, through the file-record buffer.
void placeParentEntry() {
    char directory[64] = {};
    if (pc::dos::getCurrentDirectory(0, directory) != pc::dos::Ok || criticalErrorSeen()) {
        showErrorBox(kInvalidDriveMessage);
        return;
    }
    // DOS returns the path without its leading backslash, so an empty string means the root.
    bool root = directory[0] == 0;
    // The file records are overwritten from here on, which is possible only because buildList()
    // has already copied them into entries.
    auto* scratch = reinterpret_cast<BrowserEntry*>(browserList.fileRecords);
    uint16_t kept = 0, removed = 0;
    for (uint16_t index = 1; index <= browserList.entryCount; ++index) {
        const BrowserEntry& entry = browserEntry(index);
        if (entry.displayName[0] == '.') {
            ++removed;
            continue;
        }
        scratch[kept++] = entry;
        // True right after the last drive has been copied, which puts ".." at the next place. With
        // no drives the index never matches, and the block after the loop handles that.
        if (!root && index == browserList.driveCount) {
            char field[12];
            std::memset(field, ' ', 12);
            field[0] = field[1] = '.';
            BrowserEntry parent{' ', {}, ' ', 0, {}};
            std::memcpy(parent.displayName, field, 12);
            scratch[kept++] = parent;
        }
    }
    if (!root && browserList.driveCount == 0) {
        // No drives: ".." leads the list.
        std::memmove(scratch + 1, scratch, kept * sizeof(BrowserEntry));
        BrowserEntry parent{
            ' ', {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, ' ', 0, {}};
        scratch[0] = parent;
        ++kept;
    }
    std::memcpy(&browserEntry(1), scratch, kept * sizeof(BrowserEntry));
    // When the list got shorter, the old entries past its new end are cleared.
    if (kept < browserList.entryCount)
        std::memset(&browserEntry(kept + 1), 0,
                    (browserList.entryCount - kept) * sizeof(BrowserEntry));
    // Example: in a sub-directory "." and ".." are removed and one ".." is added, so the change is
    // 1 - 2 = -1 and 10 entries become 9. The directory bound moves by the same amount.
    int change = root ? -int(removed) : 1 - int(removed);
    browserList.entryCount = uint16_t(browserList.entryCount + change);
    browserList.lastDirIndex = uint16_t(browserList.lastDirIndex + change);
    std::memset(browserList.fileRecords, 0, kFileBufferBytes);
}

// Moves the hole at `hole` down along the larger child to a leaf, then moves `saved` up
// from there while it is not smaller than the parent, and puts it in the hole.
void siftBottomUp(uint8_t* records, uint32_t hole, uint32_t count, const uint8_t* saved) {
    // Heap positions count from 1, so the children of i are 2i and 2i + 1.
    auto at = [records](uint32_t i) { return records + (i - 1) * kEntrySize; };
    uint32_t top = hole;
    while (2 * hole <= count) {
        uint32_t child = 2 * hole;
        // The right child is compared only when it exists.
        if (child < count && std::memcmp(at(child + 1), at(child), kEntrySize) > 0)
            ++child;
        std::memcpy(at(hole), at(child), kEntrySize);
        hole = child;
    }
    // Example with children 5 and 7 under the hole: 7 moves up and the hole goes to position 3. A
    // saved 6 stays there; a saved 9 pushes 7 back down and takes the top. `saved` must lie
    // outside the records, since the hole is overwritten on the way.
    while (hole > top && std::memcmp(saved, at(hole / 2), kEntrySize) >= 0) {
        std::memcpy(at(hole), at(hole / 2), kEntrySize);
        hole /= 2;
    }
    std::memcpy(at(hole), saved, kEntrySize);
}

} // namespace

uint32_t entryFileSize(const BrowserEntry& entry) {
    uint32_t size = 0;
    // Copied bytewise, since the field is a byte array and need not be aligned.
    std::memcpy(&size, entry.fileSize, 4);
    return size;
}

// Heap sort in place, ascending by the raw bytes of the whole entry. The name columns come before
// the size, so the size matters only between equal names. Counts of 0 and 1 run neither loop.
void sortEntries(uint8_t* records, uint16_t count) {
    uint8_t spare[kEntrySize];
    auto at = [records](uint32_t i) { return records + (i - 1) * kEntrySize; };
    // Positions above count / 2 have no children and are heaps already, so building starts at the
    // last parent.
    for (uint32_t i = count / 2; i >= 1; --i) {
        std::memcpy(spare, at(i), kEntrySize);
        siftBottomUp(records, i, count, spare);
    }
    // The largest entry sits at position 1. It goes to the end of the shrinking heap, and the
    // entry it displaces is sifted in again from the top.
    for (uint32_t last = count; last >= 2; --last) {
        std::memcpy(spare, at(last), kEntrySize);
        std::memcpy(at(last), at(1), kEntrySize);
        siftBottomUp(records, 1, last - 1, spare);
    }
}

void formatDirectoryName(const char* dosName, char field[12]) {
    std::memset(field, ' ', 12);
    const char* dot = std::strchr(dosName, '.');
    // "." and ".." would split at their first character, so names starting with a dot are copied
    // as they are, like names without a dot.
    if (dosName[0] == '.' || dot == nullptr) {
        for (int i = 0; i < 12 && dosName[i] != 0; ++i)
            field[i] = dosName[i];
        return;
    }
    for (int i = 0; dosName + i < dot && i < 8; ++i)
        field[i] = dosName[i];
    // The extension is left-aligned from column 9 and the case is kept: "SUB.A" has its "A" in
    // column 9.
    for (int i = 0; i < 3 && dot[1 + i] != 0; ++i)
        field[9 + i] = dot[1 + i];
}

void formatFileName(const char* dosName, char field[12]) {
    std::memset(field, ' ', 12);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const char* dot = std::strchr(dosName, '.');
    if (dot == nullptr) {
        for (int i = 0; i < 12 && dosName[i] != 0; ++i)
            field[i] = lower(dosName[i]);
        return;
    }
    for (int i = 0; dosName + i < dot && i < 8; ++i)
        field[i] = lower(dosName[i]);
    int length = int(std::strlen(dot + 1));
    if (length > 3)
        length = 3;
    // The extension is right-aligned: "PHOTO.TIF" puts "tif" in columns 9 to 11, and "X.C" puts
    // "c" in column 11 only.
    for (int i = 0; i < length; ++i)
        field[12 - length + i] = lower(dot[1 + i]);
}

// The first run up to a blank is the name; whatever follows the gap is the extension, so "photo
// tif" gives "photo.tif". The dot is written only after a blank has been skipped, so the result
// never exceeds 12 characters and the terminator.
void rebuildDosName(const char* displayName, char name[13]) {
    int length = 0, i = 0;
    while (i < 12 && displayName[i] != ' ' && displayName[i] != 0)
        name[length++] = displayName[i++];
    bool dotted = false;
    for (; i < 12 && displayName[i] != 0; ++i) {
        if (displayName[i] == ' ')
            continue;
        if (!dotted) {
            name[length++] = '.';
            dotted = true;
        }
        name[length++] = displayName[i];
    }
    name[length] = 0;
}

void allocateBrowserBuffers() {
    browserList.entries =
        reinterpret_cast<BrowserEntry*>(pc::real(allocateBlock(kListBufferBytes), 0));
    browserList.fileRecords = pc::real(allocateBlock(kFileBufferBytes), 0);
    browserList.directoryRecords = pc::real(allocateBlock(kDirectoryBufferBytes), 0);
    // Comes last because it writes through all three pointers.
    zeroBuffers();
}

void resetBrowserList(bool resetScroll) {
    browserList.entryCount = browserList.driveCount = browserList.lastDirIndex = 0;
    // gatherRecords() appends at these counts, so they must be back at 0 before a directory is
    // scanned again.
    browserList.fileCount = browserList.directoryCount = 0;
    zeroBuffers();
    if (resetScroll)
        block::listTopOffset = 0;
}

void scanDirectory() {
    gatherRecords();
    buildList();
    // With 3 drives, 5 directories and 10 files the bounds are 3, 8 and 18: entries 4 to 8 and 9
    // to 18 are sorted separately and the drives keep their order.
    uint16_t directories = uint16_t(browserList.lastDirIndex - browserList.driveCount);
    uint16_t files = uint16_t(browserList.entryCount - browserList.lastDirIndex);
    sortEntries(reinterpret_cast<uint8_t*>(&browserEntry(browserList.driveCount + 1)), directories);
    sortEntries(reinterpret_cast<uint8_t*>(&browserEntry(browserList.lastDirIndex + 1)), files);
    // Runs after sorting, so that ".." stands directly after the drives whatever the other names
    // are, and after buildList(), because it uses up the file records.
    placeParentEntry();
}

void enumerateDrives(char letters[27]) {
    int count = 0;
    floppyDrives(letters, count);
    dosDrives(letters, count);
    letters[count] = 0;
}

bool probeDrive(char letter) {
    pc::dos::FindData found{};
    void* previous = pc::dos::getDta();
    pc::dos::setDta(&found);
    char pattern[] = {letter, ':', '*', '.', '*', 0};
    uint16_t error = pc::dos::findFirst(pattern, pc::dos::Directory);
    pc::dos::setDta(previous);
    // "No more files" still means that the drive answered, so an empty disk passes. The
    // critical-error flag is asked first so that it is cleared in every case.
    bool failed = criticalErrorSeen() || (error != pc::dos::Ok && error != pc::dos::NoMoreFiles);
    return !failed;
}

bool openDirectoryEntry(uint16_t index) {
    const BrowserEntry& entry = browserEntry(index);
    // A DOS file name cannot contain a colon, so one in the second column marks a drive entry.
    if (entry.displayName[1] == ':') {
        char letter = entry.displayName[0];
        // The drive is tried before the switch, so one that cannot be read leaves the current
        // drive as it was. On success only DOS's state changes here; the list still shows the old
        // place until it is scanned again.
        if (!probeDrive(letter))
            return false;
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(uint8_t(letter - 'A'), lastDrive);
        return true;
    }
    char directory[64] = {};
    if (pc::dos::getCurrentDirectory(0, directory) != pc::dos::Ok || criticalErrorSeen())
        fatalError(fatal::InvalidDriveCode);
    // The longest path is a backslash, 63 characters, a backslash, a 12-character name and the
    // terminator, 78 bytes in all.
    char path[80] = "\\";
    std::strcat(path, directory);
    if (entry.displayName[0] == '.' && entry.displayName[1] == '.') {
        // "\A\B" is cut to "\A". In "\A" the last backslash is also the first, and it is kept so
        // that the result is the root and not an empty path.
        char* last = std::strrchr(path, '\\');
        if (last == path)
            path[1] = 0;
        else
            *last = 0;
    } else {
        // In the root the path is already "\", and a second backslash would spoil it.
        if (directory[0] != 0)
            std::strcat(path, "\\");
        char name[13];
        rebuildDosName(entry.displayName, name);
        // DOS keeps at most 63 characters of current directory: a directory deeper than
        // that cannot be entered. It is refused before the change, so the current
        // directory and the list stay as they were.
        if (std::strlen(path) - 1 + std::strlen(name) > kLongestDirectory) {
            // The leading backslash is not counted: a directory of 55 characters plus its
            // separator makes 56, so a name of 7 just fits with 63 and one of 8 is refused.
            showBox(boxes::pathNotFound);
            return false;
        }
        std::strcat(path, name);
    }
    if (pc::dos::changeDirectory(path) != pc::dos::Ok || criticalErrorSeen())
        fatalError(fatal::PathNotFound);
    return true;
}

void resetBrowserModule() {
    // The buffer pointers are replaced along with the counts, so allocateBrowserBuffers() has to
    // run again before entries are used.
    browserList = BrowserList{};
}

} // namespace kav
