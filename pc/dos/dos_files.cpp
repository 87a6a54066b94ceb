// pc/dos/dos_files.cpp — file handles: create, open, close, read, write, seek, delete,
// rename, replace and attributes, over the drive's storage.
//
// The open-file table belongs to this process, as a PSP's job file table does: handles
// 0 to 4 are the standard devices, 5 to 19 files. Read-only is the owner write bit of the
// host file, enforced here so that it holds whoever runs the program.
#include <cstring>

#include "pc/dos/dos.h"
#include "pc/dos/dos_drives.h"
#include "pc/dos/dos_names.h"

namespace pc::dos {
namespace {

// Serves DOS handle calls from a fixed table of open files and path calls from a fresh lookup each
// time. Path calls go through locate(), which parses, checks the device and looks up, and they
// then test the entry before storage is touched. makeFile() and open() fill a table slot; read(),
// write(), seek() and close() find it again through fileOf(). Storage operations that can meet a
// device fault run inside onStorage(), so their lambdas must bear being run more than once.
constexpr int kHandles = 20;
constexpr int kFirstFileHandle = 5;

// One slot of the handle table. A virtual file has no storage behind it: `storage` stays null and
// `file` stays -1, so `isVirtual` must be tested before either is used.
struct OpenFile {
    // Set last, once the storage has opened the file, so a failed create or open leaves the slot
    // free.
    bool used = false;
    uint8_t drive = 0;
    uint8_t access = 0;             // 0 read, 1 write, 2 both
    const Drive* storage = nullptr; // what the file was opened on, whatever the drive holds now
    int file = -1;
    bool isVirtual = false;
    uint32_t virtualSize = 0;
    // Kept here and handed to the storage with each transfer. It may lie past the end of the file,
    // since seek() sets it without a check.
    uint32_t position = 0;
};

// Indexed directly by handle, so entries 0 to 4 are never marked used.
OpenFile openFiles[kHandles];

// Finds the lowest free file handle, or -1 when all 15 are taken. It reserves nothing: the slot is
// claimed only when the caller sets `used`.
int freeHandle() {
    for (int handle = kFirstFileHandle; handle < kHandles; ++handle)
        if (!openFiles[handle].used)
            return handle;
    return -1;
}

// Gives null for the standard devices as well as for closed or out-of-range handles, so calls that
// accept handles 0 to 4 must deal with them first.
OpenFile* fileOf(uint16_t handle) {
    if (handle < kFirstFileHandle || handle >= kHandles || !openFiles[handle].used)
        return nullptr;
    return &openFiles[handle];
}

// Parses a path, checks its drive's device, then looks the path up.
uint16_t locate(const char* path, bool write, ResolvedPath& resolved) {
    // A missing entry is not an error here: callers get 0 and must test `resolved.found`. Errors
    // come back unrecorded, and each caller passes them to recordError().
    resolved = ResolvedPath();
    if (uint16_t error = parsePath(path, false, resolved.path))
        return error;
    if (uint16_t error = checkDevice(resolved.path.drive, write, AreaDirectory))
        return error;
    return lookUp(resolved);
}

// Shared body of create() and createNew(). With `exclusive` an existing entry is refused with
// FileExists; without it, an existing plain file that is not read-only goes on to the storage's
// create.
uint16_t makeFile(const char* path, uint16_t attributes, bool exclusive, uint16_t& handle) {
    if (attributes & (VolumeLabel | Directory))
        return recordError(AccessDenied);
    int slot = freeHandle();
    if (slot < 0)
        return recordError(TooManyOpenFiles);
    ResolvedPath resolved;
    if (uint16_t error = locate(path, true, resolved))
        return recordError(error);
    if (resolved.path.name.empty())
        return recordError(PathNotFound);
    if (resolved.found) {
        if (exclusive)
            return recordError(FileExists);
        if (resolved.entry.isVirtual || (resolved.entry.attributes & (Directory | ReadOnly)))
            return recordError(AccessDenied);
    }
    uint8_t drive = resolved.path.drive;
    const Drive& storage = driveStorage(drive);
    std::string hostPath = resolved.hostPath();
    OpenFile& file = openFiles[slot];
    if (uint16_t error = onStorage(drive, true, AreaDirectory, [&] {
            return storage.create(driveConfig(drive), hostPath, exclusive, file.file);
        }))
        return recordError(error);
    if (attributes & (ReadOnly | Hidden | System)) // the new handle may still write, as on DOS
        storage.setAttributes(driveConfig(drive), hostPath, uint8_t(attributes | Archive));
    file.used = true;
    file.storage = &storage;
    file.drive = drive;
    file.access = 2;
    file.isVirtual = false;
    file.position = 0;
    handle = uint16_t(slot);
    return Ok;
}

} // namespace

uint16_t create(const char* path, uint16_t attributes, uint16_t& handle) {
    return makeFile(path, attributes, false, handle);
}

uint16_t createNew(const char* path, uint16_t attributes, uint16_t& handle) {
    return makeFile(path, attributes, true, handle);
}

uint16_t open(const char* path, uint8_t mode, uint16_t& handle) {
    // For example, mode 42h gives access 2, read and write, while 43h gives 3 and is refused
    // below.
    uint8_t access = mode & 0x07; // the sharing bits do not matter to a single user
    if (access > 2)
        return recordError(InvalidAccess);
    int slot = freeHandle();
    if (slot < 0)
        return recordError(TooManyOpenFiles);
    ResolvedPath resolved;
    // The device is checked for reading even when write access is asked for; write() makes the
    // write check itself on each call.
    if (uint16_t error = locate(path, false, resolved))
        return recordError(error);
    if (!resolved.found)
        return recordError(FileNotFound);
    const DosEntry& entry = resolved.entry;
    if ((entry.attributes & Directory) || (access != 0 && (entry.attributes & ReadOnly)))
        return recordError(AccessDenied);
    OpenFile& file = openFiles[slot];
    file = OpenFile();
    if (entry.isVirtual) {
        file.isVirtual = true;
        file.virtualSize = entry.size;
    } else {
        uint8_t drive = resolved.path.drive;
        // A pointer is kept, so the storage object must outlive the handle.
        file.storage = &driveStorage(drive);
        if (uint16_t error = onStorage(drive, false, AreaDirectory, [&] {
                return file.storage->open(driveConfig(drive), resolved.hostPath(), access != 0,
                                          file.file);
            }))
            return recordError(error);
    }
    file.used = true;
    file.drive = resolved.path.drive;
    file.access = access;
    handle = uint16_t(slot);
    return Ok;
}

void closeAllFiles() {
    // Free slots are skipped because close() would record InvalidHandle for them.
    for (int handle = kFirstFileHandle; handle < kHandles; ++handle)
        if (openFiles[handle].used)
            close(uint16_t(handle));
}

uint16_t close(uint16_t handle) {
    if (handle < kFirstFileHandle)
        return Ok; // the standard devices stay
    OpenFile* file = fileOf(handle);
    if (!file)
        return recordError(InvalidHandle);
    // The storage must be told before the slot is cleared, as clearing wipes both the pointer and
    // the file number.
    if (!file->isVirtual)
        file->storage->close(file->file);
    *file = OpenFile();
    return Ok;
}

uint16_t read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
    // Cleared first so that every early return reports no bytes.
    done = 0;
    if (handle < kFirstFileHandle)
        return Ok; // no input waits on the standard devices here
    OpenFile* file = fileOf(handle);
    if (!file)
        return recordError(InvalidHandle);
    if (file->access == 1)
        return recordError(AccessDenied);
    if (file->isVirtual) {
        // The comparison keeps the unsigned subtraction from wrapping when the position is past
        // the end. With size 100, position 90 and count 20, 10 zero bytes are given and the
        // position becomes 100; the next read gives 0 bytes with Ok, which is how the end of the
        // file shows.
        uint32_t left = file->position < file->virtualSize ? file->virtualSize - file->position : 0;
        done = uint16_t(left < count ? left : count);
        memset(buffer, 0, done);
        file->position += done;
        return Ok;
    }
    if (uint16_t error = checkDevice(file->drive, false, AreaData))
        return recordError(error);
    const DriveConfig& config = driveConfig(file->drive);
    if (config.kind == DriveFloppy && !config.diskPresent)
        return Ok; // the fault was ignored: nothing comes from an empty drive
    uint32_t got = 0;
    // The position moves only after success, so a retry reads from the same place.
    if (uint16_t error = onStorage(file->drive, false, AreaData, [&] {
            return file->storage->read(file->file, file->position, buffer, count, got);
        }))
        return recordError(error);
    done = uint16_t(got);
    file->position += got;
    return Ok;
}

