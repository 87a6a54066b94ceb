// launcher/chain.cpp — runs the environment and the viewers in turn over the ParentBlock.
#include "launcher/chain.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "common/parent_block.h"
#include "launcher/launcher_block.h"
#include "launcher/program_run.h"
#include "launcher/viewer_programs.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace kav::launcher {

namespace {

// The length is bounded by the field's size, because a text that fills its field has no
// terminating zero.
std::string blockText(const uint8_t* block, int offset, int size) {
    const char* text = reinterpret_cast<const char*>(block + offset);
    return std::string(text, strnlen(text, size_t(size)));
}

bool scriptFailed() {
    return pc::machine().input.scriptFailed != 0;
}

// The window was closed: the program has ended or been ended, and so has the system.
bool stopped(const ChainControl* control) {
    return control && control->stop;
}

// The file is truncated at the start of a chain, so it holds one chain's runs. Without an output
// folder it is never opened and the lines go nowhere.
class ChainLog {
  public:
    explicit ChainLog(const std::string& outDir) {
        if (!outDir.empty())
            file_.open(outDir + "/chain.log", std::ios::trunc);
    }
    void add(const std::string& line) {
        if (file_) {
            file_ << line << '\n';
            // Flushing after each line keeps the runs logged so far on disk even if the process
            // ends abruptly.
            file_.flush();
        }
    }

  private:
    std::ofstream file_;
};

// Runs one program of the chain, reports a crash and logs the run.
ProgramResult runLogged(ChainLog& log, const std::string& program, const std::string& executable,
                        const std::string& environment, const std::string& tail,
                        ChainControl* control, const uint8_t* block) {
    // The directory is noted before the run, since the program may change it.
    std::string directory = currentDosDirectory();
    ProgramResult result =
        runProgram(executable, environment, tail, control ? &control->stop : nullptr);
    if (result.crashed)
        std::cerr << "kav: " << program << " " << describeResult(result) << "\n";
    // For a viewer this is the DOS error of its own start, or 0. For kavenv the block's field is
    // logged instead, which carries the result of the previous viewer's start unless kavenv
    // changed it.
    uint16_t launchError = result.started ? 0 : result.dosError;
    if (program == "kavenv")
        launchError = getWord(block, pb::launchError);
    log.add(chainLogLine(program, tail, directory, describeResult(result), launchError));
    return result;
}

} // namespace

std::string currentDosDirectory() {
    uint8_t drive = pc::dos::getCurrentDrive();
    char directory[64] = {};
    // Drive 0 means the current drive here, and DOS returns the path without its leading
    // backslash, so the root comes out as "C:\" and a subdirectory as "C:\PICS".
    pc::dos::getCurrentDirectory(0, directory);
    return std::string(1, char('A' + drive)) + ":\\" + directory;
}

std::string chainLogLine(const std::string& program, const std::string& commandTail,
                         const std::string& directory, const std::string& outcome,
                         uint16_t launchError) {
    return program + " tail=\"" + commandTail + "\" dir=" + directory + " " + outcome +
           " launchError=" + std::to_string(launchError);
}

// Alternates kavenv and the viewer it requests, with the ParentBlock as the only channel between
// them: kavenv leaves a program path and command tail there, and the next kavenv finds the
// viewer's launch error. The loop ends on a confirmed Quit, a stop, a failed script, or a kavenv
// that did not start or left no request.
int runChain(const LauncherOptions& options, ChainControl* control) {
    std::string error;
    LauncherBlock launcherBlock;
    if (!allocateLauncherBlock(options.blockIn, launcherBlock, error)) {
        std::cerr << "kav: " << error << "\n";
        return 1;
    }
    uint8_t* block = parentBlock(launcherBlock);
    std::string environment = launcherEnvironment(launcherBlock);
    uint8_t homeDrive = block[pb::homeDrive];
    std::string homeDirectory = blockText(block, pb::homeDirectory, pb::homeDirectorySize);
    std::vector<ViewerProgram> viewers = installedViewers(options);
    showViewerPrograms(viewers, homeDrive, homeDirectory);

    ChainLog log(options.outDir);
    std::string environmentProgram = programExecutable(options, "kavenv");
    // Stays 1 unless the quit flag is seen, so every other way out of the loop counts as a
    // failure.
    int exitCode = 1;
    for (;;) {
        // A request is what this run of kavenv writes: an end without one (a fatal error,
        // a crash) must not repeat the previous viewer run.
        std::memset(block + pb::viewerProgramPath, 0, pb::viewerProgramPathSize);
        ProgramResult environmentRun =
            runLogged(log, "kavenv", environmentProgram, environment, "", control, block);
        if (!environmentRun.started) {
            std::cerr << "kav: cannot start " << environmentProgram << ": DOS error "
                      << environmentRun.dosError << "\n";
            break;
        }
        // Tested before the quit flag, so a closed window or failed script gives exit code 1 even
        // if the flag is set.
        if (stopped(control) || scriptFailed())
            break;
        if (block[pb::quitFlag] == 1) {
            exitCode = 0;
            break;
        }
        std::string path = blockText(block, pb::viewerProgramPath, pb::viewerProgramPathSize);
        if (path.empty()) {
            // A crash was already reported by runLogged, so only an ordinary end without a request
            // needs a message.
            if (!environmentRun.crashed)
                std::cerr << "kav: kavenv ended without a request ("
                          << describeResult(environmentRun) << ")\n";
            break;
        }
        std::string tail = blockText(block, pb::viewerCommandTail, pb::viewerCommandTailSize);
        const ViewerProgram* viewer =
            resolveViewerProgramPath(viewers, path, homeDrive, homeDirectory);
        // The value kept when the requested path matches no installed viewer. That does not end
        // the chain: kavenv runs again and can read the error from the block.
        uint16_t launchError = pc::dos::FileNotFound;
        if (viewer) {
            ProgramResult viewerRun =
                runLogged(log, path, viewer->executable, environment, tail, control, block);
            launchError = viewerRun.started ? 0 : viewerRun.dosError;
            // Leaving here skips the update of launchError, so a block written out afterwards
            // keeps the value from before this viewer.
            if (stopped(control) || scriptFailed())
                break;
        } else {
            log.add(chainLogLine(path, tail, currentDosDirectory(), "not started", launchError));
        }
        putWord(block, pb::launchError, launchError);
    }
    // Reached after every exit from the loop, so the block is written for failed chains too.
    if (!options.blockOut.empty() && !writeBlockOut(launcherBlock, options.blockOut, error)) {
        std::cerr << "kav: " << error << "\n";
        exitCode = 1; // the run did not leave what it was asked to
    }
    return exitCode;
}

} // namespace kav::launcher
