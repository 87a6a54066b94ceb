// pc/keyboard.cpp — the BIOS keyboard buffer and shift flags, and key names. INT 16h is
// in pc/bios_system.cpp, the DOS character input in pc/dos_console.cpp.
#include "pc/keyboard.h"

#include <cctype>
#include <cstring>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "pc/power.h"

namespace pc {

namespace {

// Keeps a ring of keys and a byte of shift flags in the BIOS data area of the machine's memory,
// and turns key names and characters into 16-bit key codes, scan code in the high byte and
// character (or 0) in the low one. pushKey() writes at the tail and popKey() reads at the head,
// both stepping with nextSlot(). The translators touch no machine state; a caller hands their
// result to pushKey(). initKeyboard() has to run first: in zeroed memory head and tail are 0, and
// the first key would land on the start of the BIOS data area.
constexpr uint16_t kBufferStart = map::kKeyboardBuffer;
constexpr uint16_t kBufferEnd = map::kKeyboardBuffer + 32;

// Steps one word and wraps: 1Eh goes to 20h, while 3Ch goes to 3Eh, which is the end, and so back
// to 1Eh.
uint16_t nextSlot(uint16_t offset) {
    offset = uint16_t(offset + 2);
    return offset >= kBufferEnd ? kBufferStart : offset;
}

// Scan codes of the US layout for printable ASCII, unshifted and shifted forms.
struct KeyCap {
    char plain, shifted;
    uint8_t scan;
};
constexpr KeyCap kKeyCaps[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03},  {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D},  {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
    {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19},  {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
    {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
    {'j', 'J', 0x24}, {'k', 'K', 0x25},  {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30},  {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35},  {' ', ' ', 0x39},
};

// Matches either form of a key, so 'a' and 'A' find the same cap. The space has equal forms and
// counts as unshifted.
const KeyCap* findCap(char character, bool& shifted) {
    for (const KeyCap& cap : kKeyCaps) {
        if (cap.plain == character || cap.shifted == character) {
            shifted = cap.plain != character;
            return &cap;
        }
    }
    return nullptr;
}

// Named keys without a character of their own, with their Shift, Ctrl and Alt forms.
struct NamedKey {
    const char* name;
    // Whole key codes, not bare scan codes: plain Enter is 1C0Dh, scan code 1Ch with carriage
    // return 0Dh, and Ctrl turns the low byte into line feed 0Ah.
    uint16_t plain, shift, control, alt;
};
constexpr NamedKey kNamedKeys[] = {
    {"Enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},     {"Esc", 0x011B, 0x011B, 0x011B, 0x0100},
    {"Tab", 0x0F09, 0x0F00, 0x9400, 0xA500},       {"Space", 0x3920, 0x3920, 0x3920, 0x3920},
    {"Backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00}, {"Up", 0x4800, 0x4800, 0x8D00, 0x9800},
    {"Down", 0x5000, 0x5000, 0x9100, 0xA000},      {"Left", 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {"Right", 0x4D00, 0x4D00, 0x7400, 0x9D00},     {"Home", 0x4700, 0x4700, 0x7700, 0x9700},
    {"End", 0x4F00, 0x4F00, 0x7500, 0x9F00},       {"PgUp", 0x4900, 0x4900, 0x8400, 0x9900},
    {"PgDn", 0x5100, 0x5100, 0x7600, 0xA100},      {"Ins", 0x5200, 0x5200, 0x9200, 0xA200},
    {"Del", 0x5300, 0x5300, 0x9300, 0xA300},       {"F11", 0x8500, 0x8700, 0x8900, 0x8B00},
    {"F12", 0x8600, 0x8800, 0x8A00, 0x8C00},
};

// Keypad keys 0-9 and the dot: Num Lock off gives the cursor keys, on the characters.
constexpr uint16_t kKeypadOff[11] = {0x5200, 0x4F00, 0x5000, 0x5100, 0x4B00, 0x4C00,
                                     0x4D00, 0x4700, 0x4800, 0x4900, 0x5300};
constexpr uint8_t kKeypadScan[11] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C,
                                     0x4D, 0x47, 0x48, 0x49, 0x53};

// The values index kBase in functionKey() and forms in keyWithModifier(), so their order must stay
// plain, Shift, Ctrl, Alt.
enum Modifier { None, Shift, Ctrl, AltKey };

// Handles F1 to F10, whose scan codes run in sequence for each modifier: Shift+F3 is 54h + 3 - 1 =
// 56h, giving 5600h.
bool functionKey(const std::string& name, Modifier modifier, uint16_t& code) {
    if (name.size() < 2 || name[0] != 'F' || !std::isdigit(uint8_t(name[1])))
        return false;
    int number = std::atoi(name.c_str() + 1);
    // Comparing with the number written back out refuses spellings such as "F01" or "F1x", which
    // atoi alone would accept as 1.
    if (number < 1 || number > 10 ||
        name.compare(1, std::string::npos, std::to_string(number)) != 0)
        return false;
    static const uint8_t kBase[4] = {0x3B, 0x54, 0x5E, 0x68};
    code = uint16_t((kBase[modifier] + number - 1) << 8);
    return true;
}

// Tries the named keys, then F1 to F10, then the keypad, then a single character. code is written
// only when the result is true.
bool keyWithModifier(const std::string& name, Modifier modifier, bool numLock, uint16_t& code) {
    for (const NamedKey& key : kNamedKeys) {
        if (name == key.name) {
            const uint16_t forms[4] = {key.plain, key.shift, key.control, key.alt};
            code = forms[modifier];
            return true;
        }
    }
    // F11 and F12 were already found in kNamedKeys; their codes do not continue the F1 to F10
    // sequence.
    if (functionKey(name, modifier, code))
        return true;
    // Keypad names count only without a modifier; "Shift+Kp7" falls through to the length check
    // below and fails.
    if (name.size() >= 3 && name.compare(0, 2, "Kp") == 0 && modifier == None) {
        int index = -1;
        if (name == "KpDot")
            index = 10;
        else if (name.size() == 3 && std::isdigit(uint8_t(name[2])))
            index = name[2] - '0';
        if (index < 0)
            return false;
        // Kp7 gives 4700h (Home) with Num Lock off and 4737h, scan code 47h with the character
        // '7', with it on.
        if (!numLock)
            code = kKeypadOff[index];
        else
            code = uint16_t((kKeypadScan[index] << 8) | (index == 10 ? '.' : '0' + index));
        return true;
    }
    if (name.size() != 1)
        return false;
    bool shifted = false;
    const KeyCap* cap = findCap(name[0], shifted);
    // A lone blank is not a key name; "Space" in kNamedKeys is. The table keeps the blank for
    // characterKey().
    if (!cap || name[0] == ' ')
        return false;
    char plain = cap->plain;
    switch (modifier) {
    case None:
        // The low byte is the character as given, so "a" is 1E61h and "A" is 1E41h without any
        // Shift prefix.
        code = uint16_t((cap->scan << 8) | uint8_t(name[0]));
        return true;
    case Shift:
        code = uint16_t((cap->scan << 8) | uint8_t(cap->shifted));
        return true;
    case Ctrl:
        // Ctrl works on letters alone, mapping a to z onto 1 to 26: Ctrl+C is 2E03h.
        if (!std::isalpha(uint8_t(plain)))
            return false;
        code = uint16_t((cap->scan << 8) | (plain - 'a' + 1));
        return true;
    case AltKey:
        if (std::isdigit(uint8_t(plain))) // Alt+1 .. Alt+9, Alt+0: 7800h .. 8100h
            code = uint16_t((0x78 + (plain == '0' ? 9 : plain - '1')) << 8);
        else if (plain == '-')
            code = 0x8200;
        else if (plain == '=')
            code = 0x8300;
        else
            code = uint16_t(cap->scan << 8);
        return true;
    }
    return false;
}

} // namespace

namespace keyboard {

// Returns false and drops the key when the ring is full. Equal head and tail mean empty, so one
// slot stays unused and the 16 words hold 15 keys: with head 1Eh and tail 3Ch, the next slot wraps
// to 1Eh and the push is refused.
bool pushKey(uint16_t key) {
    uint16_t tail = peek16(map::kBiosData, map::kKeyboardTail);
    uint16_t next = nextSlot(tail);
    if (next == peek16(map::kBiosData, map::kKeyboardHead))
        return false;
    poke16(map::kBiosData, tail, key);
    poke16(map::kBiosData, map::kKeyboardTail, next);
    return true;
}

bool bufferEmpty() {
    return peek16(map::kBiosData, map::kKeyboardHead) == peek16(map::kBiosData, map::kKeyboardTail);
}

// Leaves key untouched when the buffer is empty. The word stays in its slot until a later push
// overwrites it.
bool popKey(uint16_t& key) {
    if (bufferEmpty())
        return false;
    uint16_t head = peek16(map::kBiosData, map::kKeyboardHead);
    key = peek16(map::kBiosData, head);
    poke16(map::kBiosData, map::kKeyboardHead, nextSlot(head));
    return true;
}

void clearBuffer() {
    // Moving the head up to the tail empties the ring wherever it stands, with no need to go back
    // to its start.
    poke16(map::kBiosData, map::kKeyboardHead, peek16(map::kBiosData, map::kKeyboardTail));
    machine().input.pendingScanCode = 0;
}

void foundNoKey() {
    // The flag is set before idling, so it already stands while clock::idle() runs.
    machine().input.waitingForKey = 1;
    clock::idle();
}

uint8_t shiftFlags() {
    return peek8(map::kBiosData, map::kShiftFlags);
}

void setShiftFlags(uint8_t flags) {
    poke8(map::kBiosData, map::kShiftFlags, flags);
}

// Takes off one prefix at most: "Ctrl+Shift+A" leaves "Shift+A", which is no key, and fails.
// "Shift++" leaves "+", found on the '=' key, and gives 0D2Bh. numLock matters for keypad names
// alone.
bool keyCode(const std::string& name, bool numLock, uint16_t& code) {
    static const struct {
        const char* prefix;
        Modifier modifier;
    } kPrefixes[] = {{"Shift+", Shift}, {"Ctrl+", Ctrl}, {"Alt+", AltKey}};
    for (const auto& prefix : kPrefixes) {
        size_t length = std::strlen(prefix.prefix);
        if (name.compare(0, length, prefix.prefix) == 0) {
            std::string rest = name.substr(length);
            // Alt+X names the letter key whatever its case.
            if (rest.size() == 1 && std::isalpha(uint8_t(rest[0])))
                rest[0] = char(std::tolower(uint8_t(rest[0])));
            return keyWithModifier(rest, prefix.modifier, numLock, code);
        }
    }
    return keyWithModifier(name, None, numLock, code);
}

bool characterKey(char character, uint16_t& code) {
    switch (character) {
    case '\r':
    // Both line endings become Enter, so text with CR LF pairs yields two Enter keys for each
    // line.
    case '\n':
        code = 0x1C0D;
        return true;
    case '\t':
        code = 0x0F09;
        return true;
    case '\b':
        code = 0x0E08;
        return true;
    case 27:
        code = 0x011B;
        return true;
    }
    bool shifted = false;
    const KeyCap* cap = findCap(character, shifted);
    if (!cap)
        return false;
    // The character itself carries the case: 'A' becomes 1E41h, though no shift flag is set here.
    code = uint16_t((cap->scan << 8) | uint8_t(character));
    return true;
}

// Names must match exactly, case included, and flag keeps its value when none does. Plain "Shift"
// stands for the left key.
bool shiftFlagOf(const std::string& name, uint8_t& flag) {
    static const struct {
        const char* name;
        uint8_t flag;
    } kFlags[] = {{"Alt", Alt},
                  {"Ctrl", Control},
                  {"Shift", LeftShift},
                  {"LeftShift", LeftShift},
                  {"RightShift", RightShift},
                  {"NumLock", NumLock},
                  {"CapsLock", CapsLock},
                  {"ScrollLock", ScrollLock},
                  {"Insert", Insert}};
    for (const auto& entry : kFlags) {
        if (name == entry.name) {
            flag = entry.flag;
            return true;
        }
    }
    return false;
}

} // namespace keyboard

void initKeyboard(const MachineOptions&) {
    poke16(map::kBiosData, map::kKeyboardHead, kBufferStart);
    poke16(map::kBiosData, map::kKeyboardTail, kBufferStart);
    // These two words record the ring's ends in the BIOS data area; nextSlot() goes by the
    // constants, so changing the words does not move the ring.
    poke16(map::kBiosData, map::kKeyboardBufferStart, kBufferStart);
    poke16(map::kBiosData, map::kKeyboardBufferEnd, kBufferEnd);
    keyboard::setShiftFlags(0);
    machine().input.pendingScanCode = 0;
}

} // namespace pc