uint16_t write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    if (handle < kFirstFileHandle) {
        // Handles 0 to 2 all go to the screen text; 3 and 4 drop the data but still report it as
        // written.
        if (handle <= 2)
            writeText(static_cast<const char*>(buffer), count);
        done = count;
        return Ok;
    }
    OpenFile* file = fileOf(handle);
    if (!file)
        return recordError(InvalidHandle);
    if (file->access == 0 || file->isVirtual)
        return recordError(AccessDenied);
    if (uint16_t error = checkDevice(file->drive, true, AreaData))
        return recordError(error);
    const Drive& storage = *file->storage;
    // The file is cut or extended to the current position, which itself does not move, and `done`
    // stays 0.
    if (count == 0) // a write of nothing sets the file's end here
        return recordError(onStorage(file->drive, true, AreaData,
                                     [&] { return storage.truncate(file->file, file->position); }));
    uint32_t allowed = count;
    const DriveConfig& config = driveConfig(file->drive);
    if (config.hasQuota) {
        uint64_t total = 0, free = 0;
        storage.space(config, total, free);
        uint64_t size = storage.size(file->file);
        // With size 1000, 500 bytes free and position 1200, the limit is 1500 and the room 300, so
        // a write of 400 is cut to 300. Overwriting inside the file uses up no free space and is
        // not cut. The sums are 64-bit so that size plus free space cannot overflow.
        uint64_t limit = size + free; // the file may grow by what the drive has left
        uint64_t room = limit > file->position ? limit - file->position : 0;
        if (room < allowed)
            allowed = uint32_t(room);
    }
    uint32_t put = 0;
    // With no room left the storage is not called, and the caller sees a full drive as Ok with
    // fewer bytes done than asked for.
    if (allowed > 0)
        if (uint16_t error = onStorage(file->drive, true, AreaData, [&] {
                return storage.write(file->file, file->position, buffer, allowed, put);
            }))
            return recordError(error);
    done = uint16_t(put);
    file->position += put;
    return Ok;
}

