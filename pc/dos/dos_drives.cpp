// pc/dos/dos_drives.cpp — the drive table and the DOS structures that describe it.
//
// The list of lists, the current directory structure (CDS), the drive parameter blocks
// and the device headers are real bytes in conventional memory at map::kDosData, laid
// out as DOS 4 and later lay them out, so a program can walk them. The CDS is the one
// record of each drive's current directory. Free space and the drive parameter block are
// computed from the drive's storage at every call.
#include "pc/dos/dos_drives.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/dos/dos.h"
#include "pc/dos/dos_names.h"
#include "pc/dos/drive_mounts.h"
#include "pc/dos/interrupts.h"
#include "pc/drives/fat_image.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace pc::dos {
namespace {

constexpr uint16_t kSegment = map::kDosData;
constexpr uint16_t kListOfLists = 0x0010; // the first MCB's segment is the word before it
constexpr uint16_t kCds = 0x0100;
constexpr uint16_t kCdsEntry = 88;
constexpr uint16_t kDpbs = 0x0A00;
constexpr uint16_t kDpbSize = 33;
constexpr uint16_t kFileTable = 0x0E00;
constexpr uint16_t kConDevice = 0x0E40;
constexpr uint16_t kClockDevice = 0x0E58;
constexpr uint16_t kDriveCount = 26;

// Current directory structure entry (DOS 4+).
constexpr uint16_t kCdsPath = 0x00; // "C:\DIR", 67 bytes with the NUL
constexpr uint16_t kCdsPathBytes = 67;
constexpr uint16_t kCdsFlags = 0x43;
constexpr uint16_t kCdsDpb = 0x45;
constexpr uint16_t kCdsStartCluster = 0x49;
constexpr uint16_t kCdsRootOffset = 0x4F; // offset of the root's backslash in the path
constexpr uint16_t kCdsPhysical = 0x4000;

// Drive parameter block (DOS 4+).
constexpr uint16_t kDpbMediaDescriptor = 0x17;
constexpr uint16_t kDpbNext = 0x19;

// FAT16 holds at most this many clusters; DOS reports no more.
constexpr uint32_t kMostClusters = 65524;

uint16_t cdsOffset(uint8_t drive) {
    return uint16_t(kCds + drive * kCdsEntry);
}
uint16_t dpbOffset(uint8_t drive) {
    return uint16_t(kDpbs + drive * kDpbSize);
}

void writeDeviceHeader(uint16_t offset, uint32_t next, uint16_t attributes, const char* name) {
    poke32(kSegment, offset, next);
    poke16(kSegment, offset + 4, attributes);
    poke16(kSegment, offset + 6, 0);
    poke16(kSegment, offset + 8, 0);
    char field[8];
    memset(field, ' ', 8);
    memcpy(field, name, strlen(name));
    memcpy(real(kSegment, offset + 10), field, 8);
}

uint32_t farPointer(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 16) | offset;
}

// What the drive parameter block and the free-space call report. A disk image gives its
// own layout; a folder a made-up one whose clusters multiply out to its space.
struct Geometry {
    uint16_t sectorsPerCluster = 1, bytesPerSector = 512;
    uint16_t totalClusters = 0, freeClusters = 0;
    uint16_t reservedSectors = 1, rootEntries = 512, sectorsPerFat = 0x100;
    uint8_t fatCount = 2;
    uint16_t firstRootSector = 0x11, firstDataSector = 0x21;
    uint8_t media = 0xF0;
};

