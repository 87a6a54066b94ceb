// launcher/main.cpp — `kav`: reads the command line, powers the virtual PC on and runs the
// system in a window or headless, or `kav view PICTURE`, or a batch command (`kav info`,
// ...). The same source, built with KAV_WINDOW_PROGRAM, is kav-window, which kav becomes
// for a window run.
#include <iostream>
#include <string>
#include <vector>

#include "launcher/batch_command.h"
#include "launcher/build_info.h"
#include "launcher/chain.h"
#include "launcher/headless.h"
#include "launcher/options.h"
#include "launcher/power_on.h"
#include "launcher/view_command.h"
#include "launcher/window.h"
#include "pc/machine.h"

using namespace kav::launcher;

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    LauncherOptions options;
    std::string error;
    if (!parseOptions(arguments, options, error)) {
        std::cerr << "kav: " << error << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << helpText();
        return 0;
    }
    if (options.version) {
        std::cout << "kav " << buildVersion() << " (commit " << buildCommit() << ")\n";
        return 0;
    }
#ifndef KAV_WINDOW_PROGRAM
    if (isBatchCommand(options.command))
        return runBatchCommand(options);
#endif
    if (!options.headless && !windowAvailable()) {
        std::cerr << "kav: no display for a window (DISPLAY is not set); use --headless\n";
        return 2;
    }
#ifndef KAV_WINDOW_PROGRAM
    if (!options.headless)
        return startWindowProgram(argv);
#endif
    if (!powerOnMachine(options, error)) {
        std::cerr << "kav: " << error << "\n";
        return 1;
    }
    if (options.headless) {
        std::string outDir = options.outDir;
        if (options.view && outDir.empty())
            outDir = viewOutputFolder(options.viewOptions);
        if (!setUpHeadless(options.script, outDir, error)) {
            std::cerr << "kav: " << error << "\n";
            return 2;
        }
        // A view without a script has nobody to press the viewer's final key.
        if (options.view && options.script.empty())
            pc::machine().input.endWaitWithEsc = 1;
    }
    if (options.view) {
        if (options.headless)
            return runView(options, nullptr);
#ifdef KAV_WINDOW_PROGRAM
        return runWindow(options,
                         [&](ChainControl& control) { return runView(options, &control); });
#endif
    }
    if (options.headless)
        return runChain(options, nullptr);
#ifdef KAV_WINDOW_PROGRAM
    return runWindow(options, [&](ChainControl& control) { return runChain(options, &control); });
#else
    return 1; // not reached: a window run has become kav-window above
#endif
}
