// pc/drives/dos_entry_fields.h — the fields of a DOS directory entry, as a FAT volume stores
// them and the DOS calls show them: a name in its DOS form and its 11 FCB bytes, and the
// packed time and date. The DOS names of host files and the paths are pc/dos/dos_names.h.
#pragma once
#include <cstdint>
#include <string>

namespace pc::dos {

// A character DOS takes in a name (either case): letters, digits and !#$%&'()-@^_`{}~.
bool isNameCharacter(char c);
// DOS's upper case, which changes the ASCII letters only.
char upper(char c);
std::string upperCase(const std::string& text);

// One path component in its DOS form ("NAME.EXT", upper case, name cut to 8 and extension
// to 3 characters). False when it holds a character DOS refuses ('?' and '*' only with
// `wildcards`).
bool normalizeComponent(const std::string& text, bool wildcards, std::string& dosName);

// The 11-character name and extension fields of a DOS name ("." and ".." included).
std::string fcbName(const std::string& dosName);
// fcbName without a string: what a search compares with its template, entry by entry.
void fillFcbFields(const std::string& dosName, char fields[11]);

// DOS packed time and date of a host time (local time, 1980 to 2107).
uint16_t packTime(int64_t seconds);
uint16_t packDate(int64_t seconds);
void packDateTime(int64_t seconds, uint16_t& packedTime, uint16_t& packedDate);

} // namespace pc::dos
