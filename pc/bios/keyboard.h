// pc/bios/keyboard.h — the keyboard device: the BIOS keyboard buffer (16 words in the BIOS
// data area, head and tail at 0040:001Ah/001Ch) and the shift flags at 0040:0017h, fed
// by the script and the window. The codes of the keys are in pc/bios/key_codes.h.
// Programs read keys through pc/bios/bios.h (INT 16h) and pc/dos/dos.h (06h, 07h, 08h, 0Bh, 0Ch).
#pragma once
#include <cstdint>

namespace pc::keyboard {

// Shift flag bits at 0040:0017h.
enum ShiftFlag : uint8_t {
    RightShift = 0x01,
    LeftShift = 0x02,
    Control = 0x04,
    Alt = 0x08,
    ScrollLock = 0x10,
    NumLock = 0x20,
    CapsLock = 0x40,
    Insert = 0x80,
};

// Puts a key (scan code << 8 | character) into the BIOS buffer. False when it is full,
// as a real keyboard then drops the key.
bool pushKey(uint16_t key);
bool bufferEmpty();
// Takes the next key out of the buffer; false when it is empty.
bool popKey(uint16_t& key);
void clearBuffer();
// A program looked for a key and found none: it is waiting for input. Records that for the
// script's pacing and sleeps briefly in real time.
void foundNoKey();

uint8_t shiftFlags();
void setShiftFlags(uint8_t flags);

} // namespace pc::keyboard

namespace pc {

struct MachineOptions;

// Power-on: an empty keyboard buffer.
void initKeyboard(const MachineOptions& options);

} // namespace pc