// Moves the position without touching the storage's own state or checking the device. Standard
// devices are refused with InvalidHandle, unlike in read() and write().
uint16_t seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position) {
    OpenFile* file = fileOf(handle);
    if (!file)
        return recordError(InvalidHandle);
    uint32_t base = 0;
    switch (origin) {
    case 0:
        break;
    case 1:
        base = file->position;
        break;
    case 2:
        base = file->isVirtual ? file->virtualSize : uint32_t(file->storage->size(file->file));
        break;
    default:
        return recordError(InvalidFunction);
    }
    // The cast makes a negative offset subtract: from position 100 an offset of -20 gives 80. From
    // position 10 it gives 4294967286 rather than an error.
    file->position = base + uint32_t(offset); // DOS positions wrap at 32 bits
    position = file->position;
    return Ok;
}

// The device is checked for writing before the lookup, so a write-protected disk raises its fault
// even when the file does not exist.
uint16_t remove(const char* path) {
    ResolvedPath resolved;
    if (uint16_t error = locate(path, true, resolved))
        return recordError(error);
    if (!resolved.found)
        return recordError(FileNotFound);
    const DosEntry& entry = resolved.entry;
    if (entry.isVirtual || (entry.attributes & (Directory | ReadOnly)))
        return recordError(AccessDenied);
    uint8_t drive = resolved.path.drive;
    // The drive's storage is asked for inside the lambda, so a retry works on what the drive holds
    // at that moment.
    return recordError(onStorage(drive, true, AreaDirectory, [&] {
        return driveStorage(drive).remove(driveConfig(drive), resolved.hostPath());
    }));
}

