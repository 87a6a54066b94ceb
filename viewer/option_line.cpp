// viewer/option_line.cpp — parsing of the command tail into ViewerSettings.
#include "viewer/option_line.h"

#include <cstring>
#include <iterator>

#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace viewer {

ViewerSettings settings;

namespace {

// Keywords in the order they are tested, with where their number starts (0: no number).
struct Keyword {
    const char* word;
    int valueOffset;
};
constexpr Keyword kKeywords[] = {
    {"blocksmooth", 0}, {"onepass", 0},   {"thumb", 0},      {"centre", 0},
    {"blank", 0},       {"aspect", 0},    {"sizex", 8},      {"sizey", 8},
    {"r", 2},           {"greyscale", 0}, {"maxmemory", 10}, {"nodither", 0},
};

constexpr ModeGeometry kModes[32] = {
    /* 0 */ {DisplayDirect, 320, 200, 640, 0x10D},
    /* 1 */ {DisplaySixteen, 320, 200, 40, 0x0D},
    /* 2 */ {DisplaySixteen, 640, 200, 80, 0x0E},
    /* 3 */ {DisplaySixteen, 640, 350, 80, 0x10},
    /* 4 */ {DisplaySixteen, 640, 480, 80, 0x12},
    /* 5 */ {DisplayTwoFiftySix, 320, 200, 80, 0x13},
    /* 6 */ {DisplayTwoFiftySix, 320, 400, 80, 0x13},
    /* 7 */ {DisplayTwoFiftySix, 360, 480, 90, 0x13},
    /* 8 */ {DisplayTwoFiftySix, 640, 400, 640, 0x100},
    /* 9 */ {DisplayTwoFiftySix, 640, 480, 640, 0x101},
    /* 10 */ {DisplaySixteen, 800, 600, 100, 0x102},
    /* 11 */ {DisplayTwoFiftySix, 800, 600, 800, 0x103},
    /* 12 */ {DisplaySixteen, 1024, 768, 128, 0x104},
    /* 13 */ {DisplayTwoFiftySix, 1024, 768, 1024, 0x105},
    /* 14 */ {DisplayDirect, 0, 0, 0, 0}, // not used: geometry of 17
    /* 15 */ {DisplaySixteen, 1280, 1024, 160, 0x106},
    /* 16 */ {DisplayTwoFiftySix, 1280, 1024, 1280, 0x107},
    /* 17 */ {DisplayDirect, 320, 200, 640, 0x10D},
    /* 18 */ {DisplayDirect, 320, 200, 640, 0x10E},
    /* 19 */ {DisplayDirect, 320, 200, 960, 0x10F},
    /* 20 */ {DisplayDirect, 640, 480, 1280, 0x110},
    /* 21 */ {DisplayDirect, 640, 480, 1280, 0x111},
    /* 22 */ {DisplayDirect, 640, 480, 1920, 0x112},
    /* 23 */ {DisplayDirect, 800, 600, 1600, 0x113},
    /* 24 */ {DisplayDirect, 800, 600, 1600, 0x114},
    /* 25 */ {DisplayDirect, 800, 600, 2400, 0x115},
    /* 26 */ {DisplayDirect, 1024, 768, 2048, 0x116},
    /* 27 */ {DisplayDirect, 1024, 768, 2048, 0x117},
    /* 28 */ {DisplayDirect, 1024, 768, 3072, 0x118},
    /* 29 */ {DisplayDirect, 1280, 1024, 2560, 0x119},
    /* 30 */ {DisplayDirect, 1280, 1024, 2560, 0x11A},
    /* 31 */ {DisplayDirect, 1280, 1024, 3840, 0x11B},
};

constexpr int kBufferBytes = 1 + 127 + 2 + 8; // length byte, text, NUL + CR, slack
constexpr int kSlashSearchBytes = 80;

// True when the NUL-terminated token is a non-empty prefix of `word` after folding
// 'A'..'Z' to lower case.
bool tokenMatches(const char* token, const char* word) {
    if (*token == 0)
        return false;
    for (; *token != 0; ++token, ++word) {
        char c = *token;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (*word == 0 || c != *word)
            return false;
    }
    return true;
}

// Reads a decimal number at `text`: digits accumulate in 16 bits; a '/' met while reading
// makes the value 0; the first other non-digit ends it. `text` moves to where reading
// stopped.
uint16_t readNumber(const char*& text, const char* end) {
    uint16_t value = 0;
    for (; text < end; ++text) {
        if (*text == '/')
            return 0;
        if (*text < '0' || *text > '9')
            break;
        value = uint16_t(value * 10 + (*text - '0'));
    }
    return value;
}

void applyModeNumber(ViewerSettings& into) {
    switch (into.modeNumber) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 10:
    case 12:
    case 15:
        into.displayClass = DisplaySixteen;
        into.desiredColours = 16;
        into.quantizeColours = 1;
        if ((into.modeNumber == 1 || into.modeNumber == 2) && into.greyscale != 0)
            into.desiredColours = 4;
        break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
    case 13:
    case 16:
        into.displayClass = DisplayTwoFiftySix;
        into.desiredColours = 256;
        into.quantizeColours = 1;
        break;
    default:
        into.displayClass = DisplayDirect;
        break;
    }
}

