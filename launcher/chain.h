// launcher/chain.h — the program chain: kavenv, the viewer it asks for, kavenv again, until
// the user's confirmed Quit. Each run is logged to OUTDIR/chain.log when there is an output
// folder.
#pragma once
#include <atomic>
#include <string>

#include "launcher/options.h"

namespace kav::launcher {

struct ChainControl {
    std::atomic<bool> stop{false}; // set by the window when it is closed
};

// Runs the chain on a machine that is powered on, with C: current. Returns the exit code
// of `kav`: 0 after a confirmed Quit, 1 otherwise.
int runChain(const LauncherOptions& options, ChainControl* control);

// One line of the chain log.
std::string chainLogLine(const std::string& program, const std::string& commandTail,
                         const std::string& directory, const std::string& outcome,
                         uint16_t launchError);

// The DOS current drive and directory as "C:\PICS".
std::string currentDosDirectory();

} // namespace kav::launcher