// Directories and read-only files may be renamed; only virtual entries are refused. The source is
// checked in full before the target, so its errors come first.
uint16_t rename(const char* from, const char* to) {
    ResolvedPath source, target;
    if (uint16_t error = locate(from, true, source))
        return recordError(error);
    if (source.path.name.empty() || !source.found)
        return recordError(source.path.name.empty() ? PathNotFound : FileNotFound);
    if (source.entry.isVirtual)
        return recordError(AccessDenied);
    if (uint16_t error = locate(to, true, target))
        return recordError(error);
    // The storage renames within one drive and nothing is copied here, so both paths must name the
    // same drive.
    if (target.path.drive != source.path.drive)
        return recordError(NotSameDevice);
    // Any existing target is refused, so a rename never overwrites; replaceFile() is the call that
    // may.
    if (target.path.name.empty() || target.found)
        return recordError(AccessDenied);
    uint8_t drive = source.path.drive;
    return recordError(onStorage(drive, true, AreaDirectory, [&] {
        return driveStorage(drive).rename(driveConfig(drive), source.hostPath(), target.hostPath());
    }));
}

// Like rename(), but the target may exist if it is a plain file that is not read-only, and the
// source may not be a directory. It relies on the storage's rename to take the place of an
// existing target.
uint16_t replaceFile(const char* from, const char* to) {
    ResolvedPath source, target;
    if (uint16_t error = locate(from, true, source))
        return recordError(error);
    if (!source.found)
        return recordError(FileNotFound);
    if (source.entry.isVirtual || (source.entry.attributes & Directory))
        return recordError(AccessDenied);
    if (uint16_t error = locate(to, true, target))
        return recordError(error);
    if (target.path.drive != source.path.drive)
        return recordError(NotSameDevice);
    if (target.path.name.empty() ||
        (target.found &&
         (target.entry.isVirtual || (target.entry.attributes & (Directory | ReadOnly)))))
        return recordError(AccessDenied);
    // Both paths lead to the same host file, so there is nothing to move.
    if (target.found && target.hostPath() == source.hostPath())
        return Ok;
    uint8_t drive = source.path.drive;
    return recordError(onStorage(drive, true, AreaDirectory, [&] {
        return driveStorage(drive).rename(driveConfig(drive), source.hostPath(), target.hostPath());
    }));
}

uint16_t getAttributes(const char* path, uint16_t& attributes) {
    ResolvedPath resolved;
    if (uint16_t error = locate(path, false, resolved))
        return recordError(error);
    // A path without a last name, such as a root, has no entry to report on.
    if (resolved.path.name.empty())
        return recordError(PathNotFound);
    if (!resolved.found)
        return recordError(FileNotFound);
    attributes = resolved.entry.attributes;
    return Ok;
}

uint16_t setAttributes(const char* path, uint16_t attributes) {
    if (attributes & (VolumeLabel | Directory))
        return recordError(AccessDenied);
    ResolvedPath resolved;
    if (uint16_t error = locate(path, true, resolved))
        return recordError(error);
    if (resolved.path.name.empty())
        return recordError(PathNotFound);
    if (!resolved.found)
        return recordError(FileNotFound);
    if (resolved.entry.isVirtual)
        return recordError(AccessDenied);
    // The caller gets success although nothing was changed.
    if (resolved.entry.attributes & Directory)
        return Ok; // a directory keeps what the host gives it
    uint8_t drive = resolved.path.drive;
    return recordError(onStorage(drive, true, AreaDirectory, [&] {
        return driveStorage(drive).setAttributes(driveConfig(drive), resolved.hostPath(),
                                                 uint8_t(attributes));
    }));
}

} // namespace pc::dos
