// launcher/key_map.h — the window's keys as the BIOS reports them: scan code and
// character (INT 16h function 00h), with Shift, Ctrl, Alt, Caps Lock and Num Lock, from the
// machine's one key table, and the shift-flag byte of the BIOS data area.
#pragma once
#include <SDL2/SDL.h>
#include <cstdint>

namespace kav::launcher {

// The name of the host key's key in the machine's key table (pc/bios/key_codes.h), or null for
// keys that give no code (the shift keys themselves, unmapped keys).
const char* keyNameOf(SDL_Scancode key);

// Scan code in the high byte, character in the low byte, as the key table gives it for the
// host's modifier state. False for keys the BIOS reports no code for.
bool biosKeyFor(SDL_Scancode key, uint16_t modifiers, uint16_t& code);

// The byte at 0040:0017 for the host's modifier state: bit 0 right Shift, 1 left Shift,
// 2 Ctrl, 3 Alt, 5 Num Lock, 6 Caps Lock.
uint8_t biosShiftFlags(uint16_t modifiers);

} // namespace kav::launcher
