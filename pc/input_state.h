// pc/input_state.h — keyboard and mouse devices, the window's input queue and the script.
#pragma once
#include <atomic>
#include <cstdint>

namespace pc {

// One input event from the window front end (launcher process) to the running program.
enum HostEventKind : uint8_t {
    HostKey = 1,          // value: scan << 8 | character
    HostShiftFlags = 2,   // value: the BIOS shift flags
    HostMouseMove = 3,    // x, y in the mouse driver's coordinates
    HostMouseButtons = 4, // value: bit 0 left, bit 1 right
    HostQuit = 5,         // the window was closed
};

struct HostEvent {
    uint8_t kind; // HostEventKind
    uint16_t value;
    uint16_t x, y;
};

constexpr int kHostEventSlots = 256;

// A step of an input script (parsed by the launcher, taken by the running program).
struct ScriptStep {
    uint8_t kind;   // see launcher/front_end/script.h
    uint32_t a, b;  // numbers (key code, coordinates, duration, ...)
    char text[200]; // typed text, shot name or folder
};

constexpr int kScriptSlots = 4096;

struct MouseDevice {
    uint8_t installed; // the driver exists (--no-mouse clears it)
    uint16_t x, y;     // position in the driver's coordinates
    uint16_t buttons;  // bit 0 left, bit 1 right
    uint16_t minX, maxX, minY, maxY;
    uint16_t eventMask; // mask given with function 0Ch, 0 = no handler
};

struct InputState {
    MouseDevice mouse;
    uint8_t pendingScanCode; // DOS character input: the second half of a key without a character
    uint8_t waitingForKey;   // 1: the program looked for a key and found none (script pacing)

    // The window's queue: single producer (launcher, pc::postHostEvent), single consumer
    // (the program's polls). Both counters only grow; slot = counter % kHostEventSlots.
    std::atomic<uint32_t> hostHead, hostTail;
    HostEvent hostEvents[kHostEventSlots];
    std::atomic<uint8_t> quitRequested;

    // Headless script: steps, position, and the timing of delivery.
    uint8_t headless;
    uint32_t scriptCount, scriptPosition;
    uint32_t scriptPhase;           // progress inside the current step (characters, clicks)
    uint8_t scriptKeyShift;         // shift flags a `key Alt+X` step holds until its key is taken
    uint64_t scriptDueMicros;       // a step is taken no earlier than this ...
    uint64_t scriptDueTicks;        // ... and no earlier than this BIOS tick
    uint64_t scriptWaitMicros;      // a running "wait" ends no earlier than this ...
    uint64_t scriptWaitTicks;       // ... and this tick
    uint32_t scriptFramesLeft;      // a running "wait N frames"
    uint8_t scriptSawRetrace;       // the retrace bit at the previous poll
    uint8_t scriptExhausted;        // 1: every step has been taken
    uint64_t scriptExhaustedMicros; // when the last step was taken
    uint8_t scriptFailed;           // 1: the script ran out while a program waited
    ScriptStep script[kScriptSlots];
    char outDir[1024];    // where shots, the speaker log and the chain log go
    char scriptDir[1024]; // folder of the script file; disk steps are relative to it
    // `kav view --png`: a shot name (in outDir); when the program begins its wait for a key
    // or click (script::waitingForInput) the screen is saved under it and Esc ends the wait.
    char shotOnWait[200];
    // Headless runs from the shell (`kav view` without a script, the batch commands): the
    // viewer's final wait is ended with Esc at once, after the shot when one is pending.
    uint8_t endWaitWithEsc;
};

} // namespace pc
