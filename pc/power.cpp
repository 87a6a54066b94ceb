// pc/power.cpp — power-on: every device sets up its state in a fresh machine, in order.
#include "pc/power.h"

#include "pc/machine.h"

namespace pc {

// Until every device module is linked into the library, power-on skips the ones that
// are not there yet (weak references resolve to null).
[[gnu::weak]] void initClock(const MachineOptions& options);
[[gnu::weak]] void initArena(const MachineOptions& options);
[[gnu::weak]] void initDos(const MachineOptions& options);
[[gnu::weak]] void initVideo(const MachineOptions& options);
[[gnu::weak]] void initDevices(const MachineOptions& options);

void powerOn(const MachineOptions& options) {
    for (auto init : {initClock, initArena, initDos, initVideo, initDevices})
        if (init)
            init(options);
}

} // namespace pc