// The layout of the image in the drive, when it holds one that can be read.
bool imageLayout(const DriveConfig& config, fat::ImageLayout& layout) {
    if (!config.image || !config.diskPresent)
        return false;
    int descriptor = ::open(config.hostFolder, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    std::string why;
    bool ok = fat::readLayout(descriptor, layout, why);
    ::close(descriptor);
    return ok;
}

Geometry driveGeometry(uint8_t drive) {
    Geometry geometry;
    const DriveConfig& config = driveConfig(drive);
    geometry.media = config.kind == DriveFloppy ? 0xF0 : 0xF8;
    uint64_t total = 0, free = 0;
    if (config.kind == DriveFloppy && !config.diskPresent) {
        total = 2847 * 512; // an empty 1.44 MB drive
    } else {
        driveStorage(drive).space(config, total, free);
    }
    fat::ImageLayout layout;
    if (imageLayout(config, layout)) {
        geometry.sectorsPerCluster = layout.sectorsPerCluster;
        geometry.reservedSectors = layout.reservedSectors;
        geometry.fatCount = layout.fatCount;
        geometry.rootEntries = layout.rootEntries;
        geometry.sectorsPerFat = layout.sectorsPerFat;
        geometry.firstRootSector = uint16_t(layout.rootStart);
        geometry.firstDataSector = uint16_t(layout.dataStart);
        geometry.media = layout.media;
    }
    while (geometry.sectorsPerCluster < 64 &&
           total / (512u * geometry.sectorsPerCluster) > kMostClusters)
        geometry.sectorsPerCluster *= 2;
    uint64_t clusterBytes = 512u * geometry.sectorsPerCluster;
    uint64_t totalClusters = total / clusterBytes, freeClusters = free / clusterBytes;
    geometry.totalClusters =
        uint16_t(totalClusters > kMostClusters ? kMostClusters : totalClusters);
    geometry.freeClusters = uint16_t(freeClusters > kMostClusters ? kMostClusters : freeClusters);
    if (geometry.freeClusters > geometry.totalClusters)
        geometry.freeClusters = geometry.totalClusters;
    return geometry;
}

void writeDpb(uint8_t drive, const Geometry& geometry) {
    uint16_t at = dpbOffset(drive);
    uint8_t shift = 0;
    while ((1u << shift) < geometry.sectorsPerCluster)
        ++shift;
    poke8(kSegment, at + 0x00, drive);
    poke8(kSegment, at + 0x01, drive);
    poke16(kSegment, at + 0x02, geometry.bytesPerSector);
    poke8(kSegment, at + 0x04, uint8_t(geometry.sectorsPerCluster - 1));
    poke8(kSegment, at + 0x05, shift);
    poke16(kSegment, at + 0x06, geometry.reservedSectors);
    poke8(kSegment, at + 0x08, geometry.fatCount);
    poke16(kSegment, at + 0x09, geometry.rootEntries);
    poke16(kSegment, at + 0x0B, geometry.firstDataSector);
    poke16(kSegment, at + 0x0D, uint16_t(geometry.totalClusters + 1));
    poke16(kSegment, at + 0x0F, geometry.sectorsPerFat);
    poke16(kSegment, at + 0x11, geometry.firstRootSector);
    poke32(kSegment, at + 0x13, 0); // device driver
    poke8(kSegment, at + kDpbMediaDescriptor, geometry.media);
    poke8(kSegment, at + 0x18, 0); // accessed
    poke16(kSegment, at + 0x1D, 0);
    poke16(kSegment, at + 0x1F, geometry.freeClusters);
}

// Links the drive parameter blocks of the existing drives, in letter order, and the
// count of block devices in the list of lists.
void linkDriveTable() {
    uint32_t next = 0xFFFFFFFF;
    uint8_t blockDevices = 0;
    for (int drive = kDriveCount - 1; drive >= 0; --drive) {
        poke32(kSegment, dpbOffset(uint8_t(drive)) + kDpbNext, next);
        if (driveExists(uint8_t(drive))) {
            next = farPointer(kSegment, dpbOffset(uint8_t(drive)));
            if (!blockDevices)
                blockDevices = uint8_t(drive + 1);
        }
    }
    poke32(kSegment, kListOfLists + 0x00, next);
    poke8(kSegment, kListOfLists + 0x20, blockDevices);
}

void writeCdsEntry(uint8_t drive) {
    uint16_t at = cdsOffset(drive);
    memset(real(kSegment, at), 0, kCdsEntry);
    char path[4] = {char('A' + drive), ':', '\\', 0};
    memcpy(real(kSegment, at + kCdsPath), path, 4);
    poke16(kSegment, at + kCdsFlags, driveExists(drive) ? kCdsPhysical : 0);
    poke32(kSegment, at + kCdsDpb, farPointer(kSegment, dpbOffset(drive)));
    poke32(kSegment, at + kCdsStartCluster, 0);
    poke16(kSegment, at + 0x4D, 0xFFFF);
    poke16(kSegment, at + kCdsRootOffset, 2);
}

// The equipment word's floppy bits and the CMOS floppy types follow the floppy drives.
void describeFloppies() {
    DosState& state = machine().dos;
    bool haveA = state.drives[0].kind == DriveFloppy, haveB = state.drives[1].kind == DriveFloppy;
    state.floppyTypes = uint8_t((haveA ? 0x40 : 0) | (haveB ? 0x04 : 0)); // 1.44 MB drives
    // The BIOS counts drives up to the last one fitted: B: alone counts as two.
    int floppies = haveB ? 2 : haveA ? 1 : 0;
    uint16_t equipment = peek16(map::kBiosData, map::kEquipmentWord) & ~uint16_t(0x00C1);
    if (floppies)
        equipment |= uint16_t(0x0001 | ((floppies - 1) << 6));
    poke16(map::kBiosData, map::kEquipmentWord, equipment);
}

void refreshDrive(uint8_t drive) {
    writeCdsEntry(drive);
    if (driveExists(drive))
        writeDpb(drive, driveGeometry(drive));
    linkDriveTable();
}

// A folder, or a file that holds a FAT image, as the drive's disk.
bool setDiskPath(DriveConfig& config, const std::string& path, std::string& error) {
    char resolved[PATH_MAX];
    struct stat status;
    if (!realpath(path.c_str(), resolved) || stat(resolved, &status) != 0 ||
        !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
        error = "not a folder or disk image: " + path;
        return false;
    }
    if (S_ISREG(status.st_mode) && !fat::probeImage(resolved, error)) {
        error = path + ": " + error;
        return false;
    }
    if (strlen(resolved) >= sizeof(config.hostFolder)) {
        error = "path too long: " + path;
        return false;
    }
    strcpy(config.hostFolder, resolved);
    config.image = S_ISREG(status.st_mode) ? 1 : 0;
    return true;
}

// The drive's disk: a folder, an image file, or none ("").
bool setDisk(DriveConfig& config, const std::string& path, std::string& error) {
    if (!path.empty() && !setDiskPath(config, path, error))
        return false;
    if (path.empty()) {
        config.hostFolder[0] = '\0';
        config.image = 0;
    }
    config.diskPresent = path.empty() ? 0 : 1;
    ++config.diskChanges;
    return true;
}

bool validDrive(uint8_t drive, std::string& error) {
    if (drive < kDriveCount)
        return true;
    error = "no such drive letter";
    return false;
}

struct ErrorRow {
    uint16_t code;
    uint8_t errorClass, action, locus;
};

// Class, suggested action and locus of each error as DOS gives them. Classes: 1 out of
// resource, 3 authorization, 5 hardware failure, 7 application error, 8 not found,
// 10 locked, 11 media, 12 already exists, 13 unknown. Actions: 2 retry after a pause,
// 3 prompt the user, 4 abort after clean-up, 5 abort at once, 7 retry after the user has
// done something. Locus: 1 unknown, 2 block device, 5 memory.
constexpr ErrorRow kErrorRows[] = {
    {InvalidFunction, 7, 4, 1},  {FileNotFound, 8, 3, 2},    {PathNotFound, 8, 3, 2},
    {TooManyOpenFiles, 1, 4, 1}, {AccessDenied, 3, 3, 2},    {InvalidHandle, 7, 4, 1},
    {ArenaTrashed, 7, 5, 5},     {NotEnoughMemory, 1, 4, 5}, {InvalidBlock, 7, 4, 5},
    {InvalidAccess, 7, 4, 1},    {InvalidDrive, 8, 3, 2},    {NoMoreFiles, 8, 3, 2},
    {WriteProtected, 11, 7, 2},  {NotReady, 5, 7, 2},        {SectorNotFound, 11, 4, 2},
    {WriteFault, 5, 4, 2},       {GeneralFailure, 13, 4, 2}, {InvalidDiskChange, 11, 7, 2},
    {CurrentDirectory, 3, 3, 2}, {FileExists, 12, 3, 2},     {SharingViolation, 10, 2, 2},
};

} // namespace

