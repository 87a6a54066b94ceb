// pc/drive.h — the storage behind a DOS drive, as one table of operations.
//
// The DOS calls (dos_files, dos_find, dos_drives) reach a drive's contents only through a
// `Drive`, so another kind of storage (a floppy image) can join without touching them.
// A drive works in host names: paths are relative to the drive's root, host names joined
// by '/', "" for the root. Every operation answers with a DOS error code (0 = success) and
// never reaches outside the drive's root, whatever the folder holds.
#pragma once
#include <cstdint>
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
};

struct Drive {
    // Entries of a directory, without "." and "..", in no particular order: names and kinds
    // only (what a DOS listing needs to name them); `stat` gives the rest of one entry.
    uint16_t (*list)(const DriveConfig& config, const std::string& directory,
                     std::vector<DriveEntry>& entries);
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
    uint16_t (*setReadOnly)(const DriveConfig& config, const std::string& path, bool readOnly);
    // Bytes the drive holds and bytes still free (a quota counts).
    void (*space)(const DriveConfig& config, uint64_t& total, uint64_t& free);
    // Moves a file to another path on the same drive in one step; a file at `to` is
    // replaced.
    uint16_t (*rename)(const DriveConfig& config, const std::string& from, const std::string& to);
};

// A folder of the host file system.
const Drive& hostFolderDrive();

} // namespace pc
