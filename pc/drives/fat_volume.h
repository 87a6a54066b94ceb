// pc/drives/fat_volume.h — the FAT file system on a disk image, for the image drive: the FAT
// with its chains, the directories and their entries, the check that a file system is
// sound before it is written, and the ordered writes that keep it consistent.
//
// A `Volume` is the image opened for one operation; nothing outlives it but the memory of
// the last image found sound. Errors are DOS error codes: SectorNotFound for a chain or a
// sector that leads off the disk, GeneralFailure for an image that may not be written
// because it is damaged, WriteFault when the host refuses a write.
#pragma once
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "pc/dos_state.h"
#include "pc/drives/drive.h"
#include "pc/drives/fat_image.h"

namespace pc::fat {

constexpr uint8_t kDeleted = 0xE5;
constexpr int kEntryBytes = 32;

// One open image for the length of one operation.
struct Volume {
    int descriptor = -1;
    ImageLayout layout;
    std::vector<uint8_t> fat;    // the first FAT copy, sectors loaded as they are needed
    std::vector<uint8_t> loaded; // per FAT sector
    std::vector<uint8_t> dirty;  // per FAT sector
    Volume() = default;
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
    ~Volume() {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

// A directory: the root's fixed sectors or a sub-directory's chain, read whole.
struct Table {
    uint32_t firstCluster = 0; // 0: the root
    std::vector<uint32_t> sectors;
    std::vector<uint8_t> bytes;
    size_t count() const { return bytes.size() / kEntryBytes; }
    uint8_t* entry(size_t index) { return &bytes[index * kEntryBytes]; }
};

uint16_t openVolume(const char* image, bool write, Volume& volume);
// Opens the image of a drive for a change: write-protection first, then the check.
uint16_t openForChange(const DriveConfig& config, Volume& volume);
// Opens the image (checked first, for a change) and looks up `path`: its directory in
// `table`, its index there in `index` (-1 when it is absent).
uint16_t openAt(const DriveConfig& config, const std::string& path, bool change, Volume& volume,
                Table& table, long& index);
// After a change of ours: the image as it now is counts as sound.
void rememberSound(Volume& volume);

// Chains. `chainOf` gives the clusters of a chain (0: none) and SectorNotFound when it
// leaves the disk, meets a free or bad cluster or loops, with the sound part before it.
uint16_t chainOf(Volume& volume, uint32_t first, std::vector<uint32_t>& clusters);
std::vector<uint32_t> freeClusters(Volume& volume, uint64_t wanted);
void linkClusters(Volume& volume, uint32_t last, const std::vector<uint32_t>& added);
void freeChain(Volume& volume, const std::vector<uint32_t>& clusters, size_t from);
// Writes the changed FAT sectors to every copy, the first copy first.
uint16_t flushFat(Volume& volume);
// Bytes of a file's data through its chain (write: null `write` writes zeros); false when
// they lie past the image.
bool transfer(Volume& volume, const std::vector<uint32_t>& clusters, uint64_t position,
              uint32_t count, uint8_t* read, const uint8_t* write);

// Directories and entries.
uint16_t loadTable(Volume& volume, uint32_t firstCluster, Table& table);
uint16_t writeTableEntry(Volume& volume, Table& table, size_t index);
uint16_t loadDirectory(Volume& volume, const std::vector<std::string>& parts, Table& table);
uint16_t locate(Volume& volume, const std::string& path, Table& table, long& index);
uint16_t freeSlot(Volume& volume, Table& table, size_t& index);
uint16_t dropLongName(Volume& volume, Table& table, size_t index);
uint16_t deleteEntry(Volume& volume, Table& table, size_t index);
bool isNamed(const uint8_t* entry);
bool packName(const std::string& name, uint8_t field[11]);
void describe(const uint8_t* entry, DriveEntry& out);
uint32_t entrySize(const uint8_t* entry);
uint32_t entryCluster(const uint8_t* entry);
void putWord(uint8_t* bytes, int at, uint32_t value);
void stampEntry(uint8_t* entry);
std::vector<std::string> splitPath(const std::string& path);
std::string leafOf(const std::string& path);

// A file's size: cut (the entry first), or grown by writing `count` bytes at `position`
// with zeros from the old end (a full disk takes what fits: `put`).
uint16_t shrink(Volume& volume, Table& table, size_t index, uint32_t size);
uint16_t writeAt(Volume& volume, Table& table, size_t index, uint64_t position, const uint8_t* data,
                 uint32_t count, uint32_t& put);

} // namespace pc::fat