// Applies keyword `index` found at `token`; returns where the search for the next option
// goes on (after the number for keywords that take one).
const char* applyKeyword(int index, const char* token, const char* end, ViewerSettings& into) {
    uint16_t value = 0;
    const char* after = token;
    if (kKeywords[index].valueOffset != 0) {
        after = token + kKeywords[index].valueOffset;
        if (after > end)
            after = end;
        value = readNumber(after, end);
    }
    switch (index) {
    case 0:
        into.blockSmoothing = 1;
        break;
    case 1:
        into.twoPassQuantize = 0;
        break;
    case 2:
        into.thumbnailRun = 1;
        break;
    case 3:
        into.centre = 1;
        break;
    case 4:
        break; // "blank": accepted, no effect
    case 5:
        into.aspect = 1;
        break;
    case 6:
        into.sizeX = value;
        break;
    case 7:
        into.sizeY = value;
        break;
    case 8:
        into.modeNumber = value;
        applyModeNumber(into);
        break;
    case 9:
        into.greyscale = 1;
        into.outColourSpace = ColourGreyscale;
        break;
    case 10:
        break; // "maxmemory": the number is read and has no effect
    case 11:
        into.useDithering = 0;
        break;
    }
    return after;
}

} // namespace

void parseOptionLine(const std::string& tail, ViewerSettings& into) {
    // Buffer: length byte, the text with every space made a NUL, NUL for the CR, then CR.
    char buffer[kBufferBytes] = {};
    size_t length = tail.size() > 127 ? 127 : tail.size();
    buffer[0] = char(length);
    for (size_t i = 0; i < length; ++i) {
        char c = tail[i];
        if (c == '\r') { // a CR inside the text ends it, as DOS's tail does
            length = i;
            break;
        }
        buffer[1 + i] = c == ' ' ? 0 : c;
    }
    buffer[1 + length] = 0;
    buffer[2 + length] = '\r';
    const char* end = buffer + 1 + length; // the NUL that replaced the CR

    // The name starts after the leading space (text position 1) and ends at its NUL.
    std::memset(into.fileName, 0, kFileNameBytes);
    for (const char* p = buffer + 2; p < end && *p != 0; ++p)
        into.fileName[p - (buffer + 2)] = *p;

    const char* slash = nullptr;
    for (int i = 0; i < kSlashSearchBytes && buffer + i < end; ++i) {
        if (buffer[i] == '/') {
            slash = buffer + i;
            break;
        }
    }
    if (slash != nullptr) {
        const char* token = slash + 3; // the environment writes "/ /" before the first option
        while (token < end) {
            const char* next = token;
            for (int k = 0; k < int(std::size(kKeywords)); ++k) {
                if (tokenMatches(token, kKeywords[k].word)) {
                    next = applyKeyword(k, token, end, into);
                    break;
                }
            }
            // Skip to the next option or the end.
            while (next < end && *next != '/')
                ++next;
            if (next >= end)
                break;
            token = next + 1;
        }
    }

    if (into.thumbnailRun != 0) {
        into.desiredColours = 16;
        into.greyscale = 1;
        into.outColourSpace = ColourGreyscale;
        into.displayClass = DisplaySixteen;
    }
}

void parseOptionLine() {
    const uint16_t psp = pc::dos::getPsp();
    const uint8_t length = pc::peek8(psp, 0x80);
    std::string tail(reinterpret_cast<const char*>(pc::real(psp, 0x81)),
                     length > 127 ? 127 : length);
    parseOptionLine(tail, settings);
}

ModeGeometry modeGeometry(uint16_t modeNumber) {
    if (modeNumber == 0 || modeNumber == 14 || modeNumber >= std::size(kModes))
        return kModes[17];
    return kModes[modeNumber];
}

FileKind fileKindOf(const char* fileName, char formatLetter) {
    const size_t length = std::strlen(fileName);
    const char letter = length >= 3 ? fileName[length - 3] : 0;
    if (letter == formatLetter)
        return FileKind::Plain;
    if (letter == 's')
        return FileKind::Secured;
    return FileKind::Other;
}

} // namespace viewer
