// launcher/window.h — the window front end: the screen of the virtual PC scaled to the
// window at 4:3, the keyboard and mouse fed into the machine's host-event queue, the
// speaker as a square wave, F12 for a screenshot. Closing the window ends the system.
#pragma once
#include <functional>
#include <string>

#include "launcher/chain.h"
#include "launcher/options.h"

namespace kav::launcher {

// Whether a display is there to open a window on.
bool windowAvailable();

// Opens the window and runs `system` (the chain, or one viewer run) beside it; returns
// what `system` returned once it has ended, whether by itself or because the window was
// closed.
int runWindow(const LauncherOptions& options, const std::function<int(ChainControl&)>& system);

} // namespace kav::launcher
