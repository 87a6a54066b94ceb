// pc/hardware/clock.cpp — machine time and the BIOS tick count.
//
// Virtual time (headless runs) moves by a fixed step at every poll and at no other
// moment, so a run's timing depends only on what the program does. Real time (the
// window) follows the host's monotonic clock. Either way the BIOS tick count at
// 0040:006Ch advances at the timer's 1193182 / 65536 = 18.2065 ticks a second and wraps
// at midnight, setting the midnight flag as the BIOS does.
#include "pc/hardware/clock.h"

#include <time.h>

#include "pc/hardware/ports.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace pc {

namespace {

constexpr uint64_t kTicksPerDay = 0x1800B0;
constexpr uint64_t kVirtualStepMicros = 100;

int64_t hostMicros(clockid_t which) {
    timespec now;
    clock_gettime(which, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

uint64_t ticksIn(uint64_t micros) {
    return micros * port::kTimerHertz / (65536ull * 1000000);
}

} // namespace

namespace clock {

uint64_t nowMicros() {
    return machine().clock.nowMicros;
}

uint32_t advance() {
    ClockState& clock = machine().clock;
    if (clock.virtualTime) {
        clock.nowMicros += clock.stepMicros;
    } else {
        int64_t elapsed = hostMicros(CLOCK_MONOTONIC) - clock.hostBaseMicros;
        if (elapsed > int64_t(clock.nowMicros))
            clock.nowMicros = uint64_t(elapsed);
    }
    uint64_t total = ticksIn(clock.nowMicros);
    uint32_t passed = uint32_t(total - clock.ticksSincePowerOn);
    if (passed == 0)
        return 0;
    clock.ticksSincePowerOn = total;
    uint64_t count = uint64_t(peek32(map::kBiosData, map::kTickCount)) + passed;
    if (count >= kTicksPerDay) {
        count %= kTicksPerDay;
        poke8(map::kBiosData, map::kMidnightFlag, 1);
    }
    poke32(map::kBiosData, map::kTickCount, uint32_t(count));
    return passed;
}

void idle() {
    if (machine().clock.virtualTime)
        return;
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
}

void wallClock(tm& local, uint8_t& hundredths) {
    int64_t micros = machine().clock.powerOnUnixMicros + int64_t(machine().clock.nowMicros);
    time_t seconds = time_t(micros / 1000000);
    hundredths = uint8_t(micros % 1000000 / 10000);
    localtime_r(&seconds, &local);
}

} // namespace clock

void initClock(const MachineOptions& options) {
    ClockState& clock = machine().clock;
    clock = ClockState{};
    clock.virtualTime = options.virtualTime ? 1 : 0;
    clock.stepMicros = kVirtualStepMicros;
    clock.hostBaseMicros = hostMicros(CLOCK_MONOTONIC);
    clock.powerOnUnixMicros = hostMicros(CLOCK_REALTIME);
    clock.pitLatchLowNext = 1;
    clock.pitAccess = 3;

    // The tick count starts at the host's local time of day.
    time_t seconds = time_t(clock.powerOnUnixMicros / 1000000);
    tm local;
    localtime_r(&seconds, &local);
    uint64_t microsOfDay =
        (uint64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000 +
        uint64_t(clock.powerOnUnixMicros % 1000000);
    clock.midnightTicksAtPowerOn = uint32_t(ticksIn(microsOfDay) % kTicksPerDay);
    poke32(map::kBiosData, map::kTickCount, clock.midnightTicksAtPowerOn);
    poke8(map::kBiosData, map::kMidnightFlag, 0);

    // The rest of the BIOS data area that no other device sets up: equipment (math
    // coprocessor, 80x25 colour as the initial video mode; the floppy bits follow the
    // drive table) and 640 KiB of base memory.
    poke16(map::kBiosData, map::kEquipmentWord, 0x0022);
    poke16(map::kBiosData, map::kMemorySize, 640);
}

} // namespace pc
