// fuzz/viewer_harness.h — what the viewers' libFuzzer harnesses share: an in-process
// machine with a temporary folder as C:, and one run of a format module on a picture file
// with the options a choice byte picks (its mode number, a thumbnail run for number 14,
// "aspect" and "centre" with the top bit), as in a real run; an error ends in errorExit,
// which here returns to the harness.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_machine.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "tests/viewer/screen_mode.h"
#include "viewer/backing_store.h"
#include "viewer/option_line.h"
#include "viewer/picture_input.h"
#include "viewer/thumbnail_output.h"
#include "viewer/viewer_main.h"
#include "viewer/viewer_settings.h"

namespace fuzz_harness {

inline std::string folder;

inline void startMachine() {
    static bool started = false;
    if (started)
        return;
    started = true;
    folder = fuzz::startFuzzMachine("kav-fuzz");
}

// Writes `size` bytes as `name` in C: and shows them through `format`.
inline void showPicture(const viewer::PictureFormat& format, const char* name, const uint8_t* data,
                        size_t size, uint8_t choice) {
    startMachine();
    const uint16_t modeNumber = uint16_t(choice % 32);
    const bool thumbnail = modeNumber == 14; // the unused number makes a thumbnail run
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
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
            format.decodePicture(viewer::preparePictureInput(format));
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
}

} // namespace fuzz_harness