bool driveExists(uint8_t drive) {
    return drive < kDriveCount && machine().dos.drives[drive].kind != DriveAbsent;
}

DriveConfig& driveConfig(uint8_t drive) {
    return machine().dos.drives[drive];
}

const Drive& driveStorage(uint8_t drive) {
    return driveConfig(drive).image ? fatImageDrive() : hostFolderDrive();
}

std::string currentDirectoryOf(uint8_t drive) {
    const char* path = reinterpret_cast<const char*>(real(kSegment, cdsOffset(drive) + kCdsPath));
    size_t length = strnlen(path, kCdsPathBytes);
    return length > 3 ? std::string(path + 3, length - 3) : std::string();
}

void setCurrentDirectoryOf(uint8_t drive, const std::string& directory) {
    char* path = reinterpret_cast<char*>(real(kSegment, cdsOffset(drive) + kCdsPath));
    memset(path, 0, kCdsPathBytes);
    std::string text = std::string(1, char('A' + drive)) + ":\\" + directory;
    memcpy(path, text.data(), text.size() < kCdsPathBytes ? text.size() : kCdsPathBytes - 1);
}

namespace {

// Puts a fault to this process's critical-error handler as DOS does.
CriticalAnswer askHandler(uint8_t drive, uint16_t fault, bool write, DiskArea area) {
    recordError(fault);
    // AH: bits 3-5 allow fail, retry and ignore; bits 1-2 the area; bit 0 a write.
    uint8_t ah = uint8_t(0x38 | (area << 1) | (write ? 1 : 0));
    CriticalAnswer answer = raiseCriticalError(ah, drive, uint16_t(fault - WriteProtected));
    recordError(fault);
    if (answer == CriticalAbort)
        terminate(0); // as DOS ends a program whose handler chose abort
    return answer;
}

} // namespace

