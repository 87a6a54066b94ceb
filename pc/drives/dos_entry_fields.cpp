// pc/drives/dos_entry_fields.cpp — the fields of a DOS directory entry: a name's DOS form
// and its FCB fields, and the packed time and date.
#include "pc/drives/dos_entry_fields.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace pc::dos {

// Turns host names and times into the forms a DOS directory entry stores. normalizeComponent
// checks and cuts one path component, and its result has the shape fillFcbFields expects: a base,
// then at most one dot with an extension. Times go through packDateTime, which clamps what DOS
// cannot express; packTime and packDate each keep one half of its result. The functions share no
// state and depend only on their arguments, apart from the local time zone.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string upperCase(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        c = upper(c);
    return result;
}

bool isNameCharacter(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero of its string, so without the second test a NUL
    // inside a name would pass.
    return strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

bool normalizeComponent(const std::string& text, bool wildcards, std::string& dosName) {
    size_t dot = text.find('.');
    std::string base = text.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // An empty base refuses ".", ".." and ".TXT"; a second dot refuses "A.B.C". "NAME." passes and
    // loses its dot.
    if (base.empty() || extension.find('.') != std::string::npos)
        return false;
    for (char c : base + extension) {
        bool wildcard = c == '?' || c == '*';
        if (!isNameCharacter(c) && !(wildcards && wildcard))
            return false;
    }
    // The cut comes after the check, so a bad character past the eighth still refuses the name.
    // "longfilename.text" becomes "LONGFILE.TEX".
    dosName = upperCase(base.substr(0, 8));
    if (!extension.empty())
        dosName += "." + upperCase(extension.substr(0, 3));
    return true;
}

void fillFcbFields(const std::string& dosName, char fields[11]) {
    memset(fields, ' ', 11);
    if (dosName == "." || dosName == "..") {
        memcpy(fields, dosName.data(), dosName.size());
        return;
    }
    size_t dot = dosName.find('.');
    // Without a dot, `dot` is npos, so the minimum falls to 8 or the name's length.
    memcpy(fields, dosName.data(), std::min({dot, size_t(8), dosName.size()}));
    if (dot != std::string::npos)
        memcpy(fields + 8, dosName.data() + dot + 1, std::min<size_t>(3, dosName.size() - dot - 1));
}

std::string fcbName(const std::string& dosName) {
    char fields[11];
    fillFcbFields(dosName, fields);
    return std::string(fields, 11);
}

void packDateTime(int64_t seconds, uint16_t& packedTime, uint16_t& packedDate) {
    time_t t = time_t(seconds);
    struct tm local;
    // tm_year counts from 1900, and the 7-bit year field counts from 1980: 80 to 207 fit.
    if (!localtime_r(&t, &local) || local.tm_year < 80) {
        packedTime = 0;
        packedDate = uint16_t((1 << 5) | 1); // 1980-01-01
    } else if (local.tm_year > 207) {
        packedTime = uint16_t((23 << 11) | (59 << 5) | 29);
        packedDate = uint16_t((127 << 9) | (12 << 5) | 31);
    } else {
        // Seconds are kept in steps of two: 13:45:30 packs to 0x6DAF. tm_mon starts at 0, DOS
        // months at 1.
        packedTime = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
        packedDate =
            uint16_t(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    }
}

uint16_t packTime(int64_t seconds) {
    uint16_t packedTime, packedDate;
    packDateTime(seconds, packedTime, packedDate);
    return packedTime;
}

uint16_t packDate(int64_t seconds) {
    uint16_t packedTime, packedDate;
    packDateTime(seconds, packedTime, packedDate);
    return packedDate;
}

} // namespace pc::dos
