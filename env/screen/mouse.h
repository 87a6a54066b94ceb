// env/screen/mouse.h — the mouse through the driver's event hook: the software cursor
// with its AND/XOR masks and saved background (off-screen video memory at plane offset
// 65280), hookBusy, the double-click rule on the program's own tick counter, and the
// timer-tick hook (interrupt 1Ch) that counts those ticks.
#pragma once
#include <cstdint>

namespace kav {

constexpr uint16_t kDoubleClick = 5; // pollMouse's report of a double click

struct MouseReport {
    uint16_t buttons; // 0 nothing held, the driver's bits, or kDoubleClick
    uint16_t x, y;
};

bool mousePresent();
void initMouse();       // driver reset; with a driver, the event hook for every event kind
// Driver reset, so that the hook does not outlive the program; nothing when no hook is
// installed (the viewer start may have taken it away already).
void removeMouseHook();
bool mouseHookInstalled();
void showCursor();
void hideCursor();
void setMousePosition(uint16_t x, uint16_t y);
MouseReport pollMouse();
void waitMouseRelease();

// The cursor picture at (x, y) and the background under it; exposed for tests.
void drawCursorPicture(uint16_t x, uint16_t y);
extern const uint16_t cursorAndMask[16];
extern const uint16_t cursorXorMask[16];

void hookTimerTick();
void unhookTimerTick();
uint16_t tickCount();

// Forgets the state of an earlier run in this process (tests start many runs).
void resetMouseModule();

} // namespace kav
