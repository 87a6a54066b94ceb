// pc/bios/bios_system.cpp — the system BIOS services: INT 11h equipment word, INT 15h C0h
// system configuration table, INT 16h keyboard (over the buffer of pc/bios/keyboard.h),
// INT 1Ah time-of-day tick count. Video and disk services are in their own modules.
#include <cstring>

#include "pc/bios/bios.h"
#include "pc/bios/keyboard.h"
#include "pc/hardware/clock.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace pc::bios {

namespace {

// The configuration table lies where AT-class BIOSes keep it.
constexpr uint16_t kConfigurationOffset = 0xE6F5;

// Length 8; model FCh (AT class), submodel 01h, revision 0; feature byte 1: second
// interrupt controller, real-time clock, keyboard intercept; no further features.
constexpr uint8_t kConfigurationTable[10] = {0x08, 0x00, 0xFC, 0x01, 0x00,
                                             0x70, 0x00, 0x00, 0x00, 0x00};

} // namespace

uint16_t equipmentWord() {
    return peek16(map::kBiosData, map::kEquipmentWord);
}

bool systemConfiguration(uint16_t& segment, uint16_t& offset) {
    // The table is ROM: it is put back on every call, whatever a program wrote there.
    std::memcpy(real(map::kSystemBios, kConfigurationOffset), kConfigurationTable,
                sizeof kConfigurationTable);
    segment = map::kSystemBios;
    offset = kConfigurationOffset;
    return true;
}

uint16_t readKey() {
    uint16_t key = 0;
    while (true) {
        poll();
        if (keyboard::popKey(key))
            return key;
        keyboard::foundNoKey();
    }
}

// A program that polls for a key and finds none sleeps briefly in real time.
bool peekKey(uint16_t& key) {
    poll();
    if (keyboard::bufferEmpty()) {
        keyboard::foundNoKey();
        return false;
    }
    key = peek16(map::kBiosData, peek16(map::kBiosData, map::kKeyboardHead));
    return true;
}

uint8_t shiftFlags() {
    poll();
    return keyboard::shiftFlags();
}

uint32_t ticksSinceMidnight() {
    poll();
    poke8(map::kBiosData, map::kMidnightFlag, 0); // reading the count clears the flag
    return peek32(map::kBiosData, map::kTickCount);
}

} // namespace pc::bios
