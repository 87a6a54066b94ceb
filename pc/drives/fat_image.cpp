// pc/drives/fat_image.cpp — the layout of a FAT disk image and its sector transfers.
#include "pc/drives/fat_image.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc::fat {
namespace {

// Works out where the parts of a FAT12 or FAT16 image lie and moves whole sectors to and from it.
// readLayout takes the numbers from the boot sector's parameter block or, failing that, from a
// table of standard floppies chosen by the FAT's media byte and the file size. Either way derive
// computes the positions and refuses numbers that do not fit together. readSectors and
// writeSectors check their range against that layout before the byte loops use the descriptor, so
// readLayout has to succeed first. Descriptors belong to the caller, except the one probeImage
// opens and closes itself.
uint16_t word(const uint8_t* bytes, int at) {
    return uint16_t(bytes[at] | (bytes[at + 1] << 8));
}
uint32_t dword(const uint8_t* bytes, int at) {
    return word(bytes, at) | (uint32_t(word(bytes, at + 2)) << 16);
}

bool isPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// The floppy sizes of the disks without a parameter block, by media byte and size.
struct StandardDisk {
    uint8_t media;
    uint32_t totalSectors;
    uint16_t sectorsPerTrack, heads;
    uint8_t sectorsPerCluster;
    uint16_t sectorsPerFat, rootEntries;
};
constexpr StandardDisk kStandardDisks[] = {
    {0xFE, 320, 8, 1, 1, 1, 64},    // 160K
    {0xFC, 360, 9, 1, 1, 2, 64},    // 180K
    {0xFF, 640, 8, 2, 2, 1, 112},   // 320K
    {0xFD, 720, 9, 2, 2, 2, 112},   // 360K
    {0xF9, 1440, 9, 2, 2, 3, 112},  // 720K
    {0xF9, 2400, 15, 2, 1, 7, 224}, // 1.2M
    {0xF0, 2880, 18, 2, 1, 9, 224}, // 1.44M
    {0xF0, 5760, 36, 2, 2, 9, 240}, // 2.88M
};

// The standard disk of a media byte: the one of the file's size, else the only one with
// that byte.
const StandardDisk* standardDisk(uint8_t media, uint64_t imageBytes) {
    const StandardDisk* only = nullptr;
    int matches = 0;
    for (const StandardDisk& disk : kStandardDisks) {
        if (disk.media != media)
            continue;
        if (uint64_t(disk.totalSectors) * kSectorBytes == imageBytes)
            return &disk;
        only = &disk;
        ++matches;
    }
    // A wrong file size is tolerated only when the byte names a single row: 0xFD still gives 360K,
    // but 0xF9 fits both 720K and 1.2M and gives null.
    return matches == 1 ? only : nullptr;
}

bool validMedia(uint8_t media) {
    return media == 0xF0 || media >= 0xF8;
}

// Fills the derived fields; false when the numbers cannot describe a FAT12/16 disk.
bool derive(ImageLayout& layout, std::string& why) {
    // These tests come before the arithmetic because sectorsPerCluster is a divisor below.
    if (!isPowerOfTwo(layout.sectorsPerCluster) || layout.reservedSectors == 0 ||
        layout.fatCount == 0 || layout.fatCount > 4 || layout.rootEntries == 0 ||
        layout.sectorsPerFat == 0 || !validMedia(layout.media)) {
        why = "impossible BIOS parameter block";
        return false;
    }
    // For a 1.44M disk: rootStart is 1 + 2 * 9 = 19, the root takes 224 * 32 / 512 = 14 sectors
    // (rounded up when uneven), and dataStart is 33.
    layout.rootStart = layout.reservedSectors + uint32_t(layout.fatCount) * layout.sectorsPerFat;
    layout.rootSectors = (uint32_t(layout.rootEntries) * 32 + kSectorBytes - 1) / kSectorBytes;
    layout.dataStart = layout.rootStart + layout.rootSectors;
    // The subtraction below is unsigned and would wrap to a huge cluster count without this test.
    if (layout.totalSectors <= layout.dataStart) {
        why = "impossible BIOS parameter block (no data area)";
        return false;
    }
    // Sectors at the end that do not fill a cluster are dropped, so a tiny data area can still
    // give 0 clusters.
    layout.clusterCount = (layout.totalSectors - layout.dataStart) / layout.sectorsPerCluster;
    if (layout.clusterCount == 0) {
        why = "impossible BIOS parameter block (no data area)";
        return false;
    }
    if (layout.clusterCount > 65524) {
        why = "not a FAT12 or FAT16 disk (too many clusters)";
        return false;
    }
    // The cluster count alone decides the FAT's width: 4084 clusters are FAT12, 4085 are FAT16.
    layout.fat16 = layout.clusterCount >= 4085;
    uint64_t fatBytes = uint64_t(layout.sectorsPerFat) * kSectorBytes;
    // A FAT12 entry takes one and a half bytes. On a 1.44M disk 9 sectors hold 3072 entries,
    // enough for 2847 clusters plus the two reserved entries at the start.
    uint64_t entries = layout.fat16 ? fatBytes / 2 : fatBytes * 2 / 3;
    if (entries < uint64_t(layout.clusterCount) + 2) {
        why = "impossible BIOS parameter block (FAT too small)";
        return false;
    }
    // Only the FATs and root directory must be present. A file that ends inside the data area is
    // accepted, and transfers past its end fail later.
    if (layout.imageBytes < uint64_t(layout.dataStart) * kSectorBytes) {
        why = "truncated disk image (shorter than its FAT and root directory)";
        return false;
    }
    return true;
}

// imageBytes must be set before the call, as derive compares against it. The other fields may be
// overwritten even when the answer is false.
bool fromParameterBlock(const uint8_t* boot, ImageLayout& layout) {
    if (word(boot, 0x0B) != kSectorBytes)
        return false;
    layout.sectorsPerCluster = boot[0x0D];
    layout.reservedSectors = word(boot, 0x0E);
    layout.fatCount = boot[0x10];
    layout.rootEntries = word(boot, 0x11);
    // A zero 16-bit count means that the total stands in the 32-bit field at 20h.
    layout.totalSectors = word(boot, 0x13) ? word(boot, 0x13) : dword(boot, 0x20);
    layout.media = boot[0x15];
    layout.sectorsPerFat = word(boot, 0x16);
    layout.sectorsPerTrack = word(boot, 0x18);
    layout.heads = word(boot, 0x1A);
    // Unusable geometry does not refuse the disk. Both values become 0, which makes logicalSector
    // fail while access by sector number still works.
    if (layout.sectorsPerTrack == 0 || layout.sectorsPerTrack > 63 || layout.heads == 0 ||
        layout.heads > 255)
        layout.sectorsPerTrack = layout.heads = 0;
    std::string ignored;
    return derive(layout, ignored);
}

} // namespace

