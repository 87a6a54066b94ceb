// pc/dos/dos_names.cpp — 8.3 names, aliases, wildcard templates and path resolution. What a
// name's DOS form and FCB fields are, and the packed times, is in pc/drives/dos_entry_fields.cpp.
#include "pc/dos/dos_names.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "pc/dos/dos.h"
#include "pc/dos/dos_drives.h"
#include "pc/drives/dos_entry_fields.h"
#include "pc/machine.h"

namespace pc::dos {
namespace {

std::string lowerCase(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return result;
}

std::string usableCharacters(const std::string& text, size_t most) {
    std::string result;
    for (char c : text) {
        if (result.size() == most)
            break;
        if (isNameCharacter(c))
            result += upper(c);
    }
    return result;
}

// The alias of a host name that is not a short name, for the number `n`.
std::string makeAlias(const std::string& hostName, int n) {
    size_t start = hostName.find_first_not_of('.');
    std::string stripped = start == std::string::npos ? std::string() : hostName.substr(start);
    size_t dot = stripped.rfind('.');
    std::string base = usableCharacters(stripped.substr(0, dot), 6);
    std::string extension =
        dot == std::string::npos ? std::string() : usableCharacters(stripped.substr(dot + 1), 3);
    std::string tail = "~";
    tail += std::to_string(n);
    base = base.substr(0, std::min(base.size(), 8 - tail.size()));
    base += tail;
    if (!extension.empty())
        base += "." + extension;
    return base;
}

// The host name of a new file whose DOS name has the alias stem of a listed file
// ("SUNSET~1.TFD" beside "sunset_over_the_bay.tif"): that file's long stem with the new
// extension, so the new file keeps its alias stem whatever else the folder gets later.
// "" when no listed file has that alias stem or the long name is taken.
std::string companionHostName(const std::string& dosName, const std::vector<DosEntry>& entries) {
    size_t dot = dosName.find('.');
    std::string stem = dosName.substr(0, dot);
    if (stem.find('~') == std::string::npos)
        return std::string();
    std::string extension = dot == std::string::npos ? std::string() : dosName.substr(dot);
    for (const DosEntry& entry : entries) {
        if (entry.hostName.empty() || entry.dosName.substr(0, entry.dosName.find('.')) != stem ||
            upperCase(entry.hostName) == entry.dosName)
            continue;
        std::string name = hostStem(entry.hostName) + lowerCase(extension);
        for (const DosEntry& other : entries)
            if (other.hostName == name)
                return std::string();
        return name;
    }
    return std::string();
}

} // namespace

std::string hostStem(const std::string& hostName) {
    size_t start = hostName.find_first_not_of('.');
    size_t dot = hostName.rfind('.');
    return start == std::string::npos || dot == std::string::npos || dot < start
               ? hostName
               : hostName.substr(0, dot);
}

bool isShortName(const std::string& hostName) {
    size_t dot = hostName.find('.');
    size_t baseLength = dot == std::string::npos ? hostName.size() : dot;
    size_t extensionLength = dot == std::string::npos ? 0 : hostName.size() - dot - 1;
    if (baseLength == 0 || baseLength > 8 || extensionLength > 3)
        return false;
    if (dot != std::string::npos && extensionLength == 0)
        return false;
    for (size_t i = 0; i < hostName.size(); ++i)
        if (i != dot && !isNameCharacter(hostName[i]))
            return false;
    return true;
}

std::vector<std::string> assignDosNames(const std::vector<std::string>& hostNames) {
    std::vector<std::string> names(hostNames.size());
    std::unordered_set<std::string> taken(2 * hostNames.size());
    bool allNamed = true;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        std::string name = isShortName(hostNames[i]) ? upperCase(hostNames[i]) : std::string();
        if (!name.empty() && taken.insert(name).second)
            names[i] = std::move(name);
        else
            allNamed = false;
    }
    if (allNamed)
        return names;
    std::unordered_set<std::string> givenStems(2 * hostNames.size());
    for (const std::string& name : names)
        if (!name.empty())
            givenStems.insert(name.substr(0, name.find('.')));
    // The other names get aliases by host stem: the files of one stem (a picture and the
    // description, thumbnail or secured file that belongs to it) share one alias stem, and
    // no other stem is given it, so a file is never listed as belonging to another
    // picture however the folder changes. A second name of a stem whose extension gives
    // the same three letters forms a group of its own.
    std::vector<std::vector<size_t>> groups;
    std::unordered_map<std::string, size_t> groupOf; // host stem and its k-th extension -> group
    std::unordered_map<std::string, int> extensionCount;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        if (!names[i].empty())
            continue;
        std::string alias = makeAlias(hostNames[i], 0);
        std::string stem = hostStem(hostNames[i]);
        size_t dot = alias.find('.');
        std::string extension = dot == std::string::npos ? std::string() : alias.substr(dot);
        std::string key = stem + '/' + std::to_string(extensionCount[stem + '/' + extension]++);
        auto [at, added] = groupOf.emplace(key, groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].push_back(i);
    }
    // Per alias stem, the last number tried: every lower one was given or could not be.
    std::unordered_map<std::string, int> lastNumber;
    for (const std::vector<size_t>& group : groups) {
        std::string first = makeAlias(hostNames[group[0]], 0);
        for (int& n = lastNumber[first.substr(0, first.find('.'))];;) {
            ++n;
            std::string alias = makeAlias(hostNames[group[0]], n);
            std::string aliasStem = alias.substr(0, alias.find('.'));
            bool free = !givenStems.count(aliasStem);
            for (size_t member : group)
                free = free && !taken.count(makeAlias(hostNames[member], n));
            if (!free)
                continue;
            givenStems.insert(aliasStem);
            for (size_t member : group) {
                names[member] = makeAlias(hostNames[member], n);
                taken.insert(names[member]);
            }
            break;
        }
    }
    return names;
}

