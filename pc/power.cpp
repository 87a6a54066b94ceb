// pc/power.cpp — the machine as a whole: a fresh machine with every device set up in order,
// and a program's start in a machine the launcher made. Both set this process's heartbeat.
#include "pc/power.h"

#include "pc/bios/bios.h"
#include "pc/bios/ems.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/mouse.h"
#include "pc/bios/xms.h"
#include "pc/dos/arena.h"
#include "pc/dos/dos_drives.h"
#include "pc/dos/interrupts.h"
#include "pc/dos/process.h"
#include "pc/hardware/clock.h"
#include "pc/machine.h"

namespace pc {

namespace {

void initDevices(const MachineOptions& options) {
    clearVectors(); // a fresh machine: this process has no hooks yet
    initKeyboard(options);
    initMouse(options);
    initXms(options);
    initEms(options);
}

} // namespace

void powerOn(const MachineOptions& options) {
    initClock(options);
    initArena(options);
    initDos(options);
    initVideo(options);
    initDevices(options);
}

int createMachine(const MachineOptions& options) {
    int descriptor = createMachineSegment(options);
    if (descriptor < 0)
        return -1;
    setHeartbeat(&heartbeat);
    powerOn(options);
    return descriptor;
}

bool startProgram() {
    if (!attachMachine())
        return false;
    setHeartbeat(&heartbeat);
    setInProcess(false);
    clearVectors();
    machine().input.waitingForKey = 0; // this program has not looked for a key yet
    return true;
}

} // namespace pc
