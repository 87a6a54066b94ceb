// pc/bios/keyboard.cpp — the BIOS keyboard buffer and shift flags. The keys' codes and names
// are in pc/bios/key_codes.cpp, INT 16h in pc/bios/bios_system.cpp, the DOS character input in
// pc/dos/dos_console.cpp.
#include "pc/bios/keyboard.h"

#include "pc/hardware/clock.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace pc {

namespace {

// Runs the key queue as a ring inside emulated BIOS data memory: the head and tail words there are
// offsets of the next key to read and the next slot to fill. pushKey advances the tail and popKey
// the head, both through nextSlot, and equal values mean empty. initKeyboard has to set both words
// before the first key.
constexpr uint16_t kBufferStart = map::kKeyboardBuffer;
constexpr uint16_t kBufferEnd = map::kKeyboardBuffer + 32;

uint16_t nextSlot(uint16_t offset) {
    offset = uint16_t(offset + 2);
    return offset >= kBufferEnd ? kBufferStart : offset;
}

} // namespace

namespace keyboard {

bool pushKey(uint16_t key) {
    uint16_t tail = peek16(map::kBiosData, map::kKeyboardTail);
    uint16_t next = nextSlot(tail);
    // A full ring keeps one slot free, so 16 words hold 15 keys; letting the tail reach the head
    // would make it look empty.
    if (next == peek16(map::kBiosData, map::kKeyboardHead))
        return false;
    poke16(map::kBiosData, tail, key);
    poke16(map::kBiosData, map::kKeyboardTail, next);
    return true;
}

bool bufferEmpty() {
    return peek16(map::kBiosData, map::kKeyboardHead) == peek16(map::kBiosData, map::kKeyboardTail);
}

bool popKey(uint16_t& key) {
    if (bufferEmpty())
        return false;
    uint16_t head = peek16(map::kBiosData, map::kKeyboardHead);
    key = peek16(map::kBiosData, head);
    poke16(map::kBiosData, map::kKeyboardHead, nextSlot(head));
    return true;
}

void clearBuffer() {
    // The head jumps to the tail, wherever that is, which drops the waiting keys without moving
    // the write position.
    poke16(map::kBiosData, map::kKeyboardHead, peek16(map::kBiosData, map::kKeyboardTail));
    machine().input.pendingScanCode = 0;
}

void foundNoKey() {
    machine().input.waitingForKey = 1;
    clock::idle();
}

uint8_t shiftFlags() {
    return peek8(map::kBiosData, map::kShiftFlags);
}

void setShiftFlags(uint8_t flags) {
    poke8(map::kBiosData, map::kShiftFlags, flags);
}

} // namespace keyboard

void initKeyboard(const MachineOptions&) {
    poke16(map::kBiosData, map::kKeyboardHead, kBufferStart);
    poke16(map::kBiosData, map::kKeyboardTail, kBufferStart);
    // These words publish the bounds that nextSlot takes from the constants.
    poke16(map::kBiosData, map::kKeyboardBufferStart, kBufferStart);
    poke16(map::kBiosData, map::kKeyboardBufferEnd, kBufferEnd);
    keyboard::setShiftFlags(0);
    machine().input.pendingScanCode = 0;
}

} // namespace pc
