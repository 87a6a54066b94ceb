// launcher/key_map.cpp — SDL scan codes to the keys of the machine's key table, whose codes
// the window sends as a script's key names would.
#include "launcher/key_map.h"

#include "pc/bios/key_codes.h"
#include "pc/bios/keyboard.h"

namespace kav::launcher {

namespace {

// Each host key and the name of its key in pc/bios/key_codes.cpp.
const struct {
    // A scan code names a key's position, not the letter printed on it, so the host's keyboard
    // layout does not change which row matches.
    SDL_Scancode host;
    // This must be spelled as the key table spells it, because biosKeyFor looks the key up by this
    // string; a name the lookup does not find gives no code.
    const char* key;
} kHostKeys[] = {
    {SDL_SCANCODE_A, "a"},
    {SDL_SCANCODE_B, "b"},
    {SDL_SCANCODE_C, "c"},
    {SDL_SCANCODE_D, "d"},
    {SDL_SCANCODE_E, "e"},
    {SDL_SCANCODE_F, "f"},
    {SDL_SCANCODE_G, "g"},
    {SDL_SCANCODE_H, "h"},
    {SDL_SCANCODE_I, "i"},
    {SDL_SCANCODE_J, "j"},
    {SDL_SCANCODE_K, "k"},
    {SDL_SCANCODE_L, "l"},
    {SDL_SCANCODE_M, "m"},
    {SDL_SCANCODE_N, "n"},
    {SDL_SCANCODE_O, "o"},
    {SDL_SCANCODE_P, "p"},
    {SDL_SCANCODE_Q, "q"},
    {SDL_SCANCODE_R, "r"},
    {SDL_SCANCODE_S, "s"},
    {SDL_SCANCODE_T, "t"},
    {SDL_SCANCODE_U, "u"},
    {SDL_SCANCODE_V, "v"},
    {SDL_SCANCODE_W, "w"},
    {SDL_SCANCODE_X, "x"},
    {SDL_SCANCODE_Y, "y"},
    {SDL_SCANCODE_Z, "z"},
    {SDL_SCANCODE_1, "1"},
    {SDL_SCANCODE_2, "2"},
    {SDL_SCANCODE_3, "3"},
    {SDL_SCANCODE_4, "4"},
    {SDL_SCANCODE_5, "5"},
    {SDL_SCANCODE_6, "6"},
    {SDL_SCANCODE_7, "7"},
    {SDL_SCANCODE_8, "8"},
    {SDL_SCANCODE_9, "9"},
    {SDL_SCANCODE_0, "0"},
    {SDL_SCANCODE_MINUS, "-"},
    {SDL_SCANCODE_EQUALS, "="},
    {SDL_SCANCODE_LEFTBRACKET, "["},
    {SDL_SCANCODE_RIGHTBRACKET, "]"},
    {SDL_SCANCODE_SEMICOLON, ";"},
    {SDL_SCANCODE_APOSTROPHE, "'"},
    {SDL_SCANCODE_GRAVE, "`"},
    {SDL_SCANCODE_BACKSLASH, "\\"},
    {SDL_SCANCODE_COMMA, ","},
    {SDL_SCANCODE_PERIOD, "."},
    {SDL_SCANCODE_SLASH, "/"},
    {SDL_SCANCODE_SPACE, "Space"},
    {SDL_SCANCODE_ESCAPE, "Esc"},
    {SDL_SCANCODE_BACKSPACE, "Backspace"},
    {SDL_SCANCODE_TAB, "Tab"},
    {SDL_SCANCODE_RETURN, "Enter"},
    {SDL_SCANCODE_F1, "F1"},
    {SDL_SCANCODE_F2, "F2"},
    {SDL_SCANCODE_F3, "F3"},
    {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_F5, "F5"},
    {SDL_SCANCODE_F6, "F6"},
    {SDL_SCANCODE_F7, "F7"},
    {SDL_SCANCODE_F8, "F8"},
    {SDL_SCANCODE_F9, "F9"},
    {SDL_SCANCODE_F10, "F10"},
    {SDL_SCANCODE_F11, "F11"},
    {SDL_SCANCODE_F12, "F12"},
    {SDL_SCANCODE_INSERT, "Ins"},
    {SDL_SCANCODE_DELETE, "Del"},
    {SDL_SCANCODE_HOME, "Home"},
    {SDL_SCANCODE_END, "End"},
    {SDL_SCANCODE_PAGEUP, "PgUp"},
    {SDL_SCANCODE_PAGEDOWN, "PgDn"},
    {SDL_SCANCODE_UP, "Up"},
    {SDL_SCANCODE_DOWN, "Down"},
    {SDL_SCANCODE_LEFT, "Left"},
    {SDL_SCANCODE_RIGHT, "Right"},
    {SDL_SCANCODE_KP_0, "Kp0"},
    {SDL_SCANCODE_KP_1, "Kp1"},
    {SDL_SCANCODE_KP_2, "Kp2"},
    {SDL_SCANCODE_KP_3, "Kp3"},
    {SDL_SCANCODE_KP_4, "Kp4"},
    {SDL_SCANCODE_KP_5, "Kp5"},
    {SDL_SCANCODE_KP_6, "Kp6"},
    {SDL_SCANCODE_KP_7, "Kp7"},
    {SDL_SCANCODE_KP_8, "Kp8"},
    {SDL_SCANCODE_KP_9, "Kp9"},
    {SDL_SCANCODE_KP_PERIOD, "KpDot"},
    {SDL_SCANCODE_KP_ENTER, "KpEnter"},
    {SDL_SCANCODE_KP_PLUS, "KpPlus"},
    {SDL_SCANCODE_KP_MINUS, "KpMinus"},
    {SDL_SCANCODE_KP_MULTIPLY, "KpStar"},
    {SDL_SCANCODE_KP_DIVIDE, "KpSlash"},
};

} // namespace

// Scans the table from the top and returns the first match. The result points to a string literal,
// so it stays valid for the whole run and must not be freed.
const char* keyNameOf(SDL_Scancode key) {
    for (const auto& entry : kHostKeys)
        if (entry.host == key)
            return entry.key;
    // Shift, Ctrl, Alt and the lock keys have no row, so they end here; they count only through
    // the modifier state.
    return nullptr;
}

// Goes from host key to name, from name to table entry, and from entry plus shift flags to code.
// For C with left Ctrl down, the name is "c" and the flags hold just Control, so biosCode picks
// the code for that pair. Use `code` only when the result is true.
bool biosKeyFor(SDL_Scancode key, uint16_t modifiers, uint16_t& code) {
    const char* name = keyNameOf(key);
    // A host key without a name skips the lookup, so findKey never gets a null pointer.
    const pc::keyboard::KeyCodes* codes = name ? pc::keyboard::findKey(name) : nullptr;
    // The test of `codes` must come first, since biosCode is given the dereferenced entry.
    return codes && pc::keyboard::biosCode(*codes, biosShiftFlags(modifiers), code);
}

// Builds the byte from nothing on each call, so no flag lingers from an earlier key. Left Shift
// with Num Lock on gives 02h | 20h = 22h.
uint8_t biosShiftFlags(uint16_t modifiers) {
    using namespace pc::keyboard;
    uint8_t flags = 0;
    // The two Shift keys have separate bits and are tested one by one, whereas KMOD_CTRL and
    // KMOD_ALT each cover the left and right key and set one flag.
    if (modifiers & KMOD_RSHIFT)
        flags |= RightShift;
    if (modifiers & KMOD_LSHIFT)
        flags |= LeftShift;
    if (modifiers & KMOD_CTRL)
        flags |= Control;
    if (modifiers & KMOD_ALT)
        flags |= Alt;
    // Num Lock and Caps Lock are reported while the lock is on, not while the key is held down.
    if (modifiers & KMOD_NUM)
        flags |= NumLock;
    if (modifiers & KMOD_CAPS)
        flags |= CapsLock;
    return flags;
}

} // namespace kav::launcher
