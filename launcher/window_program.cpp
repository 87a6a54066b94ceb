// launcher/window_program.cpp — the window front end lives in its own program, kav-window,
// in the folder of the programs kav runs: headless runs and `kav view --png` then start without
// loading the window system's libraries, and a window run becomes kav-window in the same process.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "launcher/viewer_programs.h"
#include "launcher/window.h"

namespace kav::launcher {

bool windowAvailable() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

int startWindowProgram(char** argv) {
    std::string program = programFolder() + "/kav-window";
    execv(program.c_str(), argv);
    std::cerr << "kav: cannot open a window: cannot start " << program << ": "
              << std::strerror(errno) << "\n";
    return 1;
}

} // namespace kav::launcher
