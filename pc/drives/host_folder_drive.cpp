// pc/drives/host_folder_drive.cpp — a DOS drive over a folder of the host file system.
//
// Every path is checked against the drive's root after the host has resolved it, so a
// symbolic link that points out of the folder is as absent as a name that is not there.
// Only regular files and directories are shown; anything else (devices, pipes, sockets)
// is not reachable from DOS. A drive's root folder is held open once listed, and a name in
// the root is looked up in that folder (see OpenRoot).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "pc/dos_codes.h"
#include "pc/drives/drive.h"
#include "pc/drives/write_locks.h"

namespace pc {
namespace {

std::string fullPath(const DriveConfig& config, const std::string& path) {
    std::string full = config.hostFolder;
    if (!path.empty()) {
        full += '/';
        full += path;
    }
    return full;
}

bool insideRoot(const DriveConfig& config, const char* resolved) {
    size_t rootLength = strlen(config.hostFolder);
    if (strncmp(resolved, config.hostFolder, rootLength) != 0)
        return false;
    return resolved[rootLength] == '\0' || resolved[rootLength] == '/' ||
           (rootLength == 1 && config.hostFolder[0] == '/');
}

// Whether an existing host path, once the host resolved every link in it, lies inside
// the drive's root.
bool existingInside(const DriveConfig& config, const std::string& full) {
    char resolved[PATH_MAX];
    if (!realpath(full.c_str(), resolved))
        return false;
    return insideRoot(config, resolved);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

uint16_t hostError(int error, uint16_t missing) {
    switch (error) {
    case ENOENT:
        return missing;
    case ENOTDIR:
        return dos::PathNotFound;
    case EMFILE:
    case ENFILE:
        return dos::TooManyOpenFiles;
    case EEXIST:
        return dos::FileExists;
    case EIO:
        return dos::GeneralFailure;
    default:
        return dos::AccessDenied;
    }
}

void fillEntry(const std::string& name, const struct stat& status, DriveEntry& entry) {
    entry.name = name;
    entry.directory = S_ISDIR(status.st_mode);
    entry.readOnly = (status.st_mode & S_IWUSR) == 0;
    entry.size = entry.directory ? 0 : uint64_t(status.st_size);
    entry.modified = int64_t(status.st_mtime);
}

// Whether no link lies on the way from the root (itself included, which was resolved when
// the drive was mounted) to the end of `path`: then the path is inside the root as it
// stands, and the host need not resolve it. The last step's status is `last`.
bool noLinkOnTheWay(const DriveConfig& config, const std::string& path, const struct stat& last) {
    if (S_ISLNK(last.st_mode))
        return false;
    std::string way = config.hostFolder;
    struct stat step;
    if (lstat(way.c_str(), &step) != 0 || !S_ISDIR(step.st_mode))
        return false;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string directory = way + '/' + path.substr(0, slash);
        if (lstat(directory.c_str(), &step) != 0 || !S_ISDIR(step.st_mode))
            return false;
    }
    return true;
}

// Stats an entry the way DOS may see it: inside the root, a regular file or a directory.
uint16_t statInside(const DriveConfig& config, const std::string& path, struct stat& status) {
    if (!config.hostFolder[0])
        return dos::PathNotFound;
    std::string full = fullPath(config, path);
    struct stat link;
    if (lstat(full.c_str(), &link) != 0)
        return hostError(errno, dos::FileNotFound);
    if (noLinkOnTheWay(config, path, link)) {
        status = link;
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            return dos::AccessDenied;
        return dos::Ok;
    }
    if (!existingInside(config, full)) // a link on the way, or at the end, leads out
        return dos::FileNotFound;
    if (stat(full.c_str(), &status) != 0)
        return hostError(errno, dos::FileNotFound);
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return dos::AccessDenied;
    return dos::Ok;
}

// The last listings read, each with the folder's status from before it was read. A folder
// whose identity, modification and change times are as they were still holds the same
// names: adding, removing or renaming an entry sets both times to the time of the change,
// and setting the modification time back sets the change time. A listing is kept only when
// the folder's names last changed well before it was read (longer ago than the coarsest host
// timestamps, two seconds, with room to spare), so a change after the read cannot carry the
// old times, and only when it holds no links, whose targets can change without the folder. A
// search of a large folder then reads it once rather than at every step.
struct KeptListing {
    std::string folder;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified = {}, changed = {};
    DriveListing entries;
};
constexpr int kKeptListings = 4;
KeptListing keptListings[kKeptListings];
int nextKept = 0;

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

KeptListing* keptListingOf(const std::string& full, const struct stat& status) {
    for (KeptListing& kept : keptListings)
        if (kept.folder == full && kept.device == status.st_dev && kept.inode == status.st_ino &&
            sameTime(kept.modified, status.st_mtim) && sameTime(kept.changed, status.st_ctim))
            return &kept;
    return nullptr;
}

// Whether the folder's names last changed more than five seconds before `now`.
bool settledBefore(const struct stat& status, const struct timespec& now) {
    return now.tv_sec > status.st_mtim.tv_sec + 5;
}

// The root folders of the drives listed last, each held open. A listing of a root checks
// that the drive's path still leads to the folder held open for it, and opens the folder
// anew when not. A name in the root is then looked up in that open folder: one host call,
// where a lookup by path walks the whole path and checks the root for a link besides (a
// search reports each of its entries this way, thousands in a large folder). Only a name
// is looked up there, and a link is not followed, so nothing outside the drive's folder is
// reached whatever becomes of the path that led to it; an entry that is a link is looked up
// by its path. The status is read as it is at the lookup, so a file removed, replaced or
// changed since the listing shows as it is now.
struct OpenRoot {
    std::string folder;
    dev_t device = 0;
    ino_t inode = 0;
    int descriptor = -1;
};
constexpr int kOpenRoots = 4;
OpenRoot openRoots[kOpenRoots];
int nextOpenRoot = 0;

OpenRoot* openRootOf(const DriveConfig& config) {
    for (OpenRoot& root : openRoots)
        if (root.descriptor >= 0 && root.folder == config.hostFolder)
            return &root;
    return nullptr;
}

// Holds open the drive's root folder, which `status` describes as the drive's path leads
// to it now; false with errno set when it cannot be opened or is no longer that folder.
bool holdRoot(const DriveConfig& config, const struct stat& status) {
    OpenRoot* held = openRootOf(config);
    if (held && held->device == status.st_dev && held->inode == status.st_ino)
        return true;
    int descriptor = ::open(config.hostFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat opened;
    if (fstat(descriptor, &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino) { // replaced between the check and the open
        ::close(descriptor);
        errno = ENOENT;
        return false;
    }
    if (!held) {
        held = &openRoots[nextOpenRoot];
        nextOpenRoot = (nextOpenRoot + 1) % kOpenRoots;
    }
    if (held->descriptor >= 0)
        ::close(held->descriptor);
    *held = {config.hostFolder, status.st_dev, status.st_ino, descriptor};
    return true;
}

uint16_t listFolder(const DriveConfig& config, const std::string& directory,
                    DriveListing& listing) {
    auto entries = std::make_shared<std::vector<DriveEntry>>();
    listing = entries;
    struct stat status;
    if (uint16_t error = statInside(config, directory, status))
        return error == dos::FileNotFound ? uint16_t(dos::PathNotFound) : error;
    if (!S_ISDIR(status.st_mode))
        return dos::PathNotFound;
    if (directory.empty() && !holdRoot(config, status))
        return hostError(errno, dos::PathNotFound);
    std::string full = fullPath(config, directory);
    if (const KeptListing* kept = keptListingOf(full, status)) {
        listing = kept->entries;
        return dos::Ok;
    }
    struct timespec readAt;
    clock_gettime(CLOCK_REALTIME, &readAt);
    bool keep = settledBefore(status, readAt);
    DIR* folder = opendir(full.c_str());
    if (!folder)
        return hostError(errno, dos::PathNotFound);
    int folderDescriptor = dirfd(folder);
    while (dirent* item = readdir(folder)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        unsigned char type = item->d_type;
        if (type == DT_UNKNOWN) {
            struct stat link;
            if (fstatat(folderDescriptor, item->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISLNK(link.st_mode)   ? DT_LNK
                   : S_ISDIR(link.st_mode) ? DT_DIR
                   : S_ISREG(link.st_mode) ? DT_REG
                                           : DT_FIFO;
        }
        DriveEntry entry;
        entry.name = item->d_name;
        if (type == DT_REG || type == DT_DIR) {
            entry.directory = type == DT_DIR;
        } else if (type == DT_LNK) {
            keep = false;
            struct stat target;
            if (!existingInside(config, full + "/" + item->d_name) ||
                fstatat(folderDescriptor, item->d_name, &target, 0) != 0)
                continue;
            if (!S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))
                continue;
            entry.directory = S_ISDIR(target.st_mode);
        } else {
            continue; // devices, pipes and sockets
        }
        entries->push_back(std::move(entry));
    }
    closedir(folder);
    if (keep) {
        KeptListing& kept = keptListings[nextKept];
        nextKept = (nextKept + 1) % kKeptListings;
        kept.folder = full;
        kept.device = status.st_dev;
        kept.inode = status.st_ino;
        kept.modified = status.st_mtim;
        kept.changed = status.st_ctim;
        kept.entries = listing;
    }
    return dos::Ok;
}

uint16_t statFolderEntry(const DriveConfig& config, const std::string& path, DriveEntry& entry) {
    struct stat status;
    bool inRoot = path.find('/') == std::string::npos && !path.empty() && path != "." &&
                  path != ".." && config.hostFolder[0];
    if (const OpenRoot* root = inRoot ? openRootOf(config) : nullptr) {
        if (fstatat(root->descriptor, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return hostError(errno, dos::FileNotFound);
        if (!S_ISLNK(status.st_mode)) {
            if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
                return dos::AccessDenied;
            fillEntry(path, status, entry);
            return dos::Ok;
        }
    }
    if (uint16_t error = statInside(config, path, status))
        return error;
    size_t slash = path.rfind('/');
    fillEntry(slash == std::string::npos ? path : path.substr(slash + 1), status, entry);
    return dos::Ok;
}

uint16_t openFile(const DriveConfig& config, const std::string& path, bool write, int& file) {
    struct stat status;
    if (uint16_t error = statInside(config, path, status))
        return error;
    if (!S_ISREG(status.st_mode))
        return dos::AccessDenied;
    file = ::open(fullPath(config, path).c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    return file < 0 ? hostError(errno, dos::FileNotFound) : uint16_t(dos::Ok);
}

// The files this process created and still has open, each holding its write lock.
struct WrittenFile {
    int descriptor;
    dev_t device;
    ino_t inode;
};
std::vector<WrittenFile> writtenFiles;

bool writtenHere(const struct stat& status) {
    for (const WrittenFile& written : writtenFiles)
        if (written.device == status.st_dev && written.inode == status.st_ino)
            return true;
    return false;
}

void closeFile(int file) {
    for (size_t i = 0; i < writtenFiles.size(); ++i) {
        if (writtenFiles[i].descriptor == file) {
            writtenFiles.erase(writtenFiles.begin() + long(i));
            break;
        }
    }
    ::close(file);
}

// Creates or empties a file and takes its write lock; the file is emptied only once the
// lock is held. A file that another program is writing is a sharing violation. A remover
// that took the lock of a file just made (between the create and the lock) has taken the
// file away: then it is made again.
uint16_t openLocked(const std::string& full, bool exclusive, int& file) {
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    for (int attempt = 0; attempt < 8; ++attempt) {
        file = ::open(full.c_str(), flags, 0644);
        if (file < 0)
            return hostError(errno, dos::PathNotFound);
        struct stat status;
        if (fstat(file, &status) == 0 && writtenHere(status)) { // this program writes it
            writtenFiles.push_back({file, status.st_dev, status.st_ino});
            if (ftruncate(file, 0) == 0)
                return dos::Ok;
            const int failure = errno;
            closeFile(file);
            return hostError(failure, dos::AccessDenied);
        }
        locks::TryResult lock = locks::tryWriteLock(file, 0, 0);
        if (lock == locks::TryResult::HeldElsewhere && !exclusive) {
            ::close(file);
            return dos::SharingViolation;
        }
        if (lock == locks::TryResult::HeldElsewhere) // a remover, for a moment
            lock = locks::holdWriteLock(file, 0, 0) ? locks::TryResult::Taken
                                                    : locks::TryResult::Unavailable;
        if (fstat(file, &status) != 0 || lock == locks::TryResult::Unavailable) {
            writtenFiles.push_back({file, 0, 0}); // a host without locks: as before
        } else if (status.st_nlink == 0) {
            ::close(file);
            continue;
        } else {
            writtenFiles.push_back({file, status.st_dev, status.st_ino});
        }
        if (ftruncate(file, 0) != 0) {
            const int failure = errno;
            closeFile(file);
            return hostError(failure, dos::AccessDenied);
        }
        return dos::Ok;
    }
    return dos::SharingViolation;
}

uint16_t createFile(const DriveConfig& config, const std::string& path, bool exclusive, int& file) {
    if (!config.hostFolder[0])
        return dos::PathNotFound;
    std::string full = fullPath(config, path);
    struct stat status;
    bool exists = lstat(full.c_str(), &status) == 0;
    if (exists) {
        uint16_t error = statInside(config, path, status);
        // A file that another program removed between the two looks (a killed write's
        // temporary file taken away) is not there: it is created as if it never was.
        if (error != dos::Ok && lstat(full.c_str(), &status) != 0 && errno == ENOENT)
            exists = false;
        else if (error != dos::Ok)
            return error == dos::FileNotFound ? uint16_t(dos::AccessDenied) : error;
    }
    if (exists) {
        if (exclusive)
            return dos::FileExists;
        if (!S_ISREG(status.st_mode))
            return dos::AccessDenied;
    } else if (!existingInside(config, fullPath(config, parentOf(path)))) {
        return dos::PathNotFound;
    }
    return openLocked(full, exclusive, file);
}

uint16_t readFile(int file, uint64_t position, void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    while (done < count) {
        ssize_t got =
            pread(file, static_cast<char*>(buffer) + done, count - done, off_t(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done ? uint16_t(dos::Ok) : hostError(errno, dos::AccessDenied);
        if (got == 0)
            break;
        done += uint32_t(got);
    }
    return dos::Ok;
}

uint16_t writeFile(int file, uint64_t position, const void* buffer, uint32_t count,
                   uint32_t& done) {
    done = 0;
    while (done < count) {
        ssize_t put = pwrite(file, static_cast<const char*>(buffer) + done, count - done,
                             off_t(position + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
            break; // a full disk moves fewer bytes
        if (put < 0)
            return done ? uint16_t(dos::Ok) : hostError(errno, dos::AccessDenied);
        if (put == 0)
            break;
        done += uint32_t(put);
    }
    return dos::Ok;
}

uint16_t truncateFile(int file, uint64_t size) {
    return ftruncate(file, off_t(size)) == 0 ? uint16_t(dos::Ok)
                                             : hostError(errno, dos::AccessDenied);
}

uint64_t fileSize(int file) {
    struct stat status;
    return fstat(file, &status) == 0 ? uint64_t(status.st_size) : 0;
}

// A file that another program is writing (it holds the write lock) is not removed: that
// is a sharing violation. The lock is held while the name goes, so that a writer that
// has just made the file sees that it went (openLocked).
uint16_t removeFile(const DriveConfig& config, const std::string& path) {
    struct stat status;
    if (uint16_t error = statInside(config, path, status))
        return error;
    if (!S_ISREG(status.st_mode))
        return dos::AccessDenied;
    const std::string full = fullPath(config, path);
    int held = -1;
    if (!writtenHere(status)) {
        held = ::open(full.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat opened, named;
        if (held >= 0 && fstat(held, &opened) == 0) {
            // Under the lock the name must still be the file that was opened: another
            // program may have removed it and made a new one of that name meanwhile (a
            // killed write's temporary file taken again), which is a live write.
            if (locks::tryWriteLock(held, 0, 0) == locks::TryResult::HeldElsewhere ||
                lstat(full.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
                named.st_dev != opened.st_dev) {
                ::close(held);
                return dos::SharingViolation;
            }
        }
    }
    const bool removed = unlink(full.c_str()) == 0;
    const int failure = errno;
    if (held >= 0)
        ::close(held);
    return removed ? uint16_t(dos::Ok) : hostError(failure, dos::FileNotFound);
}

uint16_t setFileAttributes(const DriveConfig& config, const std::string& path, uint8_t attributes) {
    struct stat status;
    if (uint16_t error = statInside(config, path, status))
        return error;
    mode_t mode = status.st_mode & 07777;
    mode = (attributes & dos::ReadOnly) ? mode & ~mode_t(S_IWUSR) : mode | S_IWUSR;
    return chmod(fullPath(config, path).c_str(), mode) == 0 ? uint16_t(dos::Ok)
                                                            : hostError(errno, dos::FileNotFound);
}

// The parent folder of a new entry lies inside the root, and nothing has the name yet.
uint16_t checkNewEntry(const DriveConfig& config, const std::string& path) {
    if (!config.hostFolder[0])
        return dos::PathNotFound;
    struct stat status;
    if (lstat(fullPath(config, path).c_str(), &status) == 0)
        return dos::AccessDenied;
    if (!existingInside(config, fullPath(config, parentOf(path))))
        return dos::PathNotFound;
    return dos::Ok;
}

uint16_t renameEntry(const DriveConfig& config, const std::string& from, const std::string& to) {
    struct stat status;
    if (uint16_t error = statInside(config, from, status))
        return error;
    if (!existingInside(config, fullPath(config, parentOf(to))))
        return dos::PathNotFound;
    struct stat target;
    if (lstat(fullPath(config, to).c_str(), &target) == 0) { // only a file replaces a file
        if (uint16_t error = statInside(config, to, target))
            return error == dos::FileNotFound ? uint16_t(dos::AccessDenied) : error;
        if (!S_ISREG(target.st_mode) || !S_ISREG(status.st_mode))
            return dos::AccessDenied;
    }
    return ::rename(fullPath(config, from).c_str(), fullPath(config, to).c_str()) == 0
               ? uint16_t(dos::Ok)
               : hostError(errno, dos::FileNotFound);
}

uint16_t makeFolder(const DriveConfig& config, const std::string& path) {
    if (uint16_t error = checkNewEntry(config, path))
        return error;
    return mkdir(fullPath(config, path).c_str(), 0755) == 0 ? uint16_t(dos::Ok)
                                                            : hostError(errno, dos::PathNotFound);
}

uint16_t removeFolder(const DriveConfig& config, const std::string& path) {
    struct stat status;
    if (uint16_t error = statInside(config, path, status))
        return error == dos::FileNotFound ? uint16_t(dos::PathNotFound) : error;
    if (!S_ISDIR(status.st_mode) || path.empty())
        return dos::PathNotFound;
    return rmdir(fullPath(config, path).c_str()) == 0 ? uint16_t(dos::Ok)
                                                      : hostError(errno, dos::PathNotFound);
}

// Bytes held by the regular files under a folder; links are not followed.
uint64_t bytesUsed(int folderDescriptor) {
    DIR* folder = fdopendir(folderDescriptor);
    if (!folder) {
        ::close(folderDescriptor);
        return 0;
    }
    uint64_t used = 0;
    while (dirent* item = readdir(folder)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        struct stat status;
        if (fstatat(dirfd(folder), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            used += uint64_t(status.st_size);
        } else if (S_ISDIR(status.st_mode)) {
            int child = openat(dirfd(folder), item->d_name,
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                used += bytesUsed(child);
        }
    }
    closedir(folder);
    return used;
}

void folderSpace(const DriveConfig& config, uint64_t& total, uint64_t& free) {
    total = free = 0;
    if (!config.hostFolder[0])
        return;
    struct statvfs host;
    if (statvfs(config.hostFolder, &host) == 0) {
        total = uint64_t(host.f_blocks) * host.f_frsize;
        free = uint64_t(host.f_bavail) * host.f_frsize;
    }
    if (config.hasQuota) {
        int root = ::open(config.hostFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        uint64_t used = root >= 0 ? bytesUsed(root) : 0;
        uint64_t left = config.quotaBytes > used ? config.quotaBytes - used : 0;
        total = config.quotaBytes;
        free = left < free ? left : free;
    }
}

const Drive kHostFolderDrive = {
    false,       listFolder,   statFolderEntry, openFile,    createFile, readFile,
    writeFile,   truncateFile, fileSize,        closeFile,   removeFile, setFileAttributes,
    renameEntry, makeFolder,   removeFolder,    folderSpace,
};

} // namespace

const Drive& hostFolderDrive() {
    return kHostFolderDrive;
}

} // namespace pc
