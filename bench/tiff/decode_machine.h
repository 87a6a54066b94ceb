// bench/tiff/decode_machine.h — the in-process machine of the decode benchmarks: drive C:
// in a scratch folder with a process, a file shown there as PIC.TIF (a link to it where the
// file system allows), and one decode of it by the viewer's decode path in a mode.
#pragma once
#include <filesystem>
#include <string>
#include <unistd.h>

#include "pc/bios/bios.h"
#include "pc/bios/vesa.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/dos/process.h"
#include "pc/machine.h"
#include "viewer/option_line.h"
#include "viewer/picture_input.h"
#include "viewer/tiff/tiff_format.h"
#include "viewer/viewer_main.h"
#include "viewer/viewer_settings.h"

namespace decode_bench {

inline const std::string pictureName = "pic.tif";

// Powers the machine on with C: in a fresh scratch folder; returns the folder, or an empty
// path (with the reason in `error`).
inline std::filesystem::path startMachine(std::string& error) {
    if (pc::createMachine(pc::MachineOptions{}) < 0) {
        error = "the machine could not be made";
        return {};
    }
    pc::setInProcess(true);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kav-decode-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    if (!pc::dos::mountFolder(2, folder.string(), error))
        return {};
    uint8_t lastDrive = 0;
    pc::dos::setCurrentDrive(2, lastDrive);
    static const uint8_t environment[16] = {};
    static pc::ProcessImage process;
    pc::createProcess(environment, sizeof environment, "", process);
    return folder;
}

// The inputs folder a benchmark program is given: its first argument when that is not one of
// the benchmark library's flags (then taken off the arguments), else /dev/shm/kavbench.
inline std::string inputsFolder(int& argc, char**& argv) {
    if (argc > 1 && argv[1][0] != '-') {
        std::string inputs = argv[1];
        --argc;
        ++argv;
        return inputs;
    }
    return "/dev/shm/kavbench";
}

// Makes `file` the folder's PIC.TIF (or the file `name`).
inline void showAsPicture(const std::filesystem::path& folder, const std::string& file,
                          const std::string& name = pictureName) {
    const std::filesystem::path picture = folder / name;
    std::filesystem::remove(picture);
    std::error_code linkError;
    std::filesystem::create_hard_link(file, picture, linkError);
    if (linkError)
        std::filesystem::copy_file(file, picture);
}

// One decode of PIC.TIF in `modeNumber`; false when the viewer ended on an error.
inline bool decodeOnce(uint16_t modeNumber) {
    const viewer::ModeGeometry g = viewer::modeGeometry(modeNumber);
    if (g.videoMode >= 0x100)
        pc::vesa::setMode(g.videoMode);
    else
        pc::bios::setVideoMode(uint8_t(g.videoMode));
    viewer::startViewer();
    viewer::parseOptionLine(" " + pictureName + " / /R " + std::to_string(modeNumber) + " ",
                            viewer::settings);
    pc::machine().input.mouse.buttons = 1; // an error's wait returns at once
    if (pc::dos::open(viewer::settings.fileName, 0, viewer::pictureHandle) != 0)
        return false;
    bool ok = true;
    try {
        viewer::tiffFormat.decodePicture(viewer::preparePictureInput(viewer::tiffFormat));
    } catch (const pc::Terminated&) {
        ok = false;
    }
    pc::dos::close(viewer::pictureHandle);
    return ok;
}

} // namespace decode_bench