bool isDeviceName(const std::string& dosName) {
    static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                           "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    std::string base = upperCase(dosName.substr(0, dosName.find('.')));
    for (const char* device : kDevices)
        if (base == device)
            return true;
    return false;
}

bool makeSearchTemplate(const std::string& pattern, char searchTemplate[11]) {
    memset(searchTemplate, ' ', 11);
    if (pattern == "." || pattern == "..") {
        memcpy(searchTemplate, pattern.data(), pattern.size());
        return true;
    }
    std::string checked;
    if (!normalizeComponent(pattern, true, checked))
        return false;
    size_t dot = pattern.find('.');
    std::string fields[2] = {pattern.substr(0, dot),
                             dot == std::string::npos ? std::string() : pattern.substr(dot + 1)};
    const size_t widths[2] = {8, 3};
    char* out[2] = {searchTemplate, searchTemplate + 8};
    for (int f = 0; f < 2; ++f) {
        for (size_t i = 0; i < fields[f].size() && i < widths[f]; ++i) {
            if (fields[f][i] == '*') {
                memset(out[f] + i, '?', widths[f] - i);
                break;
            }
            out[f][i] = upper(fields[f][i]);
        }
    }
    return true;
}

bool matchesTemplate(const char searchTemplate[11], const std::string& dosName) {
    char fields[11];
    fillFcbFields(dosName, fields);
    return matchesFields(searchTemplate, fields);
}

std::string joinDirectories(const std::vector<std::string>& directories) {
    std::string joined;
    for (const std::string& directory : directories) {
        if (!joined.empty())
            joined += '\\';
        joined += directory;
    }
    return joined;
}

std::vector<std::string> splitDirectories(const std::string& joined) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < joined.size()) {
        size_t end = joined.find('\\', start);
        if (end == std::string::npos)
            end = joined.size();
        if (end > start)
            parts.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

uint16_t parsePath(const char* path, bool wildcards, DosPath& parsed) {
    parsed = DosPath();
    std::string text = path ? path : "";
    parsed.drive = machine().dos.currentDrive;
    if (text.size() >= 2 && text[1] == ':') {
        char letter = upper(text[0]);
        if (letter < 'A' || letter > 'Z')
            return PathNotFound;
        parsed.drive = uint8_t(letter - 'A');
        text.erase(0, 2);
    }
    if (!driveExists(parsed.drive))
        return PathNotFound;
    bool absolute = !text.empty() && (text[0] == '\\' || text[0] == '/');
    if (!absolute)
        parsed.directories = splitDirectories(currentDirectoryOf(parsed.drive));

    std::vector<std::string> components;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            components.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    bool endsInSeparator = !text.empty() && (text.back() == '\\' || text.back() == '/');
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        bool last = i + 1 == components.size() && !endsInSeparator;
        if (component == ".")
            continue;
        if (component == "..") {
            if (parsed.directories.empty())
                return PathNotFound; // never above the drive's root
            parsed.directories.pop_back();
            continue;
        }
        std::string name;
        if (!normalizeComponent(component, wildcards && last, name))
            return PathNotFound;
        if (isDeviceName(name))
            return last ? AccessDenied : PathNotFound;
        if (last)
            parsed.name = name;
        else
            parsed.directories.push_back(name);
    }
    return Ok;
}

