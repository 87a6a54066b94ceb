// launcher/power_on.h — builds the virtual PC the options describe: the machine in its
// shared segment (its descriptor named in KAV_MACHINE_FD for every program run), the
// devices, and the drives with C: the start folder as the current drive.
#pragma once
#include <string>

#include "launcher/options.h"

namespace kav::launcher {

// False with a one-line message when the machine cannot be made or a drive not mounted.
bool powerOnMachine(const LauncherOptions& options, std::string& error);

} // namespace kav::launcher
