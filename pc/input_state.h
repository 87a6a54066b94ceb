// pc/input_state.h — keyboard and mouse devices, the window's input queue and the script.
#pragma once
#include <atomic>
#include <cstdint>

namespace pc {

// One input event from the window front end (launcher process) to the running program.
struct HostEvent {
    uint8_t kind; // 1 key (scan << 8 | char in value), 2 shift flags in value, 3 mouse move,
                  // 4 mouse buttons in value, 5 quit (window closed)
    uint16_t value;
    uint16_t x, y;
};

constexpr int kHostEventSlots = 256;

// A step of an input script (parsed by the launcher, taken by the running program).
struct ScriptStep {
    uint8_t kind;      // see pc/script.h
    uint32_t a, b;     // numbers (key code, coordinates, duration, ...)
    char text[200];    // typed text, shot name or folder
};

constexpr int kScriptSlots = 4096;

struct MouseDevice {
    uint8_t installed;   // the driver exists (--no-mouse clears it)
    uint16_t x, y;       // position in the driver's coordinates
    uint16_t buttons;    // bit 0 left, bit 1 right
    uint16_t minX, maxX, minY, maxY;
    uint16_t eventMask;  // mask given with function 0Ch, 0 = no handler
    uint16_t pendingEvents; // condition bits not yet delivered to the handler
};

struct InputState {
    MouseDevice mouse;

    // The window's queue: single producer (launcher), single consumer (program).
    std::atomic<uint32_t> hostHead, hostTail;
    HostEvent hostEvents[kHostEventSlots];
    std::atomic<uint8_t> quitRequested;

    // Headless script: steps, position, and the timing of delivery.
    uint8_t headless;
    uint32_t scriptCount, scriptPosition;
    uint64_t scriptDueMicros;      // a step is taken no earlier than this
    uint64_t scriptExhaustedMicros; // when the last step was taken (0: not yet)
    uint8_t scriptFailed;          // 1: the script ran out while a program waited
    ScriptStep script[kScriptSlots];
    char outDir[1024];  // where shots, the speaker log and the chain log go
    char scriptDir[1024]; // folder of the script file; disk steps are relative to it
};

} // namespace pc
