// pc/hardware/clock.cpp — machine time and the BIOS tick count.
//
// Virtual time (headless runs) moves by a fixed step at every poll and at no other
// moment, so a run's timing depends only on what the program does. Real time (the
// window) follows the host's monotonic clock. Either way the BIOS tick count at
// 0040:006Ch advances at the timer's 1193182 / 65536 = 18.2065 ticks a second and wraps
// at midnight, setting the midnight flag as the BIOS does.
#include "pc/hardware/clock.h"

#include <algorithm>
#include <atomic>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "pc/hardware/crtc.h"
#include "pc/hardware/ports.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace pc {

namespace {

constexpr uint64_t kTicksPerDay = 0x1800B0;
constexpr uint64_t kVirtualStepMicros = 100;
constexpr uint64_t kLongestIdleMicros = 60000; // a tick is 54,925 microseconds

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

uint64_t idleMicros(uint64_t now) {
    // The next tick: the first microsecond whose tick count is one more.
    const uint64_t nextTick = ticksIn(now) + 1;
    const uint64_t tickAt =
        (nextTick * 65536ull * 1000000 + port::kTimerHertz - 1) / port::kTimerHertz;
    uint64_t wait = tickAt - now;
    // The next start of a vertical retrace, so that a program that waits for retraces
    // between its polls keeps their pace.
    const crtc::Timing t = crtc::timing(machine().vga);
    if (t.frame > 0) {
        const uint64_t position = (now * 1000 % t.frame + t.frame - t.retraceStart) % t.frame;
        wait = std::min<uint64_t>(wait, (t.frame - position + 999) / 1000);
    }
    return std::clamp<uint64_t>(wait, 1, kLongestIdleMicros);
}

void idle() {
    ClockState& clock = machine().clock;
    if (clock.virtualTime)
        return;
    // An event the window posts after this moment ends the sleep (postHostEvent wakes it).
    std::atomic<uint32_t>& events = machine().input.hostTail;
    const uint32_t seen = events.load(std::memory_order_acquire);
    if (seen != machine().input.hostHead.load(std::memory_order_acquire))
        return; // an event waits to be taken
    const int64_t now = hostMicros(CLOCK_MONOTONIC) - clock.hostBaseMicros;
    const uint64_t wait = idleMicros(uint64_t(std::max<int64_t>(now, 0)));
    timespec pause{time_t(wait / 1000000), long(wait % 1000000) * 1000};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&events), FUTEX_WAIT, seen, &pause, nullptr, 0);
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
