// bench/tiff/decode_bench.cpp — times the TIFF viewer's decode path on an in-process
// machine: for each file, the directory, every strip, the colour path and the row writer of
// mode 31 (or the mode given), best of N runs, without the launcher, the program start or
// a screenshot.
//
//     tiff_decode_bench [--mode N] [--runs N] FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/drives.h"
#include "pc/machine.h"
#include "pc/process.h"
#include "pc/vesa.h"
#include "viewer/option_line.h"
#include "viewer/picture_input.h"
#include "viewer/tiff/tiff_format.h"
#include "viewer/viewer_main.h"
#include "viewer/viewer_settings.h"

namespace {

// One decode of `name` (in the current DOS folder); false when the viewer ended on an error.
bool decodeOnce(const std::string& name, uint16_t modeNumber) {
    const viewer::ModeGeometry g = viewer::modeGeometry(modeNumber);
    if (g.videoMode >= 0x100)
        pc::vesa::setMode(g.videoMode);
    else
        pc::bios::setVideoMode(uint8_t(g.videoMode));
    viewer::startViewer();
    viewer::parseOptionLine(" " + name + " / /R " + std::to_string(modeNumber) + " ",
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

} // namespace

int main(int argc, char** argv) {
    uint16_t modeNumber = 31;
    int runs = 5;
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-') {
        const std::string option = argv[first];
        if (option == "--mode")
            modeNumber = uint16_t(std::atoi(argv[first + 1]));
        else if (option == "--runs")
            runs = std::atoi(argv[first + 1]);
        else
            break;
        first += 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: tiff_decode_bench [--mode N] [--runs N] FILE...\n");
        return 2;
    }
    if (pc::createMachine(pc::MachineOptions{}) < 0)
        return 1;
    pc::setInProcess(true);
    // Each file is shown as PIC.TIF of a folder of its own, a link to the file where the
    // file system allows it (DOS sees 8.3 names only).
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kav-decode-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string error;
    if (!pc::dos::mountFolder(2, folder.string(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    uint8_t lastDrive = 0;
    pc::dos::setCurrentDrive(2, lastDrive);
    const uint8_t environment[16] = {};
    pc::ProcessImage process;
    pc::createProcess(environment, sizeof environment, "", process);
    const std::string name = "pic.tif";
    for (int i = first; i < argc; ++i) {
        const std::filesystem::path picture = folder / name;
        std::filesystem::remove(picture);
        std::error_code linkError;
        std::filesystem::create_hard_link(argv[i], picture, linkError);
        if (linkError)
            std::filesystem::copy_file(argv[i], picture);
        double best = 1e9;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            if (!decodeOnce(name, modeNumber)) {
                std::fprintf(stderr, "%s: the viewer refused it\n", argv[i]);
                return 1;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        std::printf("%s %.4f\n", std::filesystem::path(argv[i]).filename().c_str(), best);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
