// fuzz/fuzz_tiff.cpp — libFuzzer harness: each input is one picture file for the TIFF
// viewer on an in-process machine. The first byte chooses the mode number, the file kind
// (plain, secured or EPS) and the options "aspect" and "centre"; the rest is the file.
// The directory reader, the strip decoders, the colour paths and the row writers run as
// in a real run; an error ends in errorExit, which here returns to the harness.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "pc/dos.h"
#include "pc/drives.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "pc/process.h"
#include "tests/viewer/screen_mode.h"
#include "viewer/backing_store.h"
#include "viewer/option_line.h"
#include "viewer/picture_input.h"
#include "viewer/thumbnail_output.h"
#include "viewer/tiff/tiff_format.h"
#include "viewer/viewer_main.h"
#include "viewer/viewer_settings.h"

namespace {

std::string folder;

void startMachine() {
    pc::createMachine(pc::MachineOptions{});
    pc::setInProcess(true);
    char pattern[] = "/tmp/kav-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static bool started = false;
    if (!started) {
        startMachine();
        started = true;
    }
    const uint8_t choice = data[0];
    const uint16_t modeNumber = uint16_t(choice % 32);
    const bool thumbnail = modeNumber == 14; // the unused number makes a thumbnail run
    const char* name = (choice & 0x20) ? "pic.sec" : (choice & 0x40) ? "pic.eps" : "pic.tif";
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    std::string options =
        thumbnail ? "R 4 /greyscale  /thumb " : "R " + std::to_string(modeNumber) + " ";
    if (choice & 0x80)
        options += "/aspect /centre ";
    viewer::startViewer();
    viewer::parseOptionLine(std::string(" ") + name + " / /" + options, viewer::settings);
    viewer_test::setScreenMode(thumbnail ? 4 : viewer::settings.modeNumber);
    // An error waits for a key or a click: the left button is held down throughout, since
    // decoding reads and drops the keys it finds between rows.
    pc::machine().input.mouse.buttons = 1;
    bool opened = false;
    try {
        if (pc::dos::open(name, 0, viewer::pictureHandle) == 0) {
            opened = true;
            viewer::tiffFormat.decodePicture(viewer::preparePictureInput(viewer::tiffFormat));
            if (thumbnail)
                viewer::finishThumbnail();
        }
    } catch (const pc::Terminated&) {
    }
    if (opened)
        pc::dos::close(viewer::pictureHandle);
    try {
        viewer::deleteTemporaryFiles();
    } catch (const pc::Terminated&) {
    }
    return 0;
}
