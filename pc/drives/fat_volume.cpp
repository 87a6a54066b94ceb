// pc/drives/fat_volume.cpp — the FAT file system of a disk image, one operation at a time.
//
// Writes are ordered so that every operation leaves a consistent file system behind:
// data clusters first, then each FAT copy, then the directory entry; what shrinks a file
// or removes an entry writes the directory entry first and frees clusters after. Before
// the first write to an image the whole file system is checked (chains in range, no loops,
// no cross-links, chain lengths matching the sizes, FAT copies alike); a damaged image is
// never written, whatever the call.
#include "pc/drives/fat_volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/dos_codes.h"
#include "pc/drives/dos_entry_fields.h"

namespace pc::fat {

constexpr uint8_t kLongName = 0x0F;
constexpr uint32_t kFree = 0;

uint16_t openVolume(const char* image, bool write, Volume& volume) {
    volume.descriptor = ::open(image, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (volume.descriptor < 0)
        return write && (errno == EACCES || errno == EROFS || errno == EPERM)
                   ? uint16_t(dos::WriteProtected) // a host file we may not write
                   : uint16_t(dos::NotReady);
    std::string why;
    if (!readLayout(volume.descriptor, volume.layout, why))
        return dos::GeneralFailure;
    volume.fat.assign(size_t(volume.layout.sectorsPerFat) * kSectorBytes, 0);
    volume.loaded.assign(volume.layout.sectorsPerFat, 0);
    volume.dirty.assign(volume.layout.sectorsPerFat, 0);
    return dos::Ok;
}

static bool loadFatSector(Volume& volume, uint32_t index) {
    if (index >= volume.loaded.size())
        return false;
    if (!volume.loaded[index]) {
        if (!readSectors(volume.descriptor, volume.layout, volume.layout.fatStart(0) + index, 1,
                         &volume.fat[size_t(index) * kSectorBytes]))
            return false;
        volume.loaded[index] = 1;
    }
    return true;
}

static bool loadFat(Volume& volume) {
    for (uint32_t index = 0; index < volume.loaded.size(); ++index)
        if (!loadFatSector(volume, index))
            return false;
    return true;
}

static uint32_t endOfChain(const Volume& volume) {
    return volume.layout.fat16 ? 0xFFFF : 0xFFF;
}

static bool isEnd(const Volume& volume, uint32_t value) {
    return value >= (volume.layout.fat16 ? 0xFFF8u : 0xFF8u);
}

static bool isDataCluster(const Volume& volume, uint32_t cluster) {
    return cluster >= 2 && cluster < volume.layout.clusterCount + 2;
}

// The FAT entry of a cluster; false when its sectors cannot be read.
static bool fatEntry(Volume& volume, uint32_t cluster, uint32_t& value) {
    uint32_t offset = volume.layout.fat16 ? cluster * 2 : cluster + cluster / 2;
    if (!loadFatSector(volume, offset / kSectorBytes) ||
        !loadFatSector(volume, (offset + 1) / kSectorBytes))
        return false;
    uint32_t pair = volume.fat[offset] | (volume.fat[offset + 1] << 8);
    value = volume.layout.fat16 ? pair : (cluster & 1) ? pair >> 4 : pair & 0xFFF;
    return true;
}

static void setFatEntry(Volume& volume, uint32_t cluster, uint32_t value) {
    uint32_t offset = volume.layout.fat16 ? cluster * 2 : cluster + cluster / 2;
    uint32_t pair = volume.fat[offset] | (volume.fat[offset + 1] << 8);
    if (volume.layout.fat16)
        pair = value;
    else if (cluster & 1)
        pair = (pair & 0x000F) | (value << 4);
    else
        pair = (pair & 0xF000) | (value & 0xFFF);
    volume.fat[offset] = uint8_t(pair);
    volume.fat[offset + 1] = uint8_t(pair >> 8);
    volume.dirty[offset / kSectorBytes] = 1;
    volume.dirty[(offset + 1) / kSectorBytes] = 1;
}

// Writes the changed FAT sectors to every copy, the first copy first.
uint16_t flushFat(Volume& volume) {
    for (int copy = 0; copy < volume.layout.fatCount; ++copy)
        for (uint32_t index = 0; index < volume.dirty.size(); ++index)
            if (volume.dirty[index] && !writeSectors(volume.descriptor, volume.layout,
                                                     volume.layout.fatStart(copy) + index, 1,
                                                     &volume.fat[size_t(index) * kSectorBytes]))
                return dos::WriteFault;
    std::fill(volume.dirty.begin(), volume.dirty.end(), 0);
    return dos::Ok;
}

// The clusters of a chain from `first` (0: an empty chain). A link out of the disk, to a
// free or bad cluster, or back into the chain (a loop) is SectorNotFound; `clusters` then
// holds the sound part before it.
uint16_t chainOf(Volume& volume, uint32_t first, std::vector<uint32_t>& clusters) {
    clusters.clear();
    if (first == 0)
        return dos::Ok;
    std::vector<bool> seen(size_t(volume.layout.clusterCount) + 2, false);
    uint32_t cluster = first;
    for (;;) {
        if (!isDataCluster(volume, cluster) || seen[cluster])
            return dos::SectorNotFound;
        seen[cluster] = true;
        clusters.push_back(cluster);
        uint32_t next = 0;
        if (!fatEntry(volume, cluster, next))
            return dos::SectorNotFound;
        if (isEnd(volume, next))
            return dos::Ok;
        cluster = next;
    }
}

static uint64_t clusterOffset(const Volume& volume, uint32_t cluster) {
    return (uint64_t(volume.layout.dataStart) +
            uint64_t(cluster - 2) * volume.layout.sectorsPerCluster) *
           kSectorBytes;
}

// Bytes of a file's data through its chain; false when they lie past the image.
bool transfer(Volume& volume, const std::vector<uint32_t>& clusters, uint64_t position,
              uint32_t count, uint8_t* read, const uint8_t* write) {
    uint32_t clusterBytes = volume.layout.clusterBytes();
    static const uint8_t zeros[kSectorBytes * 128] = {};
    uint32_t done = 0;
    while (done < count) {
        uint64_t at = position + done;
        uint64_t index = at / clusterBytes;
        if (index >= clusters.size())
            return false;
        uint32_t within = uint32_t(at % clusterBytes);
        uint32_t piece = std::min(count - done, clusterBytes - within);
        uint64_t offset = clusterOffset(volume, clusters[index]) + within;
        if (offset + piece > uint64_t(volume.layout.totalSectors) * kSectorBytes)
            return false;
        bool ok = read ? readBytes(volume.descriptor, offset, piece, read + done)
                       : writeBytes(volume.descriptor, offset, piece, write ? write + done : zeros);
        if (!ok)
            return false;
        done += piece;
    }
    return true;
}

uint16_t loadTable(Volume& volume, uint32_t firstCluster, Table& table) {
    table = Table();
    table.firstCluster = firstCluster;
    const ImageLayout& layout = volume.layout;
    if (firstCluster == 0) {
        for (uint32_t i = 0; i < layout.rootSectors; ++i)
            table.sectors.push_back(layout.rootStart + i);
    } else {
        std::vector<uint32_t> clusters;
        if (uint16_t error = chainOf(volume, firstCluster, clusters))
            return error;
        for (uint32_t cluster : clusters)
            for (uint32_t i = 0; i < layout.sectorsPerCluster; ++i)
                table.sectors.push_back(uint32_t(clusterOffset(volume, cluster) / kSectorBytes) +
                                        i);
    }
    table.bytes.resize(table.sectors.size() * kSectorBytes);
    for (size_t i = 0; i < table.sectors.size(); ++i)
        if (!readSectors(volume.descriptor, layout, table.sectors[i], 1,
                         &table.bytes[i * kSectorBytes]))
            return dos::SectorNotFound;
    return dos::Ok;
}

uint16_t writeTableEntry(Volume& volume, Table& table, size_t index) {
    size_t sector = index * kEntryBytes / kSectorBytes;
    return writeSectors(volume.descriptor, volume.layout, table.sectors[sector], 1,
                        &table.bytes[sector * kSectorBytes])
               ? uint16_t(dos::Ok)
               : uint16_t(dos::WriteFault);
}

static uint16_t word(const uint8_t* bytes, int at) {
    return uint16_t(bytes[at] | (bytes[at + 1] << 8));
}
void putWord(uint8_t* bytes, int at, uint32_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

uint32_t entrySize(const uint8_t* entry) {
    return word(entry, 28) | (uint32_t(word(entry, 30)) << 16);
}
uint32_t entryCluster(const uint8_t* entry) {
    return word(entry, 26);
}
static void setEntrySize(uint8_t* entry, uint32_t size) {
    putWord(entry, 28, size);
    putWord(entry, 30, size >> 16);
}

// An entry that names a file or a directory (not free, deleted, a long-name part, the
// volume label, "." or "..").
bool isNamed(const uint8_t* entry) {
    if (entry[0] == 0 || entry[0] == kDeleted || entry[11] == kLongName ||
        (entry[11] & dos::VolumeLabel))
        return false;
    return entry[0] != '.';
}

static std::string entryName(const uint8_t* entry) {
    std::string base(reinterpret_cast<const char*>(entry), 8);
    std::string extension(reinterpret_cast<const char*>(entry + 8), 3);
    if (base[0] == 0x05)
        base[0] = char(kDeleted); // a name that begins with E5h is stored with 05h
    base.erase(base.find_last_not_of(' ') + 1);
    extension.erase(extension.find_last_not_of(' ') + 1);
    return extension.empty() ? base : base + "." + extension;
}

// The 11-byte name field of an 8.3 name ("photo.tfd" gives "PHOTO   TFD"); false for
// anything else, so that no name is cut short.
bool packName(const std::string& name, uint8_t field[11]) {
    size_t dot = name.find('.');
    size_t base = dot == std::string::npos ? name.size() : dot;
    size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
    std::string dosName;
    if (base > 8 || extension > 3 || !dos::normalizeComponent(name, false, dosName))
        return false;
    memcpy(field, dos::fcbName(dosName).data(), 11);
    if (field[0] == kDeleted)
        field[0] = 0x05;
    return true;
}

static int64_t entryTime(const uint8_t* entry) {
    uint16_t time = word(entry, 22), date = word(entry, 24);
    struct tm local = {};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = std::clamp((date >> 5) & 0x0F, 1, 12) - 1;
    local.tm_mday = std::clamp(date & 0x1F, 1, 31);
    local.tm_hour = std::min(time >> 11, 23);
    local.tm_min = std::min((time >> 5) & 0x3F, 59);
    local.tm_sec = std::min((time & 0x1F) * 2, 59);
    local.tm_isdst = -1;
    return int64_t(mktime(&local));
}

void stampEntry(uint8_t* entry) {
    int64_t now = int64_t(::time(nullptr));
    putWord(entry, 22, dos::packTime(now));
    putWord(entry, 24, dos::packDate(now));
}

void describe(const uint8_t* entry, DriveEntry& out) {
    out.name = entryName(entry);
    out.attributes = entry[11];
    out.directory = (entry[11] & dos::Directory) != 0;
    out.readOnly = (entry[11] & dos::ReadOnly) != 0;
    out.size = out.directory ? 0 : entrySize(entry);
    out.modified = entryTime(entry);
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The index of the named entry called `name` in a table, or -1. The table ends at the
// first never-used entry.
static long findName(Table& table, const std::string& name) {
    for (size_t i = 0; i < table.count(); ++i) {
        const uint8_t* entry = table.entry(i);
        if (entry[0] == 0)
            break;
        if (isNamed(entry) && entryName(entry) == name)
            return long(i);
    }
    return -1;
}

uint16_t loadDirectory(Volume& volume, const std::vector<std::string>& parts, Table& table) {
    if (uint16_t error = loadTable(volume, 0, table))
        return error;
    for (const std::string& part : parts) {
        long index = findName(table, part);
        if (index < 0 || !(table.entry(size_t(index))[11] & dos::Directory))
            return dos::PathNotFound;
        uint32_t cluster = entryCluster(table.entry(size_t(index)));
        if (cluster == 0)
            return dos::PathNotFound; // a sub-directory without clusters: damage
        if (uint16_t error = loadTable(volume, cluster, table))
            return error;
    }
    return dos::Ok;
}

// The directory that holds `path` and the index of its entry (-1 when absent).
uint16_t locate(Volume& volume, const std::string& path, Table& table, long& index) {
    std::vector<std::string> parts = splitPath(path);
    index = -1;
    if (parts.empty())
        return dos::PathNotFound;
    std::string name = parts.back();
    parts.pop_back();
    if (uint16_t error = loadDirectory(volume, parts, table))
        return error;
    index = findName(table, name);
    return dos::Ok;
}

std::string leafOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- The check before writing ----

static bool sameStamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A digest of the first FAT and the root directory: with the file's stamp, it tells a host
// change made within the host clock's resolution. The FAT must be loaded.
static uint64_t digest(Volume& volume) {
    std::vector<uint8_t> root(size_t(volume.layout.rootSectors) * kSectorBytes);
    readSectors(volume.descriptor, volume.layout, volume.layout.rootStart,
                volume.layout.rootSectors, root.data());
    uint64_t hash = 14695981039346656037ull;
    for (const std::vector<uint8_t>* bytes : {&volume.fat, &root})
        for (uint8_t byte : *bytes)
            hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

// The image last found sound, as the host file then was; a write of ours keeps it sound.
static struct stat soundImage;
static uint64_t soundDigest = 0;
static bool haveSoundImage = false;

void rememberSound(Volume& volume) {
    haveSoundImage = fstat(volume.descriptor, &soundImage) == 0 && loadFat(volume);
    soundDigest = haveSoundImage ? digest(volume) : 0;
}

static bool checkTree(Volume& volume, uint32_t firstCluster, int depth,
                      std::vector<uint8_t>& used) {
    if (depth > 64)
        return false;
    Table table;
    if (loadTable(volume, firstCluster, table) != dos::Ok)
        return false;
    uint32_t clusterBytes = volume.layout.clusterBytes();
    for (size_t i = 0; i < table.count(); ++i) {
        const uint8_t* entry = table.entry(i);
        if (entry[0] == 0)
            break;
        if (!isNamed(entry))
            continue;
        bool directory = (entry[11] & dos::Directory) != 0;
        std::vector<uint32_t> clusters;
        if (chainOf(volume, entryCluster(entry), clusters) != dos::Ok)
            return false;
        if (directory
                ? clusters.empty()
                : clusters.size() != (uint64_t(entrySize(entry)) + clusterBytes - 1) / clusterBytes)
            return false;
        for (uint32_t cluster : clusters) {
            if (used[cluster])
                return false; // cross-linked, or a directory inside itself
            used[cluster] = 1;
        }
        if (directory && !checkTree(volume, entryCluster(entry), depth + 1, used))
            return false;
    }
    return true;
}

// GeneralFailure when the image is damaged: nothing is then written to it.
static uint16_t checkSound(Volume& volume) {
    struct stat now;
    if (fstat(volume.descriptor, &now) != 0)
        return dos::GeneralFailure;
    const ImageLayout& layout = volume.layout;
    if (layout.imageBytes < uint64_t(layout.totalSectors) * kSectorBytes || !loadFat(volume))
        return dos::GeneralFailure;
    uint64_t nowDigest = digest(volume);
    if (haveSoundImage && sameStamp(now, soundImage) && nowDigest == soundDigest)
        return dos::Ok;
    std::vector<uint8_t> copy(volume.fat.size());
    for (int c = 1; c < layout.fatCount; ++c) {
        if (!readSectors(volume.descriptor, layout, layout.fatStart(c), layout.sectorsPerFat,
                         copy.data()) ||
            copy != volume.fat)
            return dos::GeneralFailure;
    }
    std::vector<uint8_t> used(size_t(layout.clusterCount) + 2, 0);
    if (!checkTree(volume, 0, 0, used))
        return dos::GeneralFailure;
    soundImage = now;
    soundDigest = nowDigest;
    haveSoundImage = true;
    return dos::Ok;
}

// Opens an image for a change and checks it first.
uint16_t openForChange(const DriveConfig& config, Volume& volume) {
    if (config.writeProtected)
        return dos::WriteProtected;
    if (uint16_t error = openVolume(config.hostFolder, true, volume))
        return error;
    return checkSound(volume);
}

// Opens the image (checked first, for a change) and looks up `path`: its directory in
// `table`, its index there in `index` (-1 when it is absent).
uint16_t openAt(const DriveConfig& config, const std::string& path, bool change, Volume& volume,
                Table& table, long& index) {
    if (uint16_t error =
            change ? openForChange(config, volume) : openVolume(config.hostFolder, false, volume))
        return error;
    return locate(volume, path, table, index);
}

// Up to `wanted` free clusters, lowest first.
std::vector<uint32_t> freeClusters(Volume& volume, uint64_t wanted) {
    std::vector<uint32_t> found;
    for (uint32_t cluster = 2; cluster < volume.layout.clusterCount + 2 && found.size() < wanted;
         ++cluster) {
        uint32_t value = 1;
        if (fatEntry(volume, cluster, value) && value == kFree)
            found.push_back(cluster);
    }
    return found;
}

// Links new clusters after a chain's last cluster (or as a new chain) and ends the chain.
void linkClusters(Volume& volume, uint32_t last, const std::vector<uint32_t>& added) {
    for (size_t i = 0; i < added.size(); ++i) {
        if (i == 0 && last)
            setFatEntry(volume, last, added[0]);
        if (i > 0)
            setFatEntry(volume, added[i - 1], added[i]);
    }
    if (!added.empty())
        setFatEntry(volume, added.back(), endOfChain(volume));
}

void freeChain(Volume& volume, const std::vector<uint32_t>& clusters, size_t from) {
    for (size_t i = from; i < clusters.size(); ++i)
        setFatEntry(volume, clusters[i], kFree);
}

// A free entry of a table; a full sub-directory grows by one zeroed cluster (its data,
// then the FATs); a full root directory cannot.
uint16_t freeSlot(Volume& volume, Table& table, size_t& index) {
    for (index = 0; index < table.count(); ++index)
        if (table.entry(index)[0] == 0 || table.entry(index)[0] == kDeleted)
            return dos::Ok;
    if (table.firstCluster == 0)
        return dos::AccessDenied;
    std::vector<uint32_t> clusters;
    if (uint16_t error = chainOf(volume, table.firstCluster, clusters))
        return error;
    std::vector<uint32_t> added = freeClusters(volume, 1);
    if (added.empty())
        return dos::AccessDenied;
    if (!transfer(volume, added, 0, volume.layout.clusterBytes(), nullptr, nullptr))
        return dos::WriteFault;
    linkClusters(volume, clusters.back(), added);
    if (uint16_t error = flushFat(volume))
        return error;
    return loadTable(volume, table.firstCluster, table);
}

// Marks the long-name parts just before an entry deleted: they belonged to its old name.
uint16_t dropLongName(Volume& volume, Table& table, size_t index) {
    for (size_t i = index; i-- > 0;) {
        uint8_t* part = table.entry(i);
        if (part[11] != kLongName || part[0] == kDeleted)
            break;
        part[0] = kDeleted;
        if (uint16_t error = writeTableEntry(volume, table, i))
            return error;
    }
    return dos::Ok;
}

uint16_t deleteEntry(Volume& volume, Table& table, size_t index) {
    table.entry(index)[0] = kDeleted;
    if (uint16_t error = writeTableEntry(volume, table, index))
        return error;
    return dropLongName(volume, table, index);
}

// Cuts a file to `size` bytes: the entry first, then the clusters it no longer needs.
uint16_t shrink(Volume& volume, Table& table, size_t index, uint32_t size) {
    uint8_t* entry = table.entry(index);
    std::vector<uint32_t> clusters;
    if (uint16_t error = chainOf(volume, entryCluster(entry), clusters))
        return error;
    uint32_t clusterBytes = volume.layout.clusterBytes();
    size_t keep = size_t((uint64_t(size) + clusterBytes - 1) / clusterBytes);
    setEntrySize(entry, size);
    if (keep == 0)
        putWord(entry, 26, 0);
    entry[11] |= dos::Archive;
    stampEntry(entry);
    if (uint16_t error = writeTableEntry(volume, table, index))
        return error;
    if (keep < clusters.size()) {
        if (keep > 0)
            setFatEntry(volume, clusters[keep - 1], endOfChain(volume));
        freeChain(volume, clusters, keep);
    }
    return flushFat(volume);
}

// Writes `count` bytes of `data` (zeros when null) at `position`, with zeros between the
// old end and `position`. A full disk takes what fits: `put` is the bytes written. The
// data goes first, then the FATs, then the entry.
uint16_t writeAt(Volume& volume, Table& table, size_t index, uint64_t position, const uint8_t* data,
                 uint32_t count, uint32_t& put) {
    put = 0;
    uint8_t* entry = table.entry(index);
    uint64_t size = entrySize(entry);
    uint64_t clusterBytes = volume.layout.clusterBytes();
    std::vector<uint32_t> clusters;
    if (uint16_t error = chainOf(volume, entryCluster(entry), clusters))
        return error;
    uint64_t end = std::min<uint64_t>(position + count, 0xFFFFFFFFu);
    uint64_t needed = (std::max(end, size) + clusterBytes - 1) / clusterBytes;
    std::vector<uint32_t> added;
    if (needed > clusters.size())
        added = freeClusters(volume, needed - clusters.size());
    end = std::min<uint64_t>(end, (clusters.size() + added.size()) * clusterBytes);
    if (end <= position)
        return dos::Ok; // nothing fits
    uint64_t newSize = std::max(size, end);
    uint64_t used = (newSize + clusterBytes - 1) / clusterBytes;
    added.resize(size_t(used > clusters.size() ? used - clusters.size() : 0));
    std::vector<uint32_t> all = clusters;
    all.insert(all.end(), added.begin(), added.end());
    if (position > size &&
        !transfer(volume, all, size, uint32_t(position - size), nullptr, nullptr))
        return dos::WriteFault;
    if (!transfer(volume, all, position, uint32_t(end - position), nullptr, data))
        return dos::WriteFault;
    linkClusters(volume, clusters.empty() ? 0 : clusters.back(), added);
    if (uint16_t error = flushFat(volume))
        return error;
    if (clusters.empty() && !added.empty())
        putWord(entry, 26, added[0]);
    setEntrySize(entry, uint32_t(newSize));
    entry[11] |= dos::Archive;
    stampEntry(entry);
    if (uint16_t error = writeTableEntry(volume, table, index))
        return error;
    put = uint32_t(end - position);
    return dos::Ok;
}

} // namespace pc::fat