uint16_t checkDevice(uint8_t drive, bool write, DiskArea area) {
    for (;;) {
        const DriveConfig& config = driveConfig(drive);
        uint16_t fault = Ok;
        if (config.kind == DriveFloppy && !config.diskPresent)
            fault = NotReady;
        else if (write && config.writeProtected)
            fault = WriteProtected;
        if (fault == Ok)
            return Ok;
        switch (askHandler(drive, fault, write, area)) {
        case CriticalRetry:
            continue;
        case CriticalIgnore:
            return write ? fault : uint16_t(Ok);
        default:
            return fault;
        }
    }
}

bool isDeviceFault(uint16_t error) {
    return error == WriteProtected || error == NotReady || error == SectorNotFound ||
           error == WriteFault || error == GeneralFailure || error == InvalidDiskChange;
}

bool retryAfterFault(uint8_t drive, uint16_t fault, bool write, DiskArea area) {
    return askHandler(drive, fault, write, area) == CriticalRetry;
}

uint16_t recordError(uint16_t code) {
    if (code == Ok)
        return Ok; // success leaves the last error as it was, as on DOS
    ExtendedErrorInfo info = {code, 13, 4, 1};
    for (const ErrorRow& row : kErrorRows) {
        if (row.code == code) {
            info = {code, row.errorClass, row.action, row.locus};
            break;
        }
    }
    machine().dos.lastError = info;
    return code;
}

ExtendedErrorInfo getExtendedError() {
    return machine().dos.lastError;
}

uint8_t getCurrentDrive() {
    return machine().dos.currentDrive;
}

void setCurrentDrive(uint8_t drive, uint8_t& lastDrive) {
    if (driveExists(drive))
        machine().dos.currentDrive = drive;
    lastDrive = machine().dos.lastDrive;
}

uint16_t getCurrentDirectory(uint8_t drive, char* buffer) {
    uint8_t number = drive == 0 ? getCurrentDrive() : uint8_t(drive - 1);
    if (!driveExists(number))
        return recordError(InvalidDrive);
    std::string directory = currentDirectoryOf(number);
    memcpy(buffer, directory.c_str(), directory.size() + 1);
    return Ok;
}

