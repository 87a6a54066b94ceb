// pc/drives/fat_image.h — a FAT12 or FAT16 disk image file: its layout and its sectors.
//
// The layout comes from the boot sector's BIOS parameter block or, on the oldest disks
// that have none, from the media byte of the first FAT and the standard geometry of that
// floppy size. Sectors are 512 bytes, numbered from 0 (logical) or by track, head and
// sector (the BIOS's view). Nothing here is cached: every call reads the host file as it
// is now, so the host sees a change at once and a changed image is seen at once.
#pragma once
#include <cstdint>
#include <string>

namespace pc::fat {

constexpr uint32_t kSectorBytes = 512;

struct ImageLayout {
    uint8_t sectorsPerCluster = 0;
    uint16_t reservedSectors = 0;
    uint8_t fatCount = 0;
    uint16_t rootEntries = 0;
    uint32_t totalSectors = 0;
    uint8_t media = 0;
    uint16_t sectorsPerFat = 0;
    uint16_t sectorsPerTrack = 0, heads = 0; // 0 when the disk does not say
    // Derived.
    uint32_t rootStart = 0, rootSectors = 0, dataStart = 0;
    uint32_t clusterCount = 0; // clusters 2 .. clusterCount + 1 hold data
    bool fat16 = false;
    uint64_t imageBytes = 0; // size of the host file; may be short of the layout (damage)

    uint32_t clusterBytes() const { return sectorsPerCluster * kSectorBytes; }
    uint32_t fatStart(int copy) const { return reservedSectors + uint32_t(copy) * sectorsPerFat; }
};

// Reads the layout of the image open as `descriptor`. False, with one line saying why,
// when the file is not a FAT12 or FAT16 image.
bool readLayout(int descriptor, ImageLayout& layout, std::string& why);
// Opens `path` and reads its layout: the check made before a file becomes a drive. The
// reason comes without the path.
bool probeImage(const std::string& path, std::string& why);

// Sector transfers inside the layout's sectors; false when a sector lies past the
// layout or past the end of the file, or the host refuses.
bool readSectors(int descriptor, const ImageLayout& layout, uint32_t first, uint32_t count,
                 void* buffer);
bool writeSectors(int descriptor, const ImageLayout& layout, uint32_t first, uint32_t count,
                  const void* buffer);
// Byte transfers at an offset of the file, whole or nothing.
bool readBytes(int descriptor, uint64_t offset, uint32_t count, void* buffer);
bool writeBytes(int descriptor, uint64_t offset, uint32_t count, const void* buffer);

// Track, head and sector (from 1) to a logical sector; false outside the geometry.
bool logicalSector(const ImageLayout& layout, uint16_t cylinder, uint8_t head, uint8_t sector,
                   uint32_t& logical);

} // namespace pc::fat
