// pc/bios_disk.cpp — INT 13h sector read, write and status for the floppy drives.
//
// A floppy here is a host folder, not a sector image: sector 1 of track 0 reads as a boot
// sector describing a 1.44 MB disk, every other sector as zeros, and writes are taken
// and dropped. What a program can learn this way is whether a disk is in the drive
// (status 80h when not) and whether it takes writes (status 03h when write-protected).
#include <cstring>

#include "pc/bios.h"
#include "pc/dos_state.h"
#include "pc/machine.h"

namespace pc::bios {
namespace {

constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusBadCommand = 0x01;
constexpr uint8_t kStatusWriteProtected = 0x03;
constexpr uint8_t kStatusSectorNotFound = 0x04;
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

} // namespace

uint8_t diskRead(uint8_t drive, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                 void* buffer) {
    uint8_t status = check(drive, cylinder, head, sector, count, false);
    if (status != kStatusOk)
        return finish(drive, status);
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
                  const void*) {
    return finish(drive, check(drive, cylinder, head, sector, count, true));
}

uint8_t diskStatus(uint8_t drive) {
    int slot = statusSlot(drive);
    return slot >= 0 ? machine().dos.diskStatus[slot] : kStatusBadCommand;
}

} // namespace pc::bios
