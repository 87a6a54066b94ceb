// launcher/power_on.cpp — power-on of the virtual PC and mounting of the drives.
#include "launcher/power_on.h"

#include <cstdlib>

#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/machine.h"

namespace kav::launcher {

bool powerOnMachine(const LauncherOptions& options, std::string& error) {
    pc::MachineOptions machineOptions;
    machineOptions.xmsKb = options.xmsKb;
    machineOptions.emsKb = options.emsKb;
    machineOptions.mouse = options.mouse;
    machineOptions.virtualTime = options.headless;
    size_t slot = 0;
    // One slot is held back, so an array of N entries takes at most N - 1 modes and further ones
    // are dropped silently.
    for (uint16_t mode : options.vesaModes)
        if (slot + 1 < std::size(machineOptions.vesaModes))
            machineOptions.vesaModes[slot++] = mode;
    // The rest is zeroed, so the list always ends in at least one 0.
    for (; slot < std::size(machineOptions.vesaModes); ++slot)
        machineOptions.vesaModes[slot] = 0;

    int descriptor = pc::createMachine(machineOptions);
    if (descriptor < 0) {
        error = "cannot create the virtual PC's memory";
        return false;
    }
    // Programs started later inherit this variable, so it must be set before the first of them
    // runs; the 1 replaces an earlier value.
    setenv("KAV_MACHINE_FD", std::to_string(descriptor).c_str(), 1);

    // Drive numbers count from 0 = A:, so 2 is C:.
    if (!pc::dos::mountFolder(2, options.startFolder, error))
        return false;
    for (const FolderDrive& drive : options.drives)
        if (!pc::dos::mountFolder(drive.drive, drive.folder, error))
            return false;
    for (const FolderDrive& floppy : options.floppies)
        if (!pc::dos::mountFloppy(floppy.drive, floppy.folder, error))
            return false;
    for (uint8_t drive : options.writeProtected)
        pc::dos::setWriteProtected(drive, true);
    for (const Quota& quota : options.quotas)
        pc::dos::setQuota(quota.drive, quota.bytes);

    uint8_t lastDrive = 0;
    pc::dos::setCurrentDrive(2, lastDrive);
    if (pc::dos::changeDirectory("C:\\") != pc::dos::Ok) {
        error = "cannot enter C:\\";
        return false;
    }
    return true;
}

} // namespace kav::launcher