namespace {

// The DOS names of a directory's host entries follow from the entries alone, so a listing
// that reads as an earlier one of the same directory takes that one's named entries:
// working the names out again costs far more than reading a few thousand entries. The
// directory is read anew at every listing, so nothing goes stale. The last listing made
// from the named entries is kept with the entries merged into it (the dots and the virtual
// files), and shared by the next listing that merges the same ones.
struct NamedListing {
    std::string directory;       // the drive's host folder or image, and the directory in it
    DriveListing listed;         // as the storage listed them
    std::vector<DosEntry> named; // with their DOS names, in the order of those
    std::vector<DosEntry> added; // the dots, then the virtual files, merged into `merged`
    DosListing merged;
};
constexpr size_t kNamedListings = 4;
NamedListing namedListings[kNamedListings];
size_t nextNamedListing = 0;

bool sameEntries(const std::vector<DriveEntry>& a, const std::vector<DriveEntry>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const DriveEntry& x, const DriveEntry& y) {
            return x.directory == y.directory && x.attributes == y.attributes && x.name == y.name;
        });
}

bool byDosName(const DosEntry& a, const DosEntry& b) {
    return a.dosName < b.dosName;
}

bool sameAdded(const std::vector<DosEntry>& a, const std::vector<DosEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const DosEntry& x, const DosEntry& y) {
                          return x.hostName == y.hostName && x.dosName == y.dosName &&
                                 x.attributes == y.attributes && x.size == y.size &&
                                 x.modified == y.modified && x.isVirtual == y.isVirtual;
                      });
}

// The host entries as DOS names them (read-only, size and time come from describeEntry).
NamedListing& nameEntries(const std::string& directory, bool storedNames,
                          const DriveListing& listed) {
    for (NamedListing& listing : namedListings)
        if (listing.listed && listing.directory == directory &&
            (listing.listed == listed || sameEntries(*listing.listed, *listed))) {
            listing.listed = listed; // the storage may give this one again
            return listing;
        }
    NamedListing& listing = namedListings[nextNamedListing];
    nextNamedListing = (nextNamedListing + 1) % kNamedListings;
    listing.directory = directory;
    listing.listed = listed;
    listing.added.clear();
    listing.merged.reset();
    std::vector<const DriveEntry*> hostEntries;
    hostEntries.reserve(listed->size());
    for (const DriveEntry& entry : *listed)
        hostEntries.push_back(&entry);
    std::sort(hostEntries.begin(), hostEntries.end(),
              [](const DriveEntry* a, const DriveEntry* b) { return a->name < b->name; });
    std::vector<std::string> hostNames;
    hostNames.reserve(hostEntries.size());
    for (const DriveEntry* entry : hostEntries)
        hostNames.push_back(entry->name);
    std::vector<std::string> dosNames = storedNames ? hostNames : assignDosNames(hostNames);
    listing.named.clear();
    listing.named.reserve(hostEntries.size());
    for (size_t i = 0; i < hostEntries.size(); ++i) {
        const DriveEntry& host = *hostEntries[i];
        DosEntry entry;
        entry.hostName = host.name;
        entry.dosName = dosNames[i];
        entry.attributes = host.directory ? uint8_t(Directory) : uint8_t(Archive);
        if (host.name[0] == '.')
            entry.attributes |= Hidden;
        if (storedNames)
            entry.attributes = host.attributes;
        listing.named.push_back(std::move(entry));
    }
    if (!std::is_sorted(listing.named.begin(), listing.named.end(), byDosName))
        std::stable_sort(listing.named.begin(), listing.named.end(), byDosName);
    return listing;
}

} // namespace

