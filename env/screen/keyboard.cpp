// env/screen/keyboard.cpp — keyboard BIOS and DOS console input.
#include "env/screen/keyboard.h"

#include "env/screen/mouse.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"

namespace kav {

bool keyWaiting() {
    uint16_t key = 0;
    return pc::bios::peekKey(key);
}

uint16_t readKey() {
    return pc::bios::readKey();
}

bool altHeld() {
    return (pc::bios::shiftFlags() & 0x08) != 0;
}

void flushKeyboard() {
    // A character is read only after DOS reports one, so an empty buffer does not wait.
    while (pc::dos::inputStatus())
        pc::dos::readCharNoEcho();
}

// The mouse wait comes first, so keys typed while a button is still held are dropped too.
void waitInputIdle() {
    waitMouseRelease();
    flushKeyboard();
}

} // namespace kav
