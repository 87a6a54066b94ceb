// launcher/key_map.cpp — SDL scan codes to BIOS keyboard codes.
#include "launcher/key_map.h"

namespace kav::launcher {

namespace {

// A key of the main block: its scan code and its characters unshifted, shifted and with
// Ctrl (0 when Ctrl gives none).
struct MainKey {
    SDL_Scancode key;
    uint8_t scan;
    char plain, shifted, control;
};

const MainKey kMainKeys[] = {
    {SDL_SCANCODE_1, 0x02, '1', '!', 0},
    {SDL_SCANCODE_2, 0x03, '2', '@', 0},
    {SDL_SCANCODE_3, 0x04, '3', '#', 0},
    {SDL_SCANCODE_4, 0x05, '4', '$', 0},
    {SDL_SCANCODE_5, 0x06, '5', '%', 0},
    {SDL_SCANCODE_6, 0x07, '6', '^', 0x1E},
    {SDL_SCANCODE_7, 0x08, '7', '&', 0},
    {SDL_SCANCODE_8, 0x09, '8', '*', 0},
    {SDL_SCANCODE_9, 0x0A, '9', '(', 0},
    {SDL_SCANCODE_0, 0x0B, '0', ')', 0},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_', 0x1F},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+', 0},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{', 0x1B},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}', 0x1D},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':', 0},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"', 0},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~', 0},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|', 0x1C},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<', 0},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>', 0},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?', 0},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' ', ' '},
};

// Scan codes of the letters A to Z.
const uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The cursor keys: scan code, and the scan code Ctrl gives (0: same).
struct CursorKey {
    SDL_Scancode key, keypad;
    uint8_t scan, controlScan;
    char digit;
};

const CursorKey kCursorKeys[] = {
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, 0x47, 0x77, '7'},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, 0x48, 0x8D, '8'},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, 0x49, 0x84, '9'},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, 0x4B, 0x73, '4'},
    {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_KP_5, 0x4C, 0x8F, '5'},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, 0x4D, 0x74, '6'},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, 0x4F, 0x75, '1'},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, 0x50, 0x91, '2'},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, 0x51, 0x76, '3'},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, 0x52, 0x92, '0'},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, 0x53, 0x93, '.'},
};

uint16_t code(uint8_t scan, uint8_t character) {
    return uint16_t(scan << 8 | character);
}

// F1 to F10, F11 and F12 with their Shift, Ctrl and Alt codes.
bool functionKey(SDL_Scancode key, bool shift, bool control, bool alt, uint16_t& result) {
    int number = 0;
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10)
        number = key - SDL_SCANCODE_F1 + 1;
    else if (key == SDL_SCANCODE_F11 || key == SDL_SCANCODE_F12)
        number = key == SDL_SCANCODE_F11 ? 11 : 12;
    else
        return false;
    if (number <= 10) {
        uint8_t base = alt ? 0x68 : control ? 0x5E : shift ? 0x54 : 0x3B;
        result = code(uint8_t(base + number - 1), 0);
    } else {
        uint8_t base = alt ? 0x8B : control ? 0x89 : shift ? 0x87 : 0x85;
        result = code(uint8_t(base + number - 11), 0);
    }
    return true;
}

} // namespace

bool biosKeyFor(SDL_Scancode key, uint16_t modifiers, uint16_t& result) {
    bool shift = modifiers & KMOD_SHIFT;
    bool control = modifiers & KMOD_CTRL;
    bool alt = modifiers & KMOD_ALT;
    bool capsLock = modifiers & KMOD_CAPS;
    bool numLock = modifiers & KMOD_NUM;

    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        int letter = key - SDL_SCANCODE_A;
        uint8_t scan = kLetterScans[letter];
        if (alt)
            result = code(scan, 0);
        else if (control)
            result = code(scan, uint8_t(letter + 1));
        else
            result = code(scan, uint8_t((shift != capsLock ? 'A' : 'a') + letter));
        return true;
    }
    for (const MainKey& main : kMainKeys) {
        if (main.key != key)
            continue;
        if (alt) {
            // Alt with the digit row gives 78h upwards; the rest of the block gives none
            // but Alt+Space, which the BIOS reports as a plain space.
            if (main.scan >= 0x02 && main.scan <= 0x0D)
                result = code(uint8_t(main.scan + 0x76), 0);
            else if (main.scan == 0x39)
                result = code(0x39, ' ');
            else
                return false;
        } else if (control) {
            if (main.control == 0)
                return false;
            result = code(main.scan, uint8_t(main.control));
        } else {
            result = code(main.scan, uint8_t(shift ? main.shifted : main.plain));
        }
        return true;
    }
    if (functionKey(key, shift, control, alt, result))
        return true;
    for (const CursorKey& cursor : kCursorKeys) {
        bool grey = cursor.key == key && key != SDL_SCANCODE_UNKNOWN;
        bool keypad = cursor.keypad == key;
        if (!grey && !keypad)
            continue;
        if (keypad && numLock != shift && !control && !alt) {
            result = code(cursor.scan, uint8_t(cursor.digit));
        } else if (control) {
            result = code(cursor.controlScan, 0);
        } else if (keypad && cursor.scan == 0x4C) {
            result = code(0x4C, 0);
        } else {
            result = code(cursor.scan, 0);
        }
        return true;
    }
    switch (key) {
    case SDL_SCANCODE_ESCAPE:
        result = code(0x01, 0x1B);
        return true;
    case SDL_SCANCODE_BACKSPACE:
        result = alt ? code(0x0E, 0) : code(0x0E, control ? 0x7F : 0x08);
        return true;
    case SDL_SCANCODE_TAB:
        if (alt)
            return false;
        result = shift ? code(0x0F, 0) : code(0x0F, 0x09);
        return true;
    case SDL_SCANCODE_RETURN:
        result = code(0x1C, control ? 0x0A : 0x0D);
        return true;
    case SDL_SCANCODE_KP_ENTER:
        result = code(0x1C, control ? 0x0A : 0x0D);
        return true;
    case SDL_SCANCODE_KP_MULTIPLY:
        result = code(0x37, '*');
        return true;
    case SDL_SCANCODE_KP_MINUS:
        result = code(0x4A, '-');
        return true;
    case SDL_SCANCODE_KP_PLUS:
        result = code(0x4E, '+');
        return true;
    case SDL_SCANCODE_KP_DIVIDE:
        result = code(0x35, '/');
        return true;
    default:
        return false;
    }
}

uint8_t biosShiftFlags(uint16_t modifiers) {
    uint8_t flags = 0;
    if (modifiers & KMOD_RSHIFT)
        flags |= 0x01;
    if (modifiers & KMOD_LSHIFT)
        flags |= 0x02;
    if (modifiers & KMOD_CTRL)
        flags |= 0x04;
    if (modifiers & KMOD_ALT)
        flags |= 0x08;
    if (modifiers & KMOD_NUM)
        flags |= 0x20;
    if (modifiers & KMOD_CAPS)
        flags |= 0x40;
    return flags;
}

} // namespace kav::launcher
