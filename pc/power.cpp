// pc/power.cpp — power-on: every device sets up its state in a fresh machine, in order.
#include "pc/power.h"

#include "pc/interrupts.h"
#include "pc/machine.h"

namespace pc {

// Until the DOS module is in the library, power-on skips it (a weak reference resolves
// to null).
[[gnu::weak]] void initDos(const MachineOptions& options);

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
    initVideo(options);
    initDevices(options);
}

} // namespace pc
