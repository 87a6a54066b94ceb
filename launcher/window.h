// launcher/window.h — the window front end: the screen of the virtual PC scaled to the
// window at 4:3, the keyboard and mouse fed into the machine's host-event queue, the
// speaker as a square wave, F11 for fullscreen and back, F12 for a screenshot. Closing the
// window ends the system. Only kav-window links runWindow (and with it the window system's
// libraries).
#pragma once
#include <functional>
#include <string>

#include "launcher/chain.h"
#include "launcher/options.h"

namespace kav::launcher {

// Whether a display is there to open a window on.
bool windowAvailable();

// Replaces this process by kav-window, the program beside this one that holds the window
// front end, with the same arguments; returns 1 (having said why) only if that fails.
int startWindowProgram(char** argv);

// Opens the window and runs `system` (the chain, or one viewer run) beside it; returns
// what `system` returned once it has ended, whether by itself or because the window was
// closed.
int runWindow(const LauncherOptions& options, const std::function<int(ChainControl&)>& system);

} // namespace kav::launcher
