// env/screen/keyboard.h — the keyboard through the keyboard BIOS: the key codes the
// program tests, waiting and reading, the ALT state, and the flush and idle helpers.
#pragma once
#include <cstdint>

namespace kav {

// 16-bit codes as the keyboard BIOS delivers them: scan code high, character low.
namespace keys {
constexpr uint16_t Enter = 0x1C0D;
constexpr uint16_t Up = 0x4800, Down = 0x5000, Left = 0x4B00, Right = 0x4D00;
constexpr uint16_t Home = 0x4700, End = 0x4F00, PageUp = 0x4900, PageDown = 0x5100;
constexpr uint16_t Keypad5 = 0x4C00, Insert = 0x5200, Delete = 0x5300, Backspace = 0x0E08;
constexpr uint16_t F1 = 0x3B00, F10 = 0x4400;
constexpr uint8_t Escape = 27, Tab = 9;
} // namespace keys

inline uint8_t keyCharacter(uint16_t key) {
    return key & 0xFF;
}

bool keyWaiting();  // keyboard BIOS function 1
uint16_t readKey(); // keyboard BIOS function 0: waits
bool altHeld();     // function 2, bit 3 of the shift state
void flushKeyboard();
void waitInputIdle(); // mouse buttons released, then the keyboard emptied

} // namespace kav
