// pc/power.cpp — power-on: every device sets up its state in a fresh machine, in order.
#include "pc/power.h"

#include "pc/dos/interrupts.h"
#include "pc/machine.h"

namespace pc {

void initDevices(const MachineOptions& options) {
    clearVectors(); // a fresh machine: this process has no hooks yet
    initKeyboard(options);
    initMouse(options);
    initXms(options);
    initEms(options);
}

void powerOn(const MachineOptions& options) {
    initClock(options);
    initArena(options);
    initDos(options);
    initVideo(options);
    initDevices(options);
}

} // namespace pc
