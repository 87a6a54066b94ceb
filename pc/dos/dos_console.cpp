// pc/dos/dos_console.cpp — DOS character I/O (INT 21h 02h, 06h, 07h, 08h, 0Bh, 0Ch, output to
// handle 1) and the DOS clock (2Ah, 2Ch).
//
// Output goes to the screen through the BIOS teletype. Input comes from the BIOS keyboard
// buffer; DOS hands a key without a character over in two reads, 0 and then the scan
// code. The date and time are the host's wall clock at power-on plus machine time, so
// they move with virtual time in headless runs.
#include "pc/bios/bios.h"
#include "pc/bios/keyboard.h"
#include "pc/dos/dos.h"
#include "pc/hardware/clock.h"
#include "pc/machine.h"

namespace pc {

namespace dos {

// DOS hands a key without a character over in two reads: 0, then the scan code.
bool directInput(uint8_t& character) {
    poll();
    InputState& input = machine().input;
    if (input.pendingScanCode) {
        character = input.pendingScanCode;
        input.pendingScanCode = 0;
        return true;
    }
    uint16_t key = 0;
    if (!keyboard::popKey(key)) {
        keyboard::foundNoKey();
        return false;
    }
    character = uint8_t(key & 0xFF);
    if (character == 0)
        input.pendingScanCode = uint8_t(key >> 8);
    return true;
}

uint8_t readCharNoEcho() {
    uint8_t character = 0;
    while (!directInput(character))
        continue; // each try polls, and idles when nothing was typed
    return character;
}

bool inputStatus() {
    poll();
    if (machine().input.pendingScanCode != 0 || !keyboard::bufferEmpty())
        return true;
    keyboard::foundNoKey();
    return false;
}

void flushInput() {
    keyboard::clearBuffer();
}

void writeChar(char c) {
    bios::writeTeletype(c);
}

void writeText(const char* text, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        writeChar(text[i]);
}

void getDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& weekday) {
    uint8_t hundredths = 0;
    tm local;
    clock::wallClock(local, hundredths);
    year = uint16_t(local.tm_year + 1900);
    month = uint8_t(local.tm_mon + 1);
    day = uint8_t(local.tm_mday);
    weekday = uint8_t(local.tm_wday);
}

void getTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
    poll();
    tm local;
    clock::wallClock(local, hundredths);
    hour = uint8_t(local.tm_hour);
    minute = uint8_t(local.tm_min);
    second = uint8_t(local.tm_sec);
}

} // namespace dos

} // namespace pc
