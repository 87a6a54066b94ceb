// launcher/batch_targets.cpp — resolving the batch commands' targets to drives, DOS
// directories and DOS names.
#include "launcher/batch_targets.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/drives/fat_image.h"

namespace kav::launcher {

namespace {

namespace fs = std::filesystem;

// The limit is inclusive: an image of exactly 2949120 bytes still counts as a floppy and tries A:
// first, while one byte more sends it to the letters from D: on.
constexpr uintmax_t kLargestFloppyImage = 2949120; // 2.88M

std::string lower(std::string text) {
    // The cast matters: std::tolower is undefined for a negative argument, which a char above 7Fh
    // becomes where char is signed.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool isDiskImageName(const std::string& path) {
    // Only the part from the last dot is compared, so "DISK.IMG" matches and "disk.img.bak" does
    // not.
    std::string extension = lower(fs::path(path).extension().string());
    return extension == ".img" || extension == ".ima";
}

// "A:", "a:\PICS", "D:PHOTO.TIF": a drive letter, a colon and the rest.
bool isDosPath(const std::string& argument) {
    return argument.size() >= 2 && argument[1] == ':' &&
           std::isalpha(static_cast<unsigned char>(argument[0]));
}

// Works on the text alone, since no machine exists yet: "a:/pics/" becomes drive 0 and directory
// "PICS". A file name also lands in `directory` for now; enterBatchTarget splits it off later.
bool parseDosPath(const std::string& argument, const LauncherOptions& options, BatchTarget& target,
                  std::string& error) {
    uint8_t drive = uint8_t(std::toupper(static_cast<unsigned char>(argument[0])) - 'A');
    // Drive 2 is refused even when configured, because enterBatchTarget mounts the folders of host
    // targets there.
    if (drive == 2 || !driveConfigured(options, drive)) {
        error = upper(argument.substr(0, 2)) +
                " is not a drive of this run (mount a disk image with --floppy or --drive)";
        return false;
    }
    target.kind = TargetKind::DosPath;
    target.drive = drive;
    std::string path = upper(argument.substr(2));
    std::replace(path.begin(), path.end(), '/', '\\');
    // Paths are kept relative to the root, so "D:PHOTO.TIF" and "D:\PHOTO.TIF" mean the same file.
    // dosPathOf and enterBatchTarget put the separators back themselves, so none may remain at
    // either end.
    while (!path.empty() && path.front() == '\\')
        path.erase(0, 1);
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    // Whether the last part is a file or a directory is known only on the machine.
    target.directory = path;
    return true;
}

} // namespace

// Sorts each argument by the first test that fits: DOS path, host folder, disk image, other host
// file. The order of arguments counts, because an image adds its drive to `options` and later
// arguments see that drive as taken. After a false return, what earlier arguments added to
// `targets` and `options` is still there.
bool parseBatchTargets(const std::vector<std::string>& arguments, LauncherOptions& options,
                       std::vector<BatchTarget>& targets, std::string& error) {
    targets.clear();
    for (const std::string& argument : arguments) {
        BatchTarget target;
        target.argument = argument;
        std::error_code failure;
        // A host file or folder that exists under such a name wins over the DOS reading. The
        // error_code overloads used here report failure as false instead of throwing.
        if (isDosPath(argument) && !fs::exists(argument, failure)) {
            if (!parseDosPath(argument, options, target, error))
                return false;
            targets.push_back(target);
            continue;
        }
        if (fs::is_directory(argument, failure)) {
            target.kind = TargetKind::HostFolder;
            target.hostFolder = fs::absolute(argument).lexically_normal().string();
            targets.push_back(target);
            continue;
        }
        if (!fs::is_regular_file(argument, failure)) {
            error = "not found: " + argument;
            return false;
        }
        if (isDiskImageName(argument)) {
            std::string why;
            // The image is probed before a letter is chosen, so a file that is no usable image
            // stops the parsing without taking a drive.
            if (!pc::fat::probeImage(argument, why)) {
                error = argument + ": " + why;
                return false;
            }
            uintmax_t size = fs::file_size(argument, failure);
            uint8_t drive = 0;
            bool floppy = !failure && size <= kLargestFloppyImage;
            bool found = false;
            // A floppy image tries 0, 1, then 3 to 25; a larger one starts at 3. Given two floppy
            // images and no configured drives, the first gets A: and the second B:, and a third
            // would go on to D:, as drive 2 is skipped.
            for (uint8_t candidate = floppy ? 0 : 3; candidate < 26 && !found; ++candidate) {
                if (floppy && candidate == 2)
                    candidate = 3;
                if (!driveConfigured(options, candidate)) {
                    drive = candidate;
                    found = true;
                }
            }
            if (!found) {
                error = "no free drive for " + argument;
                return false;
            }
            // The letter found decides the list, not the image's size: a floppy image that had to
            // move on to D: is entered among the drives.
            if (drive < 2)
                options.floppies.push_back({drive, argument});
            else
                options.drives.push_back({drive, argument});
            target.kind = TargetKind::DosPath;
            target.drive = drive;
            targets.push_back(target);
            continue;
        }
        target.kind = TargetKind::HostFile;
        fs::path absolute = fs::absolute(argument).lexically_normal();
        target.hostFolder = absolute.parent_path().string();
        target.hostName = absolute.filename().string();
        targets.push_back(target);
    }
    return true;
}

// Compares file identity instead of spelling, because the DOS name may be an alias that can't be
// derived from the host name. It searches the current DOS directory only, so the caller must have
// made the file's folder current first.
bool findDosName(const std::string& hostFile, std::string& dosName) {
    std::error_code error;
    fs::path wanted = fs::canonical(hostFile, error);
    if (error)
        return false;
    pc::dos::FindData found{};
    void* previous = pc::dos::getDta();
    // The search functions keep their record in the DTA, which is shared state, so the previous
    // one is saved here and put back on the way out.
    pc::dos::setDta(&found);
    // Hidden and System are in the mask so that a file the user named outright is found even with
    // those attributes.
    uint16_t result = pc::dos::findFirst("*.*", pc::dos::ReadOnly | pc::dos::Hidden |
                                                    pc::dos::System | pc::dos::Archive);
    bool seen = false;
    while (result == pc::dos::Ok) {
        std::string host;
        std::string candidate = found.name;
        if (pc::dos::hostPath(candidate.c_str(), host) && fs::equivalent(host, wanted, error)) {
            dosName = candidate;
            seen = true;
            break;
        }
        result = pc::dos::findNext();
    }
    pc::dos::setDta(previous); // the search record lives on this stack frame only
    return seen;
}

// Host targets always end up in the root of C:, DOS paths in their own directory. The call changes
// the machine's current drive and directory, which the programs run afterwards rely on, so it must
// be repeated when moving on to another target.
bool enterBatchTarget(const LauncherOptions& options, BatchTarget& target, std::string& error) {
    uint8_t lastDrive = 0;
    if (target.kind != TargetKind::DosPath) {
        std::string mounted;
        // Several files of one folder follow each other without a new mount; the folder is mounted
        // only when C: shows a different one.
        if (!pc::dos::hostPath("C:\\", mounted) || !fs::equivalent(mounted, target.hostFolder)) {
            if (!pc::dos::mountFolder(2, target.hostFolder, error))
                return false;
            // A newly mounted folder is given the write-protect state and quota that the options
            // hold for drive 2, so they apply to each host folder in turn.
            pc::dos::setWriteProtected(
                2, std::count(options.writeProtected.begin(), options.writeProtected.end(), 2) > 0);
            for (const Quota& quota : options.quotas)
                if (quota.drive == 2)
                    pc::dos::setQuota(2, quota.bytes);
        }
        target.drive = 2;
        target.directory.clear();
        pc::dos::setCurrentDrive(2, lastDrive);
        if (pc::dos::changeDirectory("C:\\") != pc::dos::Ok) {
            error = "cannot enter the folder of " + target.argument;
            return false;
        }
        // This has to come after the change of directory, since findDosName looks only in the
        // current one.
        if (target.kind == TargetKind::HostFile &&
            !findDosName(target.hostFolder + "/" + target.hostName, target.dosName)) {
            error = target.argument + " has no DOS name in its folder";
            return false;
        }
        return true;
    }

    pc::dos::setCurrentDrive(target.drive, lastDrive);
    std::string root = std::string(1, char('A' + target.drive)) + ":\\";
    std::string path = root + target.directory;
    uint16_t attributes = 0;
    // An empty directory is the root and is accepted without asking for attributes; for other
    // paths the attributes tell a directory from a file.
    bool isDirectory = target.directory.empty() ||
                       (pc::dos::getAttributes(path.c_str(), attributes) == pc::dos::Ok &&
                        (attributes & pc::dos::Directory));
    if (!isDirectory) {
        // "PICS\PHOTO.TIF" splits into directory "PICS" and name "PHOTO.TIF"; "PHOTO.TIF" alone
        // leaves the directory empty, which is the root.
        size_t backslash = target.directory.rfind('\\');
        std::string name = backslash == std::string::npos ? target.directory
                                                          : target.directory.substr(backslash + 1);
        target.directory =
            backslash == std::string::npos ? "" : target.directory.substr(0, backslash);
        // From here `path` names the containing directory, which the changeDirectory call below
        // enters.
        path = root + target.directory;
        pc::dos::FindData found{};
        void* previous = pc::dos::getDta();
        pc::dos::setDta(&found);
        uint16_t result = pc::dos::findFirst(
            (root + (target.directory.empty() ? "" : target.directory + "\\") + name).c_str(),
            pc::dos::ReadOnly | pc::dos::Hidden | pc::dos::System | pc::dos::Archive);
        pc::dos::setDta(previous);
        // A name with wildcards could match in the search, but a target stands for one file, so it
        // is refused even when something was found.
        if (result != pc::dos::Ok || name.find_first_of("*?") != std::string::npos) {
            error = "not found: " + target.argument;
            return false;
        }
        // The name is taken from the search record, not from the argument.
        target.dosName = found.name;
    }
    if (pc::dos::changeDirectory(path.c_str()) != pc::dos::Ok) {
        error = "not found: " + target.argument;
        return false;
    }
    return true;
}

// The whole extension must match, so "SUNSET~1.TIF" gives "tif", while "A.TI" and a name without a
// dot give "".
std::string pictureExtension(const std::string& dosName) {
    size_t dot = dosName.rfind('.');
    if (dot == std::string::npos)
        return "";
    std::string extension = lower(dosName.substr(dot + 1));
    static const char* const kPictures[] = {"jpg", "jif", "gif", "tif", "eps", "pcx", "pcc", "sec"};
    for (const char* picture : kPictures)
        if (extension == picture)
            return extension;
    return "";
}

std::vector<std::string> picturesInCurrentDirectory() {
    std::vector<std::string> names;
    pc::dos::FindData found{};
    void* previous = pc::dos::getDta();
    pc::dos::setDta(&found);
    // Leaving Hidden and System out of the mask is what keeps such files from the list.
    uint16_t result = pc::dos::findFirst("*.*", pc::dos::ReadOnly | pc::dos::Archive);
    while (result == pc::dos::Ok) {
        if (!pictureExtension(found.name).empty())
            names.push_back(found.name);
        result = pc::dos::findNext();
    }
    pc::dos::setDta(previous);
    return names;
}

// The root needs no second separator: an empty directory gives "A:\PHOTO.TIF", "PICS" gives
// "A:\PICS\PHOTO.TIF".
std::string dosPathOf(const BatchTarget& target, const std::string& dosName) {
    std::string path = std::string(1, char('A' + target.drive)) + ":\\" + target.directory;
    if (!target.directory.empty())
        path += '\\';
    return path + dosName;
}

// Falls back to the DOS path when a file in a host folder has no host path to show.
std::string displayNameOf(const BatchTarget& target, const std::string& dosName) {
    if (target.kind == TargetKind::HostFile)
        return target.argument;
    std::string path = dosPathOf(target, dosName);
    std::string host;
    if (target.kind == TargetKind::HostFolder && pc::dos::hostPath(path.c_str(), host))
        return host;
    return path;
}

} // namespace kav::launcher
