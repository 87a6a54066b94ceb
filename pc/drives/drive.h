// pc/drives/drive.h — the storage behind a DOS drive, as one table of operations.
//
// The DOS calls (dos_files, dos_find, dos_drives) reach a drive's contents only through a
// `Drive`: a host folder or a FAT disk image. A drive works in its own names: paths are
// relative to the drive's root, names joined by '/', "" for the root. Every operation answers with
// a DOS error code (pc/dos_codes.h; 0 = success) and never reaches outside the drive's root,
// whatever the folder holds.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos_state.h"

namespace pc {

// One directory entry as the storage has it.
struct DriveEntry {
    std::string name; // host name
    bool directory = false;
    bool readOnly = false; // the owner may not write it
    uint64_t size = 0;
    int64_t modified = 0; // seconds since the epoch
    // The DOS attribute byte a disk image stores with the entry; a host folder keeps none
    // and leaves it 0.
    uint8_t attributes = 0;
};

// A directory's entries; a listing never changes once made, so a storage that knows a
// directory to be as it was may give the same one again.
using DriveListing = std::shared_ptr<const std::vector<DriveEntry>>;

struct Drive {
    // True when the names are 8.3 names stored on the medium, with their attributes in
    // `DriveEntry::attributes` (a disk image): DOS shows them as they stand, no aliases.
    bool storedNames;
    // Entries of a directory, without "." and "..", in no particular order: names and kinds
    // only (what a DOS listing needs to name them); `stat` gives the rest of one entry.
    uint16_t (*list)(const DriveConfig& config, const std::string& directory,
                     DriveListing& entries);
    uint16_t (*stat)(const DriveConfig& config, const std::string& path, DriveEntry& entry);
    // Opens an existing file; `file` is a token for the calls below.
    uint16_t (*open)(const DriveConfig& config, const std::string& path, bool write, int& file);
    // Creates a file for reading and writing, or empties an existing one. With `exclusive`
    // an existing file is FileExists.
    uint16_t (*create)(const DriveConfig& config, const std::string& path, bool exclusive,
                       int& file);
    uint16_t (*read)(int file, uint64_t position, void* buffer, uint32_t count, uint32_t& done);
    // A full disk moves fewer bytes; that is not an error.
    uint16_t (*write)(int file, uint64_t position, const void* buffer, uint32_t count,
                      uint32_t& done);
    uint16_t (*truncate)(int file, uint64_t size);
    uint64_t (*size)(int file);
    void (*close)(int file);
    uint16_t (*remove)(const DriveConfig& config, const std::string& path);
    // Sets a file's DOS attributes as far as the storage keeps them (a host folder keeps
    // only read-only).
    uint16_t (*setAttributes)(const DriveConfig& config, const std::string& path,
                              uint8_t attributes);
    // Moves a file or a directory to another path on the same drive in one step; a file at
    // `to` is replaced by a file.
    uint16_t (*rename)(const DriveConfig& config, const std::string& from, const std::string& to);
    uint16_t (*makeDirectory)(const DriveConfig& config, const std::string& path);
    // Only an empty directory goes.
    uint16_t (*removeDirectory)(const DriveConfig& config, const std::string& path);
    // Bytes the drive holds and bytes still free (a quota counts).
    void (*space)(const DriveConfig& config, uint64_t& total, uint64_t& free);
};

// A folder of the host file system.
const Drive& hostFolderDrive();
// A FAT12 or FAT16 disk image file.
const Drive& fatImageDrive();

} // namespace pc
