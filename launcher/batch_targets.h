// launcher/batch_targets.h — what the batch commands (`kav info`, `kav thumbs`, ...) work
// on, and where it lies on the virtual PC.
//
// A command-line target is one of:
//   - a host picture or other file (`photos/sunset.tif`): its folder becomes drive C:
//     while the target is worked on, and the file is named by its DOS name there (an
//     alias for a name that is not 8.3), exactly as `kav view` shows it;
//   - a host folder (`photos/`): its files, the same way;
//   - a disk image, a file whose name ends in .img or .ima (any case): mounted as the
//     first free floppy drive (A:, B:) when it is a floppy's size, else the first free
//     drive from D:, and worked on as the whole disk's root directory;
//   - a DOS path on a drive that --floppy or --drive mounts (`A:`, `A:\PICS`,
//     `D:PHOTO.TIF`): the file or directory there.
// Every write goes through the DOS layer, so a disk image gets the same safe writes
// (temporary file, then the replacement) as a host folder.
//
// Use: parseBatchTargets before the machine is powered on (it may add drives for disk
// images to the options), then, on the machine, enterBatchTarget for each target before
// its programs run; it makes the target's directory the current DOS directory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/options.h"

namespace kav::launcher {

enum class TargetKind : uint8_t { HostFile, HostFolder, DosPath };

struct BatchTarget {
    std::string argument; // as the command line gave it
    TargetKind kind = TargetKind::HostFile;
    std::string hostFolder; // host targets: the folder mounted as C: (absolute)
    std::string hostName;   // host file targets: the file's name in it
    // Filled by parseBatchTargets for DOS paths and by enterBatchTarget for every target:
    uint8_t drive = 2;     // 0 = A
    std::string directory; // DOS directory, without drive and leading "\" ("" the root)
    std::string dosName;   // the file's DOS name ("SUNSET~1.TIF"); empty for a folder
};

// The targets of the arguments; disk images are added to options.floppies or
// options.drives. False with a one-line message ("not found: X", "no free drive for X",
// "X: is not a drive of this run").
bool parseBatchTargets(const std::vector<std::string>& arguments, LauncherOptions& options,
                       std::vector<BatchTarget>& targets, std::string& error);

// On the powered-on machine: mounts a host target's folder as C: (when it is not there
// already) with the options' write-protect and quota for C:, makes the target's directory
// current, and finds its DOS name. False with a one-line message when the file or directory
// is not there.
bool enterBatchTarget(const LauncherOptions& options, BatchTarget& target, std::string& error);

// The DOS name under which the host file `hostFile` appears in the current directory;
// false when it does not appear there.
bool findDosName(const std::string& hostFile, std::string& dosName);

// A DOS name's picture extension in lower case ("tif"), or "" for a file that has none of
// the eight the system knows (jpg jif gif tif eps pcx pcc sec).
std::string pictureExtension(const std::string& dosName);

// The picture files of the current directory (DOS names in the directory's order; hidden
// files left out), for a folder target.
std::vector<std::string> picturesInCurrentDirectory();

// "A:\PICS\PHOTO.TIF" or "C:\PHOTO.TIF" for a target that was entered: what messages name
// it by when the argument does not (a file found in a folder target).
std::string dosPathOf(const BatchTarget& target, const std::string& dosName);

// The name by which the user knows a file of an entered target: the argument for a host
// file, the host path for a file found in a host folder, else the DOS path.
std::string displayNameOf(const BatchTarget& target, const std::string& dosName);

} // namespace kav::launcher
