// pc/drives/fat_image_drive.cpp — a DOS drive over a FAT12 or FAT16 disk image file.
//
// Every operation opens the image, reads what it needs (the layout, the FAT sectors it
// touches, the directories on its path) and closes it again, so nothing goes stale and a
// disk change needs no clean-up. Names are the 8.3 names stored on the disk; long-name
// entries, deleted entries and the volume label are passed over and left as they are. An
// open file is its directory entry on the disk it was opened on. The file system itself,
// with its ordered writes, is pc/fat_volume.
//
// A file that is created holds a write lock of the host on the image while it is open (a
// byte of a lock area far past the image's end, one byte per directory entry), so that
// another program on the same image does not remove it while it is written
// (pc/drives/write_locks.h).
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "pc/dos_codes.h"
#include "pc/drives/drive.h"
#include "pc/drives/fat_volume.h"
#include "pc/drives/write_locks.h"
#include "pc/machine.h"

namespace pc {
namespace {

using namespace fat;

// ---- Open files ----

// An open file is its directory entry: the directory's first cluster and the index, with
// the name to tell that the entry still holds it, and the disk it was opened on.
struct OpenImageFile {
    bool used = false;
    uint8_t drive = 0;
    uint32_t diskChanges = 0;
    std::string image;
    uint32_t directoryCluster = 0;
    size_t index = 0;
    uint8_t name[11] = {};
    int lock = -1; // the image opened once more, holding the entry's write lock
};
std::vector<OpenImageFile> openFiles;

// The byte of the lock area that stands for a directory entry.
constexpr uint64_t kLockArea = uint64_t(1) << 40;
uint64_t lockByte(uint32_t directoryCluster, size_t index) {
    return kLockArea + (uint64_t(directoryCluster) << 20) + index;
}

// Whether this program has the entry open itself.
bool openHere(const DriveConfig& config, uint32_t directoryCluster, size_t index) {
    for (const OpenImageFile& open : openFiles)
        if (open.used && open.image == config.hostFolder &&
            open.directoryCluster == directoryCluster && open.index == index)
            return true;
    return false;
}

// A lock descriptor that is closed unless an open file takes it.
struct EntryLock {
    int descriptor = -1;
    EntryLock() = default;
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;
    ~EntryLock() {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    int release() {
        const int taken = descriptor;
        descriptor = -1;
        return taken;
    }
};

// The write lock of an entry about to be written, on a descriptor of its own; -1 when the
// host gives none. With `wait` it waits for a program that holds it for a moment.
int lockEntry(const DriveConfig& config, uint32_t directoryCluster, size_t index, bool wait,
              bool& heldElsewhere) {
    heldElsewhere = false;
    int descriptor = ::open(config.hostFolder, O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    const uint64_t at = lockByte(directoryCluster, index);
    locks::TryResult result = locks::tryWriteLock(descriptor, at, 1);
    if (result == locks::TryResult::HeldElsewhere && wait)
        result = locks::holdWriteLock(descriptor, at, 1) ? locks::TryResult::Taken
                                                         : locks::TryResult::Unavailable;
    if (result != locks::TryResult::Taken) {
        heldElsewhere = result == locks::TryResult::HeldElsewhere;
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

int driveNumber(const DriveConfig& config) {
    return int(&config - machine().dos.drives);
}

// Reopens the image of an open file and reads its entry.
uint16_t reopen(int file, bool write, Volume& volume, Table& table) {
    if (file < 0 || size_t(file) >= openFiles.size() || !openFiles[size_t(file)].used)
        return dos::InvalidHandle;
    const OpenImageFile& open = openFiles[size_t(file)];
    const DriveConfig& config = machine().dos.drives[open.drive];
    if (!config.image || !config.diskPresent || config.diskChanges != open.diskChanges ||
        open.image != config.hostFolder)
        return dos::InvalidDiskChange; // the disk it was opened on has left the drive
    if (uint16_t error =
            write ? openForChange(config, volume) : openVolume(config.hostFolder, false, volume))
        return error;
    if (uint16_t error = loadTable(volume, open.directoryCluster, table))
        return error;
    if (open.index >= table.count() || !isNamed(table.entry(open.index)) ||
        memcmp(table.entry(open.index), open.name, 11) != 0)
        return dos::AccessDenied; // the file is gone
    return dos::Ok;
}

int addOpenFile(const DriveConfig& config, const Table& table, size_t index, int lock = -1) {
    OpenImageFile open;
    open.used = true;
    open.lock = lock;
    open.drive = uint8_t(driveNumber(config));
    open.diskChanges = config.diskChanges;
    open.image = config.hostFolder;
    open.directoryCluster = table.firstCluster;
    open.index = index;
    memcpy(open.name, &table.bytes[index * kEntryBytes], 11);
    for (size_t slot = 0; slot < openFiles.size(); ++slot) {
        if (!openFiles[slot].used) {
            openFiles[slot] = open;
            return int(slot);
        }
    }
    openFiles.push_back(open);
    return int(openFiles.size() - 1);
}
// ---- The drive's operations ----

uint16_t listImage(const DriveConfig& config, const std::string& directory, DriveListing& listing) {
    auto entries = std::make_shared<std::vector<DriveEntry>>();
    listing = entries;
    Volume volume;
    if (uint16_t error = openVolume(config.hostFolder, false, volume))
        return error;
    Table table;
    if (uint16_t error = loadDirectory(volume, splitPath(directory), table))
        return error;
    for (size_t i = 0; i < table.count(); ++i) {
        const uint8_t* entry = table.entry(i);
        if (entry[0] == 0)
            break;
        if (!isNamed(entry))
            continue;
        DriveEntry found;
        describe(entry, found);
        entries->push_back(found);
    }
    return dos::Ok;
}

uint16_t statImage(const DriveConfig& config, const std::string& path, DriveEntry& entry) {
    Volume volume;
    if (uint16_t error = openVolume(config.hostFolder, false, volume))
        return error;
    if (splitPath(path).empty()) {
        entry = DriveEntry();
        entry.directory = true;
        entry.attributes = dos::Directory;
        return dos::Ok;
    }
    Table table;
    long index = -1;
    if (uint16_t error = locate(volume, path, table, index))
        return error;
    if (index < 0)
        return dos::FileNotFound;
    describe(table.entry(size_t(index)), entry);
    return dos::Ok;
}

uint16_t openImageFile(const DriveConfig& config, const std::string& path, bool, int& file) {
    Volume volume;
    Table table;
    long index = -1;
    if (uint16_t error = openAt(config, path, false, volume, table, index))
        return error;
    if (index < 0)
        return dos::FileNotFound;
    if (table.entry(size_t(index))[11] & dos::Directory)
        return dos::AccessDenied;
    file = addOpenFile(config, table, size_t(index));
    return dos::Ok;
}

uint16_t createImageFile(const DriveConfig& config, const std::string& path, bool exclusive,
                         int& file) {
    uint8_t field[11];
    if (!packName(leafOf(path), field))
        return dos::PathNotFound;
    Volume volume;
    Table table;
    long found = -1;
    if (uint16_t error = openAt(config, path, true, volume, table, found))
        return error;
    size_t index = 0;
    EntryLock lock;
    bool heldElsewhere = false;
    if (found >= 0) {
        uint8_t* entry = table.entry(size_t(found));
        if (exclusive)
            return dos::FileExists;
        if (entry[11] & (dos::Directory | dos::ReadOnly))
            return dos::AccessDenied;
        index = size_t(found);
        if (!openHere(config, table.firstCluster, index)) {
            lock.descriptor = lockEntry(config, table.firstCluster, index, false, heldElsewhere);
            if (heldElsewhere)
                return dos::SharingViolation; // another program writes it
        }
        if (uint16_t error = shrink(volume, table, index, 0))
            return error;
        entry[11] = dos::Archive;
        stampEntry(entry);
        if (uint16_t error = writeTableEntry(volume, table, index))
            return error;
    } else {
        if (uint16_t error = freeSlot(volume, table, index))
            return error;
        // The entry appears with its lock held: a remover never finds it unlocked.
        lock.descriptor = lockEntry(config, table.firstCluster, index, true, heldElsewhere);
        uint8_t* entry = table.entry(index);
        memset(entry, 0, kEntryBytes);
        memcpy(entry, field, 11);
        entry[11] = dos::Archive;
        stampEntry(entry);
        if (uint16_t error = writeTableEntry(volume, table, index))
            return error;
    }
    rememberSound(volume);
    file = addOpenFile(config, table, index, lock.release());
    return dos::Ok;
}

uint16_t readImageFile(int file, uint64_t position, void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    Volume volume;
    Table table;
    if (uint16_t error = reopen(file, false, volume, table))
        return error;
    const uint8_t* entry = table.entry(openFiles[size_t(file)].index);
    uint32_t size = entrySize(entry);
    if (position >= size || count == 0)
        return dos::Ok;
    uint32_t wanted = uint32_t(std::min<uint64_t>(count, size - position));
    std::vector<uint32_t> clusters;
    uint16_t chainError = chainOf(volume, entryCluster(entry), clusters);
    // Read cluster by cluster, so that a damaged chain still gives what lies before it.
    uint32_t clusterBytes = volume.layout.clusterBytes();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (done < wanted) {
        uint64_t at = position + done;
        uint32_t piece = std::min(wanted - done, clusterBytes - uint32_t(at % clusterBytes));
        if (!transfer(volume, clusters, at, piece, out + done, nullptr))
            break;
        done += piece;
    }
    if (done < wanted && done == 0)
        return chainError ? chainError : uint16_t(dos::SectorNotFound);
    return dos::Ok;
}

uint16_t writeImageFile(int file, uint64_t position, const void* buffer, uint32_t count,
                        uint32_t& done) {
    done = 0;
    Volume volume;
    Table table;
    if (uint16_t error = reopen(file, true, volume, table))
        return error;
    if (uint16_t error = writeAt(volume, table, openFiles[size_t(file)].index, position,
                                 static_cast<const uint8_t*>(buffer), count, done))
        return error;
    rememberSound(volume);
    return dos::Ok;
}

uint16_t truncateImageFile(int file, uint64_t size) {
    Volume volume;
    Table table;
    if (uint16_t error = reopen(file, true, volume, table))
        return error;
    size_t index = openFiles[size_t(file)].index;
    uint32_t now = entrySize(table.entry(index));
    if (size > 0xFFFFFFFFu)
        return dos::AccessDenied;
    uint32_t put = 0;
    uint16_t error = size < now ? shrink(volume, table, index, uint32_t(size))
                     : size > now
                         ? writeAt(volume, table, index, now, nullptr, uint32_t(size - now), put)
                         : uint16_t(dos::Ok);
    if (error)
        return error;
    rememberSound(volume);
    return size > now && put < size - now ? uint16_t(dos::AccessDenied) : uint16_t(dos::Ok);
}

uint64_t imageFileSize(int file) {
    Volume volume;
    Table table;
    if (reopen(file, false, volume, table) != dos::Ok)
        return 0;
    return entrySize(table.entry(openFiles[size_t(file)].index));
}

void closeImageFile(int file) {
    if (file < 0 || size_t(file) >= openFiles.size())
        return;
    if (openFiles[size_t(file)].lock >= 0)
        ::close(openFiles[size_t(file)].lock);
    openFiles[size_t(file)] = OpenImageFile();
}

uint16_t removeImageEntry(const DriveConfig& config, const std::string& path, bool directory) {
    Volume volume;
    Table table;
    long index = -1;
    if (uint16_t error = openAt(config, path, true, volume, table, index))
        return error;
    if (index < 0)
        return directory ? dos::PathNotFound : dos::FileNotFound;
    const uint8_t* entry = table.entry(size_t(index));
    if (((entry[11] & dos::Directory) != 0) != directory)
        return directory ? dos::PathNotFound : dos::AccessDenied;
    // A file another program is writing stays: its write lock is held elsewhere. The lock
    // taken here lasts while the entry goes (until the image is closed).
    if (!directory && !openHere(config, table.firstCluster, size_t(index)) &&
        locks::tryWriteLock(volume.descriptor, lockByte(table.firstCluster, size_t(index)), 1) ==
            locks::TryResult::HeldElsewhere)
        return dos::SharingViolation;
    std::vector<uint32_t> clusters;
    if (uint16_t error = chainOf(volume, entryCluster(entry), clusters))
        return error;
    if (directory) {
        Table inside;
        if (uint16_t error = loadTable(volume, entryCluster(entry), inside))
            return error;
        for (size_t i = 0; i < inside.count() && inside.entry(i)[0] != 0; ++i) {
            const uint8_t* item = inside.entry(i);
            if (item[0] != kDeleted && item[0] != '.')
                return dos::AccessDenied; // not empty
        }
    }
    if (uint16_t error = deleteEntry(volume, table, size_t(index)))
        return error;
    freeChain(volume, clusters, 0);
    if (uint16_t error = flushFat(volume))
        return error;
    rememberSound(volume);
    return dos::Ok;
}

uint16_t removeImageFile(const DriveConfig& config, const std::string& path) {
    return removeImageEntry(config, path, false);
}

uint16_t removeImageDirectory(const DriveConfig& config, const std::string& path) {
    return removeImageEntry(config, path, true);
}

uint16_t setImageAttributes(const DriveConfig& config, const std::string& path,
                            uint8_t attributes) {
    Volume volume;
    Table table;
    long index = -1;
    if (uint16_t error = openAt(config, path, true, volume, table, index))
        return error;
    if (index < 0)
        return dos::FileNotFound;
    uint8_t* entry = table.entry(size_t(index));
    constexpr uint8_t kSettable = dos::ReadOnly | dos::Hidden | dos::System | dos::Archive;
    entry[11] = uint8_t((entry[11] & ~kSettable) | (attributes & kSettable));
    if (uint16_t error = writeTableEntry(volume, table, size_t(index)))
        return error;
    rememberSound(volume);
    return dos::Ok;
}

uint16_t makeImageDirectory(const DriveConfig& config, const std::string& path) {
    uint8_t field[11];
    if (!packName(leafOf(path), field))
        return dos::PathNotFound;
    Volume volume;
    Table table;
    long found = -1;
    if (uint16_t error = openAt(config, path, true, volume, table, found))
        return error;
    if (found >= 0)
        return dos::AccessDenied;
    size_t index = 0;
    if (uint16_t error = freeSlot(volume, table, index))
        return error;
    std::vector<uint32_t> added = freeClusters(volume, 1);
    if (added.empty())
        return dos::AccessDenied;
    // The new directory's cluster: "." and "..", the rest never used.
    std::vector<uint8_t> first(volume.layout.clusterBytes(), 0);
    uint8_t* self = &first[0];
    memset(self, ' ', 11);
    self[0] = '.';
    self[11] = dos::Directory;
    stampEntry(self);
    putWord(self, 26, added[0]);
    uint8_t* parent = &first[kEntryBytes];
    memcpy(parent, self, kEntryBytes);
    parent[1] = '.';
    putWord(parent, 26, table.firstCluster);
    if (!transfer(volume, added, 0, uint32_t(first.size()), nullptr, first.data()))
        return dos::WriteFault;
    linkClusters(volume, 0, added);
    if (uint16_t error = flushFat(volume))
        return error;
    uint8_t* entry = table.entry(index);
    memset(entry, 0, kEntryBytes);
    memcpy(entry, field, 11);
    entry[11] = dos::Directory;
    stampEntry(entry);
    putWord(entry, 26, added[0]);
    if (uint16_t error = writeTableEntry(volume, table, index))
        return error;
    rememberSound(volume);
    return dos::Ok;
}

// A new path for an entry; a file at `to` is replaced by a file. No moment of it has two
// entries on one chain: the old entry goes before the new one is written.
uint16_t renameImageEntry(const DriveConfig& config, const std::string& from,
                          const std::string& to) {
    uint8_t field[11];
    if (!packName(leafOf(to), field))
        return dos::AccessDenied;
    Volume volume;
    Table source, other;
    long index = -1, existing = -1;
    if (uint16_t error = openAt(config, from, true, volume, source, index))
        return error;
    if (index < 0)
        return dos::FileNotFound;
    if (uint16_t error = locate(volume, to, other, existing))
        return error;
    bool sameDirectory = other.firstCluster == source.firstCluster;
    Table& target = sameDirectory ? source : other;
    if (existing == index && sameDirectory)
        return dos::Ok;
    uint8_t moved[kEntryBytes];
    memcpy(moved, source.entry(size_t(index)), kEntryBytes);
    memcpy(moved, field, 11);
    bool directory = (moved[11] & dos::Directory) != 0;
    if (existing < 0 && sameDirectory) { // a new name in the same place
        memcpy(source.entry(size_t(index)), moved, kEntryBytes);
        if (uint16_t error = writeTableEntry(volume, source, size_t(index)))
            return error;
        if (uint16_t error = dropLongName(volume, source, size_t(index)))
            return error; // the long name belonged to the old name
        rememberSound(volume);
        return dos::Ok;
    }
    if (directory)
        return dos::AccessDenied; // a directory keeps its parent and never replaces
    std::vector<uint32_t> replaced;
    size_t slot = 0;
    if (existing >= 0) {
        const uint8_t* old = target.entry(size_t(existing));
        if (old[11] & (dos::Directory | dos::ReadOnly))
            return dos::AccessDenied;
        if (uint16_t error = chainOf(volume, entryCluster(old), replaced))
            return error;
        slot = size_t(existing);
        memcpy(moved, old, 11); // the name at `to` stays, with its long name
    } else if (uint16_t error = freeSlot(volume, target, slot)) {
        return error;
    }
    if (uint16_t error = deleteEntry(volume, source, size_t(index)))
        return error;
    memcpy(target.entry(slot), moved, kEntryBytes);
    if (uint16_t error = writeTableEntry(volume, target, slot))
        return error;
    freeChain(volume, replaced, 0);
    if (uint16_t error = flushFat(volume))
        return error;
    rememberSound(volume);
    return dos::Ok;
}

void imageSpace(const DriveConfig& config, uint64_t& total, uint64_t& free) {
    total = free = 0;
    Volume volume;
    if (openVolume(config.hostFolder, false, volume) != dos::Ok)
        return;
    uint64_t clusterBytes = volume.layout.clusterBytes();
    total = uint64_t(volume.layout.clusterCount) * clusterBytes;
    free = uint64_t(freeClusters(volume, volume.layout.clusterCount).size()) * clusterBytes;
}

const Drive kFatImageDrive = {
    true,
    listImage,
    statImage,
    openImageFile,
    createImageFile,
    readImageFile,
    writeImageFile,
    truncateImageFile,
    imageFileSize,
    closeImageFile,
    removeImageFile,
    setImageAttributes,
    renameImageEntry,
    makeImageDirectory,
    removeImageDirectory,
    imageSpace,
};

} // namespace

const Drive& fatImageDrive() {
    return kFatImageDrive;
}

} // namespace pc
