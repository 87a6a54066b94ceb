// pc/dos/dos_directories.cpp — making and removing directories (39h, 3Ah) on the drive's
// storage.
#include "pc/dos/dos.h"
#include "pc/dos/dos_drives.h"
#include "pc/dos/dos_names.h"

namespace pc::dos {
namespace {

// Parses and looks up a directory path for a change, after the device check.
uint16_t locateForChange(const char* path, ResolvedPath& resolved) {
    if (uint16_t error = parsePath(path, false, resolved.path))
        return error == AccessDenied ? uint16_t(PathNotFound) : error;
    if (resolved.path.name.empty())
        return PathNotFound; // the root, or a path that ends in a separator
    if (uint16_t error = checkDevice(resolved.path.drive, true, AreaDirectory))
        return error;
    return lookUp(resolved);
}

} // namespace

uint16_t makeDirectory(const char* path) {
    ResolvedPath resolved;
    if (uint16_t error = locateForChange(path, resolved))
        return recordError(error);
    if (resolved.found)
        return recordError(AccessDenied);
    uint8_t drive = resolved.path.drive;
    return recordError(onStorage(drive, true, AreaDirectory, [&] {
        return driveStorage(drive).makeDirectory(driveConfig(drive), resolved.hostPath());
    }));
}

uint16_t removeDirectory(const char* path) {
    ResolvedPath resolved;
    if (uint16_t error = locateForChange(path, resolved))
        return recordError(error);
    if (!resolved.found || !(resolved.entry.attributes & Directory))
        return recordError(PathNotFound);
    uint8_t drive = resolved.path.drive;
    std::vector<std::string> directories = resolved.path.directories;
    directories.push_back(resolved.path.name);
    std::string current = currentDirectoryOf(drive);
    std::string removed = joinDirectories(directories);
    if (current == removed || current.rfind(removed + "\\", 0) == 0)
        return recordError(CurrentDirectory);
    return recordError(onStorage(drive, true, AreaDirectory, [&] {
        return driveStorage(drive).removeDirectory(driveConfig(drive), resolved.hostPath());
    }));
}

} // namespace pc::dos