// pread may deliver less than asked, so the loop goes on until `count` bytes are in. End of file
// counts as failure, and the buffer may then be partly filled.
bool readBytes(int descriptor, uint64_t offset, uint32_t count, void* buffer) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = pread(descriptor, static_cast<char*>(buffer) + done, count - done,
                            off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += uint32_t(got);
    }
    return true;
}

// A failure can come after some of the bytes have reached the file; nothing is rolled back.
bool writeBytes(int descriptor, uint64_t offset, uint32_t count, const void* buffer) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t put = pwrite(descriptor, static_cast<const char*>(buffer) + done, count - done,
                             off_t(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += uint32_t(put);
    }
    return true;
}

bool readLayout(int descriptor, ImageLayout& layout, std::string& why) {
    layout = ImageLayout();
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        why = "not a disk image file";
        return false;
    }
    layout.imageBytes = uint64_t(status.st_size);
    uint8_t boot[kSectorBytes];
    // Two sectors are the least that holds the boot sector and the start of the first FAT, which
    // is read below.
    if (layout.imageBytes < 2 * kSectorBytes || !readBytes(descriptor, 0, kSectorBytes, boot)) {
        why = "not a FAT disk image (too short)";
        return false;
    }
    if (fromParameterBlock(boot, layout))
        return true;
    // No usable parameter block: the media byte at the head of the first FAT.
    uint8_t fat[3];
    // The table's values go into a fresh layout, because the failed attempt above may have left
    // its numbers in `layout`.
    ImageLayout old;
    old.imageBytes = layout.imageBytes;
    // The disks of the table have one reserved sector, so their first FAT starts at sector 1 with
    // the media byte and two 0xFF bytes.
    if (readBytes(descriptor, kSectorBytes, 3, fat) && fat[1] == 0xFF && fat[2] == 0xFF) {
        if (const StandardDisk* disk = standardDisk(fat[0], layout.imageBytes)) {
            old.sectorsPerCluster = disk->sectorsPerCluster;
            old.reservedSectors = 1;
            old.fatCount = 2;
            old.rootEntries = disk->rootEntries;
            old.totalSectors = disk->totalSectors;
            old.media = disk->media;
            old.sectorsPerFat = disk->sectorsPerFat;
            old.sectorsPerTrack = disk->sectorsPerTrack;
            old.heads = disk->heads;
            if (derive(old, why)) {
                layout = old;
                return true;
            }
            return false;
        }
    }
    // Report what is wrong with the parameter block, when it looks like one.
    if (boot[0] == 0xEB || boot[0] == 0xE9) {
        if (word(boot, 0x0B) != kSectorBytes) {
            why = "unsupported sector size (only 512-byte sectors)";
            return false;
        }
        fromParameterBlock(boot, layout);
        layout.imageBytes = old.imageBytes;
        // fromParameterBlock drops derive's reason, so derive runs again here to put it in `why`.
        if (!derive(layout, why))
            return false;
    }
    why = "not a FAT disk image (no BIOS parameter block, no known media byte)";
    return false;
}