uint16_t changeDirectory(const char* path) {
    DosPath parsed;
    if (uint16_t error = parsePath(path, false, parsed))
        return recordError(error == AccessDenied ? uint16_t(PathNotFound) : error);
    if (uint16_t error = checkDevice(parsed.drive, false, AreaDirectory))
        return recordError(error);
    if (!parsed.name.empty())
        parsed.directories.push_back(parsed.name);
    std::string hostDirectory;
    if (uint16_t error = resolveDirectory(parsed.drive, parsed.directories, hostDirectory))
        return recordError(error);
    std::string joined = joinDirectories(parsed.directories);
    if (joined.size() > 63) // the CDS path holds "X:\" and 63 more characters
        return recordError(PathNotFound);
    setCurrentDirectoryOf(parsed.drive, joined);
    return Ok;
}

uint16_t getFreeSpace(uint8_t drive, uint16_t& sectorsPerCluster, uint16_t& freeClusters,
                      uint16_t& bytesPerSector, uint16_t& totalClusters) {
    uint8_t number = drive == 0 ? getCurrentDrive() : uint8_t(drive - 1);
    if (!driveExists(number))
        return recordError(InvalidDrive);
    if (uint16_t error = checkDevice(number, false, AreaFat))
        return recordError(error);
    Geometry geometry = driveGeometry(number);
    if (driveConfig(number).kind == DriveFloppy && !driveConfig(number).diskPresent)
        geometry.totalClusters = 0; // an ignored fault: nothing to report
    sectorsPerCluster = geometry.sectorsPerCluster;
    freeClusters = geometry.freeClusters;
    bytesPerSector = geometry.bytesPerSector;
    totalClusters = geometry.totalClusters;
    return Ok;
}

uint16_t getDriveParameterBlock(uint8_t drive, uint16_t& segment, uint16_t& offset) {
    uint8_t number = drive == 0 ? getCurrentDrive() : uint8_t(drive - 1);
    if (!driveExists(number))
        return recordError(InvalidDrive);
    if (uint16_t error = checkDevice(number, false, AreaSystem))
        return recordError(error);
    writeDpb(number, driveGeometry(number));
    segment = kSegment;
    offset = dpbOffset(number);
    return Ok;
}

void getListOfLists(uint16_t& segment, uint16_t& offset) {
    uint16_t firstMcb = machine().dos.firstMcbSegment;
    poke16(kSegment, kListOfLists - 2, firstMcb ? firstMcb : map::kFirstMcb);
    segment = machine().dos.listOfListsSegment;
    offset = machine().dos.listOfListsOffset;
}

bool mountFolder(uint8_t drive, const std::string& folder, std::string& error) {
    if (!validDrive(drive, error))
        return false;
    if (folder.empty()) {
        error = "no folder or disk image given";
        return false;
    }
    DriveConfig& config = driveConfig(drive);
    if (!setDisk(config, folder, error))
        return false;
    config.kind = DriveFixed;
    refreshDrive(drive);
    if (drive < 2)
        describeFloppies();
    return true;
}

bool mountFloppy(uint8_t drive, const std::string& folder, std::string& error) {
    if (drive > 1) {
        error = "floppy drives are A: and B:";
        return false;
    }
    DriveConfig& config = driveConfig(drive);
    if (!setDisk(config, folder, error))
        return false;
    config.kind = DriveFloppy;
    refreshDrive(drive);
    describeFloppies();
    return true;
}

bool changeDisk(uint8_t drive, const std::string& folder, std::string& error) {
    if (!validDrive(drive, error))
        return false;
    DriveConfig& config = driveConfig(drive);
    if (config.kind != DriveFloppy) {
        error = std::string("drive ") + char('A' + drive) + ": is not a floppy drive";
        return false;
    }
    if (!setDisk(config, folder, error)) // the old disk's files fail from here on
        return false;
    setCurrentDirectoryOf(drive, ""); // a new disk starts at its root
    writeDpb(drive, driveGeometry(drive));
    return true;
}

void setWriteProtected(uint8_t drive, bool on) {
    if (drive < kDriveCount)
        driveConfig(drive).writeProtected = on ? 1 : 0;
}

void setQuota(uint8_t drive, uint64_t bytes) {
    if (drive >= kDriveCount)
        return;
    driveConfig(drive).hasQuota = 1;
    driveConfig(drive).quotaBytes = bytes;
}

