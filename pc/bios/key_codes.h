// pc/bios/key_codes.h — the BIOS code of every key of the keyboard, alone and with Shift, Ctrl
// and Alt, and the key names that scripts use. The script's key names and the window's
// scan codes both read this one table, so a key gives the same code whichever way it comes.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace pc::keyboard {

enum class KeyKind : uint8_t {
    Letter, // Caps Lock swaps its plain and shifted codes
    Keypad, // Num Lock swaps them: plain is the cursor key, shifted the digit
    Other,
};

// One key: its script name and the BIOS code (scan code << 8 | character) it gives alone,
// with Shift, with Ctrl and with Alt; 0 where the BIOS gives none.
struct KeyCodes {
    const char* name;
    uint16_t plain, shift, control, alt;
    KeyKind kind;
};

// Every key that gives a BIOS code.
std::span<const KeyCodes> keyTable();
// The key of `name` ("Enter", "F1", "a", "Kp5", ...), or null.
const KeyCodes* findKey(const std::string& name);

// The code `key` gives under the shift flags of 0040:0017h (Alt before Ctrl before Shift;
// Caps Lock and Num Lock as the key's kind says). False where the BIOS gives none.
bool biosCode(const KeyCodes& key, uint8_t shiftFlags, uint16_t& code);

// The BIOS code of a named key: "Enter", "F1", "a", "7", "Alt+X", "Shift+Tab", "Ctrl+C",
// "Kp5", "Ctrl+Shift+F1", ... pressed while the shift flags are `shiftFlags` (the keys held
// and the lock states), the prefixes adding theirs. A character on a key's shifted face
// ("A", "!") names that key with Shift.
bool keyCode(const std::string& name, uint8_t shiftFlags, uint16_t& code);
// The key that types `character` on a US keyboard (printable ASCII, CR, LF, tab, ...).
bool characterKey(char character, uint16_t& code);
// The shift flag a name holds ("Alt", "Ctrl", "Shift", "LeftShift", "RightShift",
// "NumLock", "CapsLock", "ScrollLock", "Insert").
bool shiftFlagOf(const std::string& name, uint8_t& flag);

} // namespace pc::keyboard
