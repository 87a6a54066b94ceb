// pc/dos/dos_names.h — how DOS names the host's files: 8.3 names in upper case, stable
// aliases for host names that are not 8.3 names, wildcard templates, and DOS paths
// parsed and resolved, one case-insensitive look-up per component, to host paths inside
// their drive. Nothing is cached: every look-up lists the host directory anew. A name's DOS
// form, its FCB fields and the packed times are the drives' too: pc/drives/dos_entry_fields.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/drives/dos_entry_fields.h"

namespace pc::dos {

// A directory entry as DOS shows it.
struct DosEntry {
    std::string hostName; // host name inside its directory ("" for "." and "..", virtual files)
    std::string dosName;  // "NAME.EXT" in upper case, or "." and ".."
    uint8_t attributes = 0;
    uint32_t size = 0;
    int64_t modified = 0; // seconds since the epoch
    bool isVirtual = false;
};

// A host name that DOS can show as it stands: 1 to 8 characters, optionally a dot and 1 to
// 3 more, every one valid in a DOS name (either case).
bool isShortName(const std::string& hostName);
// A host name without its last extension ("sunset_over_the_bay" of
// "sunset_over_the_bay.tif"); a name whose only dot leads it is all stem.
std::string hostStem(const std::string& hostName);
// The DOS names of one directory's host names (given in the directory's sorted order):
// short names in upper case, the others (and short names whose upper-case form is taken)
// an alias: the first six usable characters, "~N", the first three of the extension.
// Host names with the same stem share the alias stem ("~N"), which no other stem gets.
std::vector<std::string> assignDosNames(const std::vector<std::string>& hostNames);

// CON, PRN, AUX, NUL, COMn, LPTn and CLOCK$, with or without an extension.
bool isDeviceName(const std::string& dosName);

// The search template of a pattern: "*" fills the rest of its field with '?'. False when
// the pattern holds a character DOS refuses.
bool makeSearchTemplate(const std::string& pattern, char searchTemplate[11]);
bool matchesTemplate(const char searchTemplate[11], const std::string& dosName);
inline bool matchesFields(const char searchTemplate[11], const char fields[11]) {
    for (int i = 0; i < 11; ++i)
        if (searchTemplate[i] != '?' && searchTemplate[i] != fields[i])
            return false;
    return true;
}

// A DOS path taken apart: drive, the directories from the root, and the last component.
struct DosPath {
    uint8_t drive = 0;                    // 0 = A
    std::vector<std::string> directories; // DOS names from the root
    std::string name;                     // last component; "" when the path names a directory
};
// Drive letter, "\" or "/", "." and ".."; relative paths start at the drive's current
// directory. ".." past the root and names DOS refuses are PathNotFound, device names
// AccessDenied; the last component may hold wildcards with `wildcards`.
uint16_t parsePath(const char* path, bool wildcards, DosPath& parsed);
// "SUB\DIR" for {"SUB", "DIR"}.
std::string joinDirectories(const std::vector<std::string>& directories);
std::vector<std::string> splitDirectories(const std::string& joined);

// The entries of a directory as DOS sees it, sorted by DOS name, with the drive's virtual
// files; with `dots`, a sub-directory starts with "." and "..". The host entries carry
// their names, directory and hidden attributes; describeEntry adds the rest. A listing
// never changes once made, so listings that come out alike share one.
using DosListing = std::shared_ptr<const std::vector<DosEntry>>;
uint16_t listDirectory(uint8_t drive, const std::vector<std::string>& directories,
                       const std::string& hostDirectory, bool dots, DosListing& entries);
// The host path (relative to the drive's root) of a DOS directory; PathNotFound when a
// component is missing or not a directory.
uint16_t resolveDirectory(uint8_t drive, const std::vector<std::string>& directories,
                          std::string& hostDirectory);

// Fills in read-only, size and time of a listed entry from the host, as it is now. False
// when the entry has gone or changed kind.
bool describeEntry(uint8_t drive, const std::string& hostPath, DosEntry& entry);

// A parsed path looked up: its directory's host path and, when found, its entry.
struct ResolvedPath {
    DosPath path;
    std::string hostDirectory;
    bool found = false;
    DosEntry entry;
    // When not found: the host name a new file gets, "" for the DOS name in lower case. A
    // name with the alias stem of a listed file takes that file's long stem.
    std::string newHostName;
    std::string hostPath() const; // of the entry, or of a new file DOS would create
};
uint16_t resolvePath(const char* dosPath, ResolvedPath& resolved);
// The look-up half of resolvePath, for a `resolved.path` already parsed.
uint16_t lookUp(ResolvedPath& resolved);

} // namespace pc::dos
