// env/main_loop.h — the event loop of the main screen: one pass reads the ALT state, the
// mouse and one key; single presses move the focus, double clicks on the focused button
// and Enter run its action.
#pragma once
#include <cstdint>

namespace kav {

void mainLoopSetup();
// One pass of the loop; true when an action ran and the keyboard buffer is to be emptied.
bool mainLoopPass();
[[noreturn]] void mainLoop();

// The list area for presses and for double clicks (inclusive bounds).
bool inListArea(uint16_t x, uint16_t y);
bool inListRows(uint16_t x, uint16_t y);

void resetMainLoopModule();

} // namespace kav