bool addVirtualFile(uint8_t drive, const std::string& directory, const std::string& name,
                    uint32_t size) {
    std::string dosName;
    if (drive >= kDriveCount || !normalizeComponent(name, false, dosName))
        return false;
    std::string folder = directory;
    while (!folder.empty() && (folder[0] == '\\' || folder[0] == '/'))
        folder.erase(0, 1);
    for (char& c : folder) {
        if (c == '/')
            c = '\\';
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    folder = joinDirectories(splitDirectories(folder));
    VirtualFile* free = nullptr;
    for (VirtualFile& file : machine().dos.virtualFiles) {
        bool same =
            file.used && file.drive == drive && folder == file.directory && dosName == file.name;
        if (same || (!file.used && !free))
            free = &file;
        if (same)
            break;
    }
    if (!free || folder.size() >= sizeof(free->directory))
        return false;
    memset(free, 0, sizeof(*free));
    free->used = 1;
    free->drive = drive;
    memcpy(free->directory, folder.c_str(), folder.size() + 1);
    memcpy(free->name, dosName.c_str(), dosName.size() + 1);
    free->size = size;
    return true;
}

bool hostPath(const char* dosPath, std::string& host) {
    ResolvedPath resolved;
    if (resolvePath(dosPath, resolved) != Ok)
        return false;
    if (!resolved.path.name.empty() && (!resolved.found || resolved.entry.isVirtual))
        return false;
    if (driveConfig(resolved.path.drive).image)
        return false; // inside an image file: no host path
    std::string relative = resolved.hostPath();
    host = driveConfig(resolved.path.drive).hostFolder;
    if (!relative.empty())
        host += "/" + relative;
    return true;
}

} // namespace pc::dos

namespace pc {

void initDos(const MachineOptions&) {
    DosState& state = machine().dos;
    state.majorVersion = 5;
    state.minorVersion = 0;
    state.currentDrive = 2; // C:
    state.lastDrive = dos::kDriveCount;
    state.listOfListsSegment = dos::kSegment;
    state.listOfListsOffset = dos::kListOfLists;
    memset(state.drives, 0, sizeof(state.drives));
    memset(state.virtualFiles, 0, sizeof(state.virtualFiles));

    memset(real(dos::kSegment, 0), 0, 0x1000);
    uint16_t lol = dos::kListOfLists;
    poke32(dos::kSegment, lol + 0x04, dos::farPointer(dos::kSegment, dos::kFileTable));
    poke32(dos::kSegment, lol + 0x08, dos::farPointer(dos::kSegment, dos::kClockDevice));
    poke32(dos::kSegment, lol + 0x0C, dos::farPointer(dos::kSegment, dos::kConDevice));
    poke16(dos::kSegment, lol + 0x10, 512); // largest sector
    poke32(dos::kSegment, lol + 0x12, 0xFFFFFFFF);
    poke32(dos::kSegment, lol + 0x16, dos::farPointer(dos::kSegment, dos::kCds));
    poke32(dos::kSegment, lol + 0x1A, 0xFFFFFFFF);
    poke16(dos::kSegment, lol + 0x1E, 0);
    poke8(dos::kSegment, lol + 0x21, dos::kDriveCount); // LASTDRIVE
    // Device chain: NUL (inside the list of lists), CON, CLOCK$.
    dos::writeDeviceHeader(lol + 0x22, dos::farPointer(dos::kSegment, dos::kConDevice), 0x8004,
                           "NUL");
    dos::writeDeviceHeader(dos::kConDevice, dos::farPointer(dos::kSegment, dos::kClockDevice),
                           0x8013, "CON");
    dos::writeDeviceHeader(dos::kClockDevice, 0xFFFFFFFF, 0x8008, "CLOCK$");
    poke32(dos::kSegment, dos::kFileTable, 0xFFFFFFFF); // an empty system file table
    poke16(dos::kSegment, dos::kFileTable + 4, 0);
    for (uint8_t drive = 0; drive < dos::kDriveCount; ++drive)
        dos::writeCdsEntry(drive);
    dos::linkDriveTable();
    uint16_t firstMcb = state.firstMcbSegment ? state.firstMcbSegment : map::kFirstMcb;
    poke16(dos::kSegment, lol - 2, firstMcb);
}

} // namespace pc
