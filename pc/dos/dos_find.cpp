// pc/dos/dos_find.cpp — find first / find next through the disk transfer area.
//
// The search state sits in the DTA's 21 reserved bytes as DOS keeps it there: the drive,
// the 11-character search template, the attribute mask and the next entry's index, then
// the number and tag of one of this process's search slots, which holds the directory
// listed at find first. Each entry found is looked at again on the host before it is
// reported, so a file changed during a search shows as it is now.
#include <cstring>
#include <memory>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/dos_drives.h"
#include "pc/dos/dos_names.h"
#include "pc/machine.h"

namespace pc::dos {
namespace {

// Reserved bytes of the DTA.
constexpr int kDriveByte = 0;
constexpr int kTemplate = 1; // 11 bytes
constexpr int kAttributeMask = 12;
constexpr int kNextIndex = 13;  // word
constexpr int kSlotNumber = 15; // word
constexpr int kSlotTag = 17;    // dword

constexpr int kSearchSlots = 64;

// What a search compares of each listed entry, side by side for all of them: a search
// steps over thousands of entries that do not match, and these take far less memory to
// step over than the entries themselves.
struct SearchKey {
    char fields[11];
    uint8_t attributes;
};
using SearchKeys = std::shared_ptr<const std::vector<SearchKey>>;

struct SearchSlot {
    uint32_t tag = 0;
    uint8_t drive = 0;
    std::string hostDirectory;
    DosListing entries;
    SearchKeys keys; // of `entries`
};

SearchSlot searchSlots[kSearchSlots];
uint32_t lastTag = 0;
// The DTA a program set belongs to its run: a new PSP or a new machine starts again at the
// default, PSP:80h.
void* transferArea = nullptr;
uint16_t transferPsp = 0;
const Machine* transferMachine = nullptr;
uint8_t fallbackArea[128];

// The keys of a listing; the last listing's are kept, as searches one after the other share
// a listing.
SearchKeys keysOf(const DosListing& listing) {
    static DosListing keyed;
    static SearchKeys kept;
    if (listing != keyed) {
        auto keys = std::make_shared<std::vector<SearchKey>>(listing->size());
        for (size_t i = 0; i < listing->size(); ++i) {
            fillFcbFields((*listing)[i].dosName, (*keys)[i].fields);
            (*keys)[i].attributes = (*listing)[i].attributes;
        }
        keyed = listing;
        kept = std::move(keys);
    }
    return kept;
}

FindData* findData() {
    return static_cast<FindData*>(getDta());
}

bool attributesMatch(uint8_t entry, uint8_t mask) {
    // Normal, read-only and archived entries always match; hidden, system and directory
    // entries only when the mask asks for them.
    return (entry & (Hidden | System | Directory) & ~mask) == 0;
}

uint16_t searchOn(FindData* data) {
    uint8_t* state = data->reserved;
    uint16_t slotNumber, storedIndex;
    uint32_t tag;
    memcpy(&slotNumber, state + kSlotNumber, 2);
    memcpy(&storedIndex, state + kNextIndex, 2);
    memcpy(&tag, state + kSlotTag, 4);
    if (slotNumber >= kSearchSlots || searchSlots[slotNumber].tag != tag || tag == 0)
        return NoMoreFiles;
    SearchSlot& slot = searchSlots[slotNumber];
    if (!slot.entries || !slot.keys)
        return NoMoreFiles;
    const std::vector<DosEntry>& entries = *slot.entries;
    const std::vector<SearchKey>& keys = *slot.keys;
    const char* searchTemplate = reinterpret_cast<const char*>(state + kTemplate);
    uint8_t mask = state[kAttributeMask];
    // The index is a word, as in a DOS directory, which never holds more entries.
    size_t end = entries.size() < 0xFFFF ? entries.size() : 0xFFFF;
    uint16_t index = storedIndex;
    while (index < end) {
        const SearchKey& key = keys[index++];
        if (!matchesFields(searchTemplate, key.fields) || !attributesMatch(key.attributes, mask))
            continue;
        const DosEntry& listed = entries[index - 1];
        DosEntry entry = listed;
        bool present =
            slot.hostDirectory.empty()
                ? describeEntry(slot.drive, listed.hostName, entry)
                : describeEntry(slot.drive, slot.hostDirectory + "/" + listed.hostName, entry);
        if (!present)
            continue; // gone since the search began
        data->attributes = entry.attributes;
        uint16_t time, date;
        packDateTime(entry.modified, time, date);
        data->time = time;
        data->date = date;
        data->size = entry.size;
        memset(data->name, 0, sizeof(data->name));
        memcpy(data->name, entry.dosName.c_str(), entry.dosName.size());
        memcpy(state + kNextIndex, &index, 2);
        return Ok;
    }
    memcpy(state + kNextIndex, &index, 2);
    return NoMoreFiles;
}

} // namespace

void setDta(void* dta) {
    transferArea = dta;
    transferPsp = machine().dos.currentPsp;
    transferMachine = &machine();
}

void* getDta() {
    if (transferArea && transferPsp == machine().dos.currentPsp && transferMachine == &machine())
        return transferArea;
    uint16_t psp = machine().dos.currentPsp;
    return psp ? static_cast<void*>(real(psp, 0x80)) : fallbackArea; // DOS starts at PSP:80h
}

uint16_t findFirst(const char* pattern, uint16_t attributes) {
    DosPath path;
    if (uint16_t error = parsePath(pattern, true, path))
        return recordError(error == AccessDenied ? uint16_t(NoMoreFiles) : error);
    if (uint16_t error = checkDevice(path.drive, false, AreaDirectory))
        return recordError(error);
    char searchTemplate[11];
    if (path.name.empty() || !makeSearchTemplate(path.name, searchTemplate))
        return recordError(NoMoreFiles);
    std::string hostDirectory;
    if (uint16_t error = resolveDirectory(path.drive, path.directories, hostDirectory))
        return recordError(error);
    uint8_t mask = uint8_t(attributes);
    if (mask == VolumeLabel) // a volume label search; these drives have no label
        return recordError(NoMoreFiles);

    uint16_t slotNumber = uint16_t(lastTag % kSearchSlots);
    SearchSlot& slot = searchSlots[slotNumber];
    slot.tag = ++lastTag;
    slot.drive = path.drive;
    slot.hostDirectory = hostDirectory;
    slot.keys.reset();
    if (uint16_t error =
            listDirectory(path.drive, path.directories, hostDirectory, true, slot.entries))
        return recordError(error);
    slot.keys = keysOf(slot.entries);

    FindData* data = findData();
    uint8_t* state = data->reserved;
    memset(state, 0, sizeof(data->reserved));
    state[kDriveByte] = uint8_t(path.drive + 1);
    memcpy(state + kTemplate, searchTemplate, 11);
    state[kAttributeMask] = mask;
    memcpy(state + kSlotNumber, &slotNumber, 2);
    memcpy(state + kSlotTag, &slot.tag, 4);
    return recordError(searchOn(data));
}

uint16_t findNext() {
    FindData* data = findData();
    uint8_t drive = uint8_t(data->reserved[kDriveByte] - 1);
    if (driveExists(drive))
        if (uint16_t error = checkDevice(drive, false, AreaDirectory))
            return recordError(error);
    return recordError(searchOn(data));
}

} // namespace pc::dos
