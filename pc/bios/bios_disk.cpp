// pc/bios/bios_disk.cpp — INT 13h sector read, write and status for the floppy drives.
//
// A floppy that holds a disk image reads and writes the image's sectors, found by track,
// head and sector from the image's geometry. A floppy that holds a host folder has no
// sectors: sector 1 of track 0 reads as a boot sector describing a 1.44 MB disk, every
// other sector as zeros, and writes are taken and dropped. Either way a program learns
// whether a disk is in the drive (status 80h when not) and whether it takes writes
// (status 03h when write-protected).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "pc/bios/bios.h"
#include "pc/dos_state.h"
#include "pc/drives/fat_image.h"
#include "pc/machine.h"

namespace pc::bios {
namespace {

constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusBadCommand = 0x01;
constexpr uint8_t kStatusWriteProtected = 0x03;
constexpr uint8_t kStatusSectorNotFound = 0x04;
constexpr uint8_t kStatusMediaUnknown = 0x0C;
constexpr uint8_t kStatusControllerFailure = 0x20;
constexpr uint8_t kStatusNotReady = 0x80;

constexpr uint8_t kSectorsPerTrack = 18, kHeads = 2;
constexpr uint16_t kCylinders = 80;

// Index of a BIOS drive number in DosState::diskStatus: A, B, first and second hard disk.
int statusSlot(uint8_t drive) {
    if (drive < 2)
        return drive;
    if (drive == 0x80 || drive == 0x81)
        return drive - 0x80 + 2;
    return -1;
}

uint8_t finish(uint8_t drive, uint8_t status) {
    int slot = statusSlot(drive);
    if (slot >= 0)
        machine().dos.diskStatus[slot] = status;
    return status;
}

// Status of a transfer before any data moves.
uint8_t check(uint8_t drive, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
              bool write) {
    if (drive > 1 || machine().dos.drives[drive].kind != DriveFloppy || count == 0)
        return kStatusBadCommand;
    const DriveConfig& config = machine().dos.drives[drive];
    if (!config.diskPresent)
        return kStatusNotReady;
    if (config.image)
        return write && config.writeProtected ? kStatusWriteProtected : kStatusOk;
    if (sector == 0 || sector > kSectorsPerTrack || head >= kHeads || cylinder >= kCylinders)
        return kStatusSectorNotFound;
    if (write && config.writeProtected)
        return kStatusWriteProtected;
    return kStatusOk;
}

void bootSector(uint8_t* sector) {
    memset(sector, 0, 512);
    const uint8_t start[] = {0xEB, 0x3C, 0x90, 'K', 'A', 'V', ' ', ' ', ' ', ' ', ' '};
    memcpy(sector, start, sizeof(start));
    auto word = [&](int at, uint16_t value) {
        sector[at] = uint8_t(value);
        sector[at + 1] = uint8_t(value >> 8);
    };
    word(0x0B, 512);  // bytes per sector
    sector[0x0D] = 1; // sectors per cluster
    word(0x0E, 1);    // reserved sectors
    sector[0x10] = 2; // FATs
    word(0x11, 224);  // root directory entries
    word(0x13, kCylinders * kHeads * kSectorsPerTrack);
    sector[0x15] = 0xF0; // media descriptor
    word(0x16, 9);       // sectors per FAT
    word(0x18, kSectorsPerTrack);
    word(0x1A, kHeads);
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

// A transfer of `count` sectors on a drive that holds an image.
uint8_t imageTransfer(const DriveConfig& config, uint16_t cylinder, uint8_t head, uint8_t sector,
                      uint8_t count, void* read, const void* write) {
    int descriptor = ::open(config.hostFolder, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (descriptor < 0)
        return write && (errno == EACCES || errno == EROFS || errno == EPERM)
                   ? kStatusWriteProtected
                   : kStatusNotReady;
    fat::ImageLayout layout;
    std::string why;
    uint32_t first = 0;
    uint8_t status = kStatusOk;
    if (!fat::readLayout(descriptor, layout, why))
        status = kStatusMediaUnknown;
    else if (!fat::logicalSector(layout, cylinder, head, sector, first))
        status = kStatusSectorNotFound;
    else if (read && !fat::readSectors(descriptor, layout, first, count, read))
        status = kStatusSectorNotFound;
    else if (write && !fat::writeSectors(descriptor, layout, first, count, write))
        status =
            first + count > layout.totalSectors ? kStatusSectorNotFound : kStatusControllerFailure;
    ::close(descriptor);
    return status;
}

} // namespace

uint8_t diskRead(uint8_t drive, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                 void* buffer) {
    uint8_t status = check(drive, cylinder, head, sector, count, false);
    if (status != kStatusOk)
        return finish(drive, status);
    const DriveConfig& config = machine().dos.drives[drive];
    if (config.image)
        return finish(drive, imageTransfer(config, cylinder, head, sector, count, buffer, nullptr));
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (int i = 0; i < count; ++i, out += 512) {
        bool first = cylinder == 0 && head == 0 && sector + i == 1;
        if (first)
            bootSector(out);
        else
            memset(out, 0, 512);
    }
    return finish(drive, kStatusOk);
}

uint8_t diskWrite(uint8_t drive, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                  const void* buffer) {
    uint8_t status = check(drive, cylinder, head, sector, count, true);
    const DriveConfig* config = drive < 2 ? &machine().dos.drives[drive] : nullptr;
    if (status == kStatusOk && config->image)
        status = imageTransfer(*config, cylinder, head, sector, count, nullptr, buffer);
    return finish(drive, status);
}

uint8_t diskStatus(uint8_t drive) {
    int slot = statusSlot(drive);
    return slot >= 0 ? machine().dos.diskStatus[slot] : kStatusBadCommand;
}

} // namespace pc::bios
