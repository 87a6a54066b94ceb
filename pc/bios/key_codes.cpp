// pc/bios/key_codes.cpp — the key table (the codes of the enhanced keyboard BIOS, US layout) and
// the key names of scripts.
#include "pc/bios/key_codes.h"

#include <cstring>

#include "pc/bios/keyboard.h"

namespace pc::keyboard {

namespace {

// Turns key names and characters into the 16-bit words of the keyboard BIOS, with the scan code in
// the high byte and the character in the low one. A script's key name goes through the prefix
// parser, which collects shift flags, then through the lookup by name or by character, and last
// through the choice of one of the key's four codes. Single characters can also take a direct way
// that heeds no shift state. A code of 0 in the table means that the key gives nothing in that
// combination. The kind decides which lock key affects a key: Caps Lock letters, Num Lock the
// keypad.
constexpr KeyKind L = KeyKind::Letter, K = KeyKind::Keypad, O = KeyKind::Other;

//                  name   plain   shift   control alt
constexpr KeyCodes kKeys[] = {
    // Letters.
    {"a", 0x1E61, 0x1E41, 0x1E01, 0x1E00, L},
    {"b", 0x3062, 0x3042, 0x3002, 0x3000, L},
    {"c", 0x2E63, 0x2E43, 0x2E03, 0x2E00, L},
    {"d", 0x2064, 0x2044, 0x2004, 0x2000, L},
    {"e", 0x1265, 0x1245, 0x1205, 0x1200, L},
    {"f", 0x2166, 0x2146, 0x2106, 0x2100, L},
    {"g", 0x2267, 0x2247, 0x2207, 0x2200, L},
    {"h", 0x2368, 0x2348, 0x2308, 0x2300, L},
    {"i", 0x1769, 0x1749, 0x1709, 0x1700, L},
    {"j", 0x246A, 0x244A, 0x240A, 0x2400, L},
    {"k", 0x256B, 0x254B, 0x250B, 0x2500, L},
    {"l", 0x266C, 0x264C, 0x260C, 0x2600, L},
    {"m", 0x326D, 0x324D, 0x320D, 0x3200, L},
    {"n", 0x316E, 0x314E, 0x310E, 0x3100, L},
    {"o", 0x186F, 0x184F, 0x180F, 0x1800, L},
    {"p", 0x1970, 0x1950, 0x1910, 0x1900, L},
    {"q", 0x1071, 0x1051, 0x1011, 0x1000, L},
    {"r", 0x1372, 0x1352, 0x1312, 0x1300, L},
    {"s", 0x1F73, 0x1F53, 0x1F13, 0x1F00, L},
    {"t", 0x1474, 0x1454, 0x1414, 0x1400, L},
    {"u", 0x1675, 0x1655, 0x1615, 0x1600, L},
    {"v", 0x2F76, 0x2F56, 0x2F16, 0x2F00, L},
    {"w", 0x1177, 0x1157, 0x1117, 0x1100, L},
    {"x", 0x2D78, 0x2D58, 0x2D18, 0x2D00, L},
    {"y", 0x1579, 0x1559, 0x1519, 0x1500, L},
    {"z", 0x2C7A, 0x2C5A, 0x2C1A, 0x2C00, L},
    // The digit row and the punctuation keys.
    {"1", 0x0231, 0x0221, 0, 0x7800, O},
    {"2", 0x0332, 0x0340, 0x0300, 0x7900, O},
    {"3", 0x0433, 0x0423, 0, 0x7A00, O},
    {"4", 0x0534, 0x0524, 0, 0x7B00, O},
    {"5", 0x0635, 0x0625, 0, 0x7C00, O},
    {"6", 0x0736, 0x075E, 0x071E, 0x7D00, O},
    {"7", 0x0837, 0x0826, 0, 0x7E00, O},
    {"8", 0x0938, 0x092A, 0, 0x7F00, O},
    {"9", 0x0A39, 0x0A28, 0, 0x8000, O},
    {"0", 0x0B30, 0x0B29, 0, 0x8100, O},
    {"-", 0x0C2D, 0x0C5F, 0x0C1F, 0x8200, O},
    {"=", 0x0D3D, 0x0D2B, 0, 0x8300, O},
    {"[", 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00, O},
    {"]", 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00, O},
    {";", 0x273B, 0x273A, 0, 0x2700, O},
    {"'", 0x2827, 0x2822, 0, 0x2800, O},
    {"`", 0x2960, 0x297E, 0, 0x2900, O},
    {"\\", 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00, O},
    {",", 0x332C, 0x333C, 0, 0x3300, O},
    {".", 0x342E, 0x343E, 0, 0x3400, O},
    {"/", 0x352F, 0x353F, 0, 0x3500, O},
    {"Space", 0x3920, 0x3920, 0x3920, 0x3920, O},
    // Keys without a character of their own, or with a control character.
    {"Esc", 0x011B, 0x011B, 0x011B, 0x0100, O},
    {"Backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00, O},
    {"Tab", 0x0F09, 0x0F00, 0x9400, 0xA500, O},
    {"Enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00, O},
    {"F1", 0x3B00, 0x5400, 0x5E00, 0x6800, O},
    {"F2", 0x3C00, 0x5500, 0x5F00, 0x6900, O},
    {"F3", 0x3D00, 0x5600, 0x6000, 0x6A00, O},
    {"F4", 0x3E00, 0x5700, 0x6100, 0x6B00, O},
    {"F5", 0x3F00, 0x5800, 0x6200, 0x6C00, O},
    {"F6", 0x4000, 0x5900, 0x6300, 0x6D00, O},
    {"F7", 0x4100, 0x5A00, 0x6400, 0x6E00, O},
    {"F8", 0x4200, 0x5B00, 0x6500, 0x6F00, O},
    {"F9", 0x4300, 0x5C00, 0x6600, 0x7000, O},
    {"F10", 0x4400, 0x5D00, 0x6700, 0x7100, O},
    {"F11", 0x8500, 0x8700, 0x8900, 0x8B00, O},
    {"F12", 0x8600, 0x8800, 0x8A00, 0x8C00, O},
    // The grey cursor block.
    {"Ins", 0x5200, 0x5200, 0x9200, 0xA200, O},
    {"Del", 0x5300, 0x5300, 0x9300, 0xA300, O},
    {"Home", 0x4700, 0x4700, 0x7700, 0x9700, O},
    {"End", 0x4F00, 0x4F00, 0x7500, 0x9F00, O},
    {"PgUp", 0x4900, 0x4900, 0x8400, 0x9900, O},
    {"PgDn", 0x5100, 0x5100, 0x7600, 0xA100, O},
    {"Up", 0x4800, 0x4800, 0x8D00, 0x9800, O},
    {"Down", 0x5000, 0x5000, 0x9100, 0xA000, O},
    {"Left", 0x4B00, 0x4B00, 0x7300, 0x9B00, O},
    {"Right", 0x4D00, 0x4D00, 0x7400, 0x9D00, O},
    // The keypad. With Alt its digit keys stay cursor keys, so that ALT with a keypad key
    // reads as the cursor key whatever Num Lock says.
    {"Kp0", 0x5200, 0x5230, 0x9200, 0x5200, K},
    {"Kp1", 0x4F00, 0x4F31, 0x7500, 0x4F00, K},
    {"Kp2", 0x5000, 0x5032, 0x9100, 0x5000, K},
    {"Kp3", 0x5100, 0x5133, 0x7600, 0x5100, K},
    {"Kp4", 0x4B00, 0x4B34, 0x7300, 0x4B00, K},
    {"Kp5", 0x4C00, 0x4C35, 0x8F00, 0x4C00, K},
    {"Kp6", 0x4D00, 0x4D36, 0x7400, 0x4D00, K},
    {"Kp7", 0x4700, 0x4737, 0x7700, 0x4700, K},
    {"Kp8", 0x4800, 0x4838, 0x8D00, 0x4800, K},
    {"Kp9", 0x4900, 0x4939, 0x8400, 0x4900, K},
    {"KpDot", 0x5300, 0x532E, 0x9300, 0x5300, K},
    {"KpEnter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00, O},
    {"KpPlus", 0x4E2B, 0x4E2B, 0x9000, 0x4E00, O},
    {"KpMinus", 0x4A2D, 0x4A2D, 0x8E00, 0x4A00, O},
    {"KpStar", 0x372A, 0x372A, 0x9600, 0x3700, O},
    {"KpSlash", 0x352F, 0x352F, 0x9500, 0xA400, O},
};

// The key whose plain or shifted face shows `character` (not the keypad's digits).
const KeyCodes* keyOfCharacter(char character, bool& shifted) {
    // Function and cursor keys have 0 as their low byte, so without this test a zero character
    // would match F1.
    if (character == 0)
        return nullptr;
    // The first match in table order wins: '*' is found as the shifted face of "8" (092Ah), before
    // KpStar is reached.
    for (const KeyCodes& key : kKeys) {
        if (key.kind == KeyKind::Keypad)
            continue;
        if (char(key.plain & 0xFF) == character || char(key.shift & 0xFF) == character) {
            // The plain face has precedence. Space has the same character on both faces and so
            // counts as unshifted, while 'A' matches only the shifted face of "a".
            shifted = char(key.plain & 0xFF) != character;
            return &key;
        }
    }
    return nullptr;
}

} // namespace

std::span<const KeyCodes> keyTable() {
    return kKeys;
}

// The comparison is exact, including case: "a" and "Esc" are found, "A" and "esc" are not. The
// pointer refers to the constant table and stays valid; null means no such name.
const KeyCodes* findKey(const std::string& name) {
    for (const KeyCodes& key : kKeys)
        if (name == key.name)
            return &key;
    return nullptr;
}

// Alt takes precedence over Control, and Control over Shift and the locks. With Alt and Control
// both set, "a" gives 1E00h, not 1E01h.
bool biosCode(const KeyCodes& key, uint8_t shiftFlags, uint16_t& code) {
    bool shift = shiftFlags & (LeftShift | RightShift);
    if (shiftFlags & Alt)
        code = key.alt;
    else if (shiftFlags & Control)
        code = key.control;
    else {
        // Caps Lock inverts Shift rather than setting it: with Caps Lock alone "a" gives 1E41h,
        // with Shift as well it gives 1E61h again.
        if (key.kind == KeyKind::Letter && (shiftFlags & CapsLock))
            shift = !shift;
        // Num Lock inverts Shift in the same way: Kp7 gives 4737h (the digit) with Num Lock alone,
        // and 4700h (Home) when Shift is added.
        if (key.kind == KeyKind::Keypad && (shiftFlags & NumLock))
            shift = !shift;
        code = shift ? key.shift : key.plain;
    }
    // Control with "1" has the table entry 0, so the result is false; code has then been set to 0.
    return code != 0;
}

// The prefixes add to the flags the caller passes in and never remove any. If no key is found,
// code is left as it was.
bool keyCode(const std::string& name, uint8_t shiftFlags, uint16_t& code) {
    static const struct {
        const char* prefix;
        uint8_t flag;
    } kPrefixes[] = {{"Shift+", LeftShift}, {"Ctrl+", Control}, {"Alt+", Alt}};
    uint8_t flags = shiftFlags;
    size_t start = 0;
    // Another pass follows as long as a prefix was found, so prefixes may come in any order:
    // "Alt+Shift+F1" and "Shift+Alt+F1" collect the same flags.
    for (bool found = true; found;) {
        found = false;
        for (const auto& prefix : kPrefixes) {
            size_t length = std::strlen(prefix.prefix);
            // The start never passes the end of the name, as it advances only over text that
            // matched; compare would throw beyond the end.
            if (name.compare(start, length, prefix.prefix) == 0) {
                flags |= prefix.flag;
                start += length;
                found = true;
            }
        }
    }
    std::string rest = name.substr(start);
    const KeyCodes* key = findKey(rest);
    // A single character that is no key name may still be a shifted face: "?" finds the "/" key,
    // sets LeftShift and gives 353Fh.
    if (!key && rest.size() == 1) {
        bool shifted = false;
        key = keyOfCharacter(rest[0], shifted);
        if (shifted)
            flags |= LeftShift;
    }
    return key && biosCode(*key, flags, code);
}

bool characterKey(char character, uint16_t& code) {
    // No plain or shifted code has a line feed as its character, so without this a newline would
    // find no key. As a carriage return it gives Enter, 1C0Dh.
    if (character == '\n')
        character = '\r';
    bool shifted = false;
    const KeyCodes* key = keyOfCharacter(character, shifted);
    if (!key)
        return false;
    // The face that shows the character is taken directly, without biosCode, so no lock state can
    // change it: 'A' gives 1E41h.
    code = shifted ? key->shift : key->plain;
    return true;
}

// Names must match exactly, and "Shift" stands for the left key. The flag is written only when the
// name is found.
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

} // namespace pc::keyboard
