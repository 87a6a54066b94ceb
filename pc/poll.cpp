// pc/poll.cpp — the heartbeat: what happens each time the program polls the machine.
// poll() (pc/machine.cpp) runs it, at most one at a time.
//
// In order: time moves (one step of virtual time, or up to host time), the program's
// timer-tick handler (1Ch) runs once for every BIOS tick that passed, the window's input
// events are taken, and the front end takes the due script steps (pc/script_hooks.h). The mouse
// event handler runs from inside the last two as the pointer changes. Handlers may call platform
// functions that poll; such nested polls do nothing, so no handler ever interrupts itself.
#include <atomic>
#include <climits>
#include <cstdint>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "pc/bios/keyboard.h"
#include "pc/bios/mouse.h"
#include "pc/dos/dos.h"
#include "pc/dos/interrupts.h"
#include "pc/hardware/clock.h"
#include "pc/machine.h"
#include "pc/power.h"
#include "pc/script_hooks.h"

namespace pc {

namespace {

void takeHostEvents() {
    InputState& input = machine().input;
    uint32_t head = input.hostHead.load(std::memory_order_relaxed);
    uint32_t tail = input.hostTail.load(std::memory_order_acquire);
    while (head != tail) {
        const HostEvent& event = input.hostEvents[head % kHostEventSlots];
        switch (event.kind) {
        case HostKey:
            keyboard::pushKey(event.value);
            break;
        case HostShiftFlags:
            keyboard::setShiftFlags(uint8_t(event.value));
            break;
        case HostMouseMove:
            mouse::moveTo(event.x, event.y);
            break;
        case HostMouseButtons:
            mouse::setButtons(event.value);
            break;
        case HostQuit:
            input.quitRequested.store(1);
            break;
        }
        ++head;
        input.hostHead.store(head, std::memory_order_release);
    }
}

} // namespace

bool postHostEvent(const HostEvent& event) {
    InputState& input = machine().input;
    uint32_t tail = input.hostTail.load(std::memory_order_relaxed);
    if (tail - input.hostHead.load(std::memory_order_acquire) >= kHostEventSlots)
        return false;
    input.hostEvents[tail % kHostEventSlots] = event;
    input.hostTail.store(tail + 1, std::memory_order_release);
    // A program asleep in clock::idle waits on the counter, in whichever process it runs.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&input.hostTail), FUTEX_WAKE, INT32_MAX, nullptr,
            nullptr, 0);
    return true;
}

void heartbeat() {
    uint32_t ticks = clock::advance();
    for (uint32_t i = 0; i < ticks; ++i) {
        Handler tick = getVector(0x1C);
        if (!tick)
            break;
        Regs regs;
        tick(regs);
    }
    takeHostEvents();
    InputState& input = machine().input;
    // A closed window ends the system; the launcher sees quitRequested and stops.
    if (input.quitRequested.load())
        dos::terminate(1);
    if (input.headless && !script::deliver())
        dos::terminate(1);
}

} // namespace pc
