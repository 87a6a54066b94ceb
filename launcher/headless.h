// launcher/headless.h — the headless front end: virtual time, the input script loaded into
// the machine, and the output folder for screenshots, the speaker log and the chain log.
#pragma once
#include <string>

#include "launcher/options.h"

namespace kav::launcher {

// Prepares a powered-on machine for a scripted run (an empty script when `script` is
// empty; no output folder when `outDir` is empty). False with a one-line message when the output
// folder cannot be made or the script cannot be read.
bool setUpHeadless(const std::string& script, const std::string& outDir, std::string& error);

// `kav view --png`: the screen is saved as `png` (and its text with .txt in a text mode)
// when the viewer first waits for input; the viewer then gets an Esc and ends. The output
// folder must be the PNG's folder.
bool armFinalShot(const std::string& png, std::string& error);

} // namespace kav::launcher
