// pc/power.cpp — power-on: every device sets up its state in a fresh machine, in order.
#include "pc/power.h"

#include "pc/interrupts.h"
#include "pc/machine.h"

namespace pc {

// Until the DOS and video modules are in the library, power-on skips them (weak
// references resolve to null).
[[gnu::weak]] void initDos(const MachineOptions& options);
[[gnu::weak]] void initVideo(const MachineOptions& options);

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
    if (initDos)
        initDos(options);
    if (initVideo)
        initVideo(options);
    initDevices(options);
}

} // namespace pc
