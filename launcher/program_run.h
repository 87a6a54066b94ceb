// launcher/program_run.h — one program run: its PSP and environment in the DOS arena, the
// host process that runs it (fork and exec), and how it ended.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace kav::launcher {

struct ProgramResult {
    bool started = false;
    uint16_t dosError = 0; // when not started: 2 not found, 5 access denied, 8 no memory
    bool crashed = false;  // ended by a signal
    int signal = 0;
    int exitCode = -1;    // when it ended normally
    bool stopped = false; // ended by the launcher (window closed)
};

// Runs `executable` as a DOS program with `environment` (its environment block) and
// `commandTail`. While it runs, `stop` is watched: once set, the program gets a moment to
// end by itself (it sees the quit request at its polls) and is then killed. A descriptor
// given as `standardInput` or `standardOutput` becomes the program's host standard input
// or output (the batch program's requests and report); -1 leaves the launcher's.
ProgramResult runProgram(const std::string& executable, const std::string& environment,
                         const std::string& commandTail, const std::atomic<bool>* stop,
                         int standardInput = -1, int standardOutput = -1);

// "exit 166", "crashed (signal 11, Segmentation fault)", "not started (DOS error 2)".
std::string describeResult(const ProgramResult& result);

} // namespace kav::launcher