uint16_t listDirectory(uint8_t drive, const std::vector<std::string>& directories,
                       const std::string& hostDirectory, bool dots, DosListing& entries) {
    static const DosListing kEmpty = std::make_shared<const std::vector<DosEntry>>();
    entries = kEmpty;
    const DriveConfig& config = driveConfig(drive);
    if (config.kind == DriveFloppy && !config.diskPresent)
        return directories.empty() ? uint16_t(Ok) : uint16_t(PathNotFound);
    const Drive& storage = driveStorage(drive);
    DriveListing hostEntries;
    if (uint16_t error = onStorage(drive, false, AreaDirectory, [&] {
            return storage.list(config, hostDirectory, hostEntries);
        }))
        return error;
    const std::string listed =
        std::string(config.hostFolder) + '\0' + hostDirectory + (storage.storedNames ? "\1" : "\0");
    NamedListing& listing = nameEntries(listed, storage.storedNames, hostEntries);

    // The dots, then the virtual files in the order of their names.
    std::vector<DosEntry> added;
    if (dots && !directories.empty()) {
        DriveEntry self;
        driveStorage(drive).stat(config, hostDirectory, self);
        DosEntry dot;
        dot.attributes = Directory;
        dot.modified = self.modified;
        dot.dosName = ".";
        added.push_back(dot);
        dot.dosName = "..";
        added.push_back(dot);
    }
    const size_t dotCount = added.size();
    std::string directory = joinDirectories(directories);
    for (const VirtualFile& file : machine().dos.virtualFiles) {
        if (!file.used || file.drive != drive || upperCase(file.directory) != directory)
            continue;
        DosEntry entry;
        entry.dosName = upperCase(file.name);
        entry.attributes = Archive | ReadOnly;
        entry.size = file.size;
        entry.modified = 315532800; // 1980-01-01
        entry.isVirtual = true;
        added.push_back(entry);
    }
    std::stable_sort(added.begin() + long(dotCount), added.end(), byDosName);
    if (!listing.merged || !sameAdded(listing.added, added)) {
        auto merged = std::make_shared<std::vector<DosEntry>>();
        merged->reserve(listing.named.size() + added.size());
        merged->insert(merged->end(), added.begin(), added.begin() + long(dotCount));
        // Both lists are in the order of their DOS names; the virtual files stand in front
        // of the host's of the same name.
        auto file = added.begin() + long(dotCount);
        for (const DosEntry& entry : listing.named) {
            for (; file != added.end() && byDosName(*file, entry); ++file)
                merged->push_back(*file);
            if (file == added.end() || file->dosName != entry.dosName)
                merged->push_back(entry);
        }
        merged->insert(merged->end(), file, added.end());
        listing.added = std::move(added);
        listing.merged = std::move(merged);
    }
    entries = listing.merged;
    return Ok;
}

uint16_t resolveDirectory(uint8_t drive, const std::vector<std::string>& directories,
                          std::string& hostDirectory) {
    hostDirectory.clear();
    std::vector<std::string> walked;
    DosListing entries;
    for (const std::string& directory : directories) {
        if (uint16_t error = listDirectory(drive, walked, hostDirectory, false, entries))
            return error == FileNotFound ? uint16_t(PathNotFound) : error;
        auto found = std::find_if(entries->begin(), entries->end(), [&](const DosEntry& entry) {
            return entry.dosName == directory && (entry.attributes & Directory);
        });
        if (found == entries->end())
            return PathNotFound;
        hostDirectory += (hostDirectory.empty() ? "" : "/") + found->hostName;
        walked.push_back(directory);
    }
    return Ok;
}

std::string ResolvedPath::hostPath() const {
    std::string name = found ? entry.hostName : newHostName;
    if (!found && name.empty())
        name = lowerCase(path.name); // DOS creates lower case
    if (name.empty())
        return hostDirectory;
    return hostDirectory.empty() ? name : hostDirectory + "/" + name;
}

uint16_t resolvePath(const char* dosPath, ResolvedPath& resolved) {
    resolved = ResolvedPath();
    if (uint16_t error = parsePath(dosPath, false, resolved.path))
        return error;
    return lookUp(resolved);
}

uint16_t lookUp(ResolvedPath& resolved) {
    resolved.found = false;
    if (uint16_t error = resolveDirectory(resolved.path.drive, resolved.path.directories,
                                          resolved.hostDirectory))
        return error;
    if (resolved.path.name.empty())
        return Ok;
    DosListing entries;
    if (uint16_t error = listDirectory(resolved.path.drive, resolved.path.directories,
                                       resolved.hostDirectory, false, entries))
        return error;
    for (const DosEntry& entry : *entries) {
        if (entry.dosName == resolved.path.name) {
            resolved.entry = entry;
            resolved.found = true; // hostPath() now names the entry's host file
            resolved.found =
                describeEntry(resolved.path.drive, resolved.hostPath(), resolved.entry);
            return Ok;
        }
    }
    resolved.newHostName = companionHostName(resolved.path.name, *entries);
    return Ok;
}

bool describeEntry(uint8_t drive, const std::string& hostPath, DosEntry& entry) {
    if (entry.isVirtual || entry.hostName.empty())
        return true;
    DriveEntry now;
    if (driveStorage(drive).stat(driveConfig(drive), hostPath, now) != Ok ||
        now.directory != ((entry.attributes & Directory) != 0))
        return false;
    entry.size = now.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(now.size);
    entry.modified = now.modified;
    entry.attributes &= uint8_t(~ReadOnly);
    if (!now.directory && now.readOnly)
        entry.attributes |= ReadOnly;
    if (driveStorage(drive).storedNames)
        entry.attributes = now.attributes;
    return true;
}

} // namespace pc::dos