bool probeImage(const std::string& path, std::string& why) {
    // Opened for reading only, so an image the host user may not write can still be probed.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        why = "cannot open the disk image";
        return false;
    }
    ImageLayout layout;
    bool ok = readLayout(descriptor, layout, why);
    ::close(descriptor);
    return ok;
}

bool readSectors(int descriptor, const ImageLayout& layout, uint32_t first, uint32_t count,
                 void* buffer) {
    // The sum is taken in 64 bits; in 32 bits a large `first` could wrap round and pass.
    if (uint64_t(first) + count > layout.totalSectors)
        return false;
    return readBytes(descriptor, uint64_t(first) * kSectorBytes, count * kSectorBytes, buffer);
}

bool writeSectors(int descriptor, const ImageLayout& layout, uint32_t first, uint32_t count,
                  const void* buffer) {
    uint64_t end = (uint64_t(first) + count) * kSectorBytes;
    // The layout may promise more sectors than the file holds, and pwrite past the end would
    // extend it. imageBytes is the size found by readLayout.
    if (uint64_t(first) + count > layout.totalSectors || end > layout.imageBytes)
        return false; // never grows the host file
    return writeBytes(descriptor, uint64_t(first) * kSectorBytes, count * kSectorBytes, buffer);
}

bool logicalSector(const ImageLayout& layout, uint16_t cylinder, uint8_t head, uint8_t sector,
                   uint32_t& logical) {
    if (layout.sectorsPerTrack == 0 || layout.heads == 0 || sector == 0 ||
        sector > layout.sectorsPerTrack || head >= layout.heads)
        return false;
    // Sectors count from 1, cylinders and heads from 0. On a 1.44M disk cylinder 1, head 0, sector
    // 1 is (1 * 2 + 0) * 18 + 0 = 36. The cylinder has no check of its own: cylinder 80 gives at
    // least 2880, which the comparison below refuses.
    logical = (uint32_t(cylinder) * layout.heads + head) * layout.sectorsPerTrack + sector - 1;
    return logical < layout.totalSectors;
}

} // namespace pc::fat
