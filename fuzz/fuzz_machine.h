// fuzz/fuzz_machine.h — the in-process machine of the fuzz harnesses: a fresh temporary
// folder as the current drive C: (removed when the harness ends) and a program run that
// owns DOS memory blocks.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/dos/process.h"
#include "pc/machine.h"

namespace fuzz {

// Starts the machine and returns the host folder of C:. `prefix` names the folder.
inline std::string startFuzzMachine(const char* prefix) {
    static std::string folder;
    pc::createMachine(pc::MachineOptions{});
    pc::setInProcess(true);
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    std::string error;
    if (!pc::dos::mountFolder(2, folder, error))
        std::abort();
    uint8_t lastDrive = 0;
    pc::dos::setCurrentDrive(2, lastDrive);
    const uint8_t environment[16] = {};
    pc::ProcessImage process;
    if (pc::createProcess(environment, sizeof environment, "", process) != 0)
        std::abort();
    return folder;
}

} // namespace fuzz
