// The window's keys as BIOS keyboard codes (scan code high, character low).
#include <gtest/gtest.h>

#include <string>

#include "launcher/key_map.h"
#include "pc/bios/key_codes.h"
#include "pc/bios/keyboard.h"

using kav::launcher::biosKeyFor;
using kav::launcher::biosShiftFlags;

namespace {

// Checks the mapping from SDL scancodes and modifier masks to BIOS key codes. A fixed table pins
// chosen keys to literal codes, and a second pass walks the machine's own key table to compare the
// code for a script's key name with the code for the matching host key. Two short tests cover the
// modifier keys and the shift-flag byte. The tests share no state: the lookups are handed their
// modifiers explicitly, write the code through a reference argument and return whether the key has
// one.
struct KeyCase {
    SDL_Scancode key;
    uint16_t modifiers;
    uint16_t code;
};

TEST(KeyMap, KeysGiveTheirBiosCodes) {
    // The rows show which half of a code a modifier changes. For A the scan half stays 1Eh while
    // the character goes from 61h to 41h with Shift or Caps Lock, and back to 61h with both, since
    // they cancel. Alt leaves a zero character, and F1 moves its scan half instead: 3Bh plain, 54h
    // with Shift, 5Eh with Ctrl, 68h with Alt.
    const KeyCase cases[] = {
        {SDL_SCANCODE_A, 0, 0x1E61},
        {SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E41},
        {SDL_SCANCODE_A, KMOD_CAPS, 0x1E41},
        {SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, 0x1E61},
        {SDL_SCANCODE_Q, KMOD_LALT, 0x1000},
        {SDL_SCANCODE_C, KMOD_LCTRL, 0x2E03},
        {SDL_SCANCODE_Z, 0, 0x2C7A},
        {SDL_SCANCODE_1, 0, 0x0231},
        {SDL_SCANCODE_1, KMOD_LSHIFT, 0x0221},
        {SDL_SCANCODE_1, KMOD_LALT, 0x7800},
        {SDL_SCANCODE_0, KMOD_LALT, 0x8100},
        {SDL_SCANCODE_MINUS, KMOD_LSHIFT, 0x0C5F},
        {SDL_SCANCODE_SLASH, 0, 0x352F},
        {SDL_SCANCODE_SPACE, 0, 0x3920},
        {SDL_SCANCODE_RETURN, 0, 0x1C0D},
        {SDL_SCANCODE_KP_ENTER, 0, 0x1C0D},
        {SDL_SCANCODE_ESCAPE, 0, 0x011B},
        {SDL_SCANCODE_BACKSPACE, 0, 0x0E08},
        {SDL_SCANCODE_TAB, 0, 0x0F09},
        {SDL_SCANCODE_TAB, KMOD_LSHIFT, 0x0F00},
        {SDL_SCANCODE_F1, 0, 0x3B00},
        {SDL_SCANCODE_F10, 0, 0x4400},
        {SDL_SCANCODE_F1, KMOD_LSHIFT, 0x5400},
        {SDL_SCANCODE_F1, KMOD_LCTRL, 0x5E00},
        {SDL_SCANCODE_F1, KMOD_LALT, 0x6800},
        {SDL_SCANCODE_F11, 0, 0x8500},
        {SDL_SCANCODE_UP, 0, 0x4800},
        {SDL_SCANCODE_DOWN, 0, 0x5000},
        {SDL_SCANCODE_LEFT, KMOD_LCTRL, 0x7300},
        {SDL_SCANCODE_HOME, 0, 0x4700},
        {SDL_SCANCODE_PAGEDOWN, 0, 0x5100},
        {SDL_SCANCODE_DELETE, 0, 0x5300},
        // The keypad follows Num Lock: digits with it, cursor keys without it.
        {SDL_SCANCODE_KP_7, KMOD_NUM, 0x4737},
        {SDL_SCANCODE_KP_7, 0, 0x4700},
        {SDL_SCANCODE_KP_0, KMOD_NUM, 0x5230},
        {SDL_SCANCODE_KP_0, 0, 0x5200},
        {SDL_SCANCODE_KP_5, 0, 0x4C00},
        {SDL_SCANCODE_KP_6, 0, 0x4D00},
        {SDL_SCANCODE_KP_PERIOD, KMOD_NUM, 0x532E},
        {SDL_SCANCODE_KP_PERIOD, 0, 0x5300},
        {SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, 0x4800},
        {SDL_SCANCODE_KP_PLUS, 0, 0x4E2B},
        {SDL_SCANCODE_KP_MINUS, 0, 0x4A2D},
    };
    for (const KeyCase& key : cases) {
        uint16_t code = 0;
        // A key without a code ends the test here, so the comparison below never runs on a code
        // that was not delivered.
        ASSERT_TRUE(biosKeyFor(key.key, key.modifiers, code)) << SDL_GetScancodeName(key.key);
        EXPECT_EQ(code, key.code) << SDL_GetScancodeName(key.key) << " with " << key.modifiers;
    }
}

// Every key of the machine's table, under every modifier and lock, gives the same code by
// the script's key name as by the window's host key.
TEST(KeyMap, EveryKeyNameGivesTheWindowsCode) {
    namespace kb = pc::keyboard;
    // A script names the shift keys in a prefix and passes the locks separately, while SDL packs
    // both into one mask. The last two columns must therefore describe the same state as the
    // prefix, or the comparison below means nothing.
    const struct {
        const char* prefix;
        uint8_t locks;
        uint16_t modifiers;
    } states[] = {
        {"", 0, 0},
        {"Shift+", 0, KMOD_LSHIFT},
        {"Ctrl+", 0, KMOD_LCTRL},
        {"Alt+", 0, KMOD_LALT},
        {"Ctrl+Shift+", 0, KMOD_LCTRL | KMOD_LSHIFT},
        {"", kb::NumLock, KMOD_NUM},
        {"Shift+", kb::NumLock, KMOD_NUM | KMOD_LSHIFT},
        {"Alt+", kb::NumLock, KMOD_NUM | KMOD_LALT},
        {"", kb::CapsLock, KMOD_CAPS},
        {"Shift+", kb::CapsLock, KMOD_CAPS | KMOD_LSHIFT},
    };
    for (const kb::KeyCodes& key : kb::keyTable()) {
        SDL_Scancode host = SDL_SCANCODE_UNKNOWN;
        // Finds the host key by trying each scancode's name. A scancode may have no name, hence
        // the null test, and if several share a name the highest one wins because the loop does
        // not stop early.
        for (int candidate = 0; candidate < SDL_NUM_SCANCODES; ++candidate) {
            const char* name = kav::launcher::keyNameOf(SDL_Scancode(candidate));
            if (name && name == std::string(key.name))
                host = SDL_Scancode(candidate);
        }
        ASSERT_NE(host, SDL_SCANCODE_UNKNOWN) << key.name << " has no host key";
        for (const auto& state : states) {
            const std::string name = state.prefix + std::string(key.name);
            uint16_t scripted = 0, typed = 0;
            bool hasScripted = kb::keyCode(name, state.locks, scripted);
            bool hasTyped = kav::launcher::biosKeyFor(host, state.modifiers, typed);
            // Both sides refusing a combination counts as agreement. The codes are compared when
            // both lookups succeed, and the locks are cast to int because a uint8_t would print as
            // a character.
            EXPECT_EQ(hasScripted, hasTyped) << name << " locks " << int(state.locks);
            if (hasScripted && hasTyped) {
                EXPECT_EQ(scripted, typed) << name << " locks " << int(state.locks);
            }
        }
    }
}

// Modifier and lock keys must return false, so that pressing one alone is not taken for a typed
// key.
TEST(KeyMap, ShiftKeysThemselvesGiveNoCode) {
    uint16_t code = 0;
    for (SDL_Scancode key : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT,
                             SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_NUMLOCKCLEAR})
        EXPECT_FALSE(biosKeyFor(key, 0, code)) << SDL_GetScancodeName(key);
}

TEST(KeyMap, ShiftFlagsFollowTheBiosDataAreaBits) {
    EXPECT_EQ(biosShiftFlags(0), 0);
    EXPECT_EQ(biosShiftFlags(KMOD_RSHIFT), 0x01);
    EXPECT_EQ(biosShiftFlags(KMOD_LSHIFT), 0x02);
    EXPECT_EQ(biosShiftFlags(KMOD_RCTRL), 0x04);
    EXPECT_EQ(biosShiftFlags(KMOD_LALT), 0x08);
    // Num Lock is bit 20h and Caps Lock bit 40h, so both together give 60h, which also shows that
    // the flags are combined.
    EXPECT_EQ(biosShiftFlags(KMOD_NUM | KMOD_CAPS), 0x60);
}

} // namespace
