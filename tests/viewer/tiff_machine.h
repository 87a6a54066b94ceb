// tests/viewer/tiff_machine.h — the TIFF viewer on an in-process machine: writes a picture
// into the test's drive, sets the screen into a mode number's video mode as the
// environment does, runs the decoder with an option line, and reads back pixels from
// video memory in the layout of every display class.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "pc/machine.h"
#include "tests/viewer/screen_mode.h"
#include "tests/viewer/tiff_writer.h"
#include "tests/viewer/viewer_machine.h"
#include "viewer/display_output.h"
#include "viewer/option_line.h"
#include "viewer/picture_input.h"
#include "viewer/tiff/tiff_format.h"
#include "viewer/viewer_main.h"
#include "viewer/viewer_settings.h"

namespace tiff_test {

class TiffMachine : public viewer_test::ViewerMachine {
  protected:
    // Puts the screen into the video mode of `modeNumber`.
    static void setScreenMode(uint16_t modeNumber) { viewer_test::setScreenMode(modeNumber); }

    // Start of a run with `options` (the text after the file name's " / "), then the
    // decoder on `name` holding `file`. Returns the exit code, or kReturned.
    int view(const std::string& name, const Bytes& file, const std::string& options) {
        writeHostFile(name, file);
        const int code = viewExisting(name, options);
        saveForFuzzing(name, file);
        return code;
    }

    // With KAV_FUZZ_CORPUS naming a folder, every picture a test shows is kept there as a
    // seed of the fuzz harness (its first byte: mode number, kind, aspect; see fuzz/).
    static void saveForFuzzing(const std::string& name, const Bytes& file) {
        const char* corpus = std::getenv("KAV_FUZZ_CORPUS");
        if (corpus == nullptr)
            return;
        static int serial = 0;
        uint8_t choice = uint8_t(viewer::settings.modeNumber & 31);
        if (viewer::settings.thumbnailRun != 0)
            choice = 14;
        if (name.ends_with(".sec"))
            choice |= 0x20;
        else if (!name.ends_with(".tif"))
            choice |= 0x40;
        if (viewer::settings.aspect != 0)
            choice |= 0x80;
        std::ofstream out(std::string(corpus) + "/seed-" + std::to_string(getpid()) + "-" +
                              std::to_string(serial++),
                          std::ios::binary);
        out.put(char(choice));
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    // `setMode` false leaves the screen as it is (a thumbnail run).
    int viewExisting(const std::string& name, const std::string& options, bool setMode = true) {
        viewer::startViewer();
        viewer::parseOptionLine(" " + name + " / /" + options, viewer::settings);
        if (setMode)
            setScreenMode(viewer::settings.modeNumber);
        // An error's wait for a key or click returns at once: decoding drops the keys it
        // finds between rows, so the left button is held down as well.
        queueKey();
        pc::machine().input.mouse.buttons = 1;
        bool opened = false;
        const int code = runToEnd([&]() {
            if (pc::dos::open(viewer::settings.fileName, 0, viewer::pictureHandle) != 0)
                FAIL() << "cannot open " << name;
            opened = true;
            viewer::tiffFormat.decodePicture(viewer::preparePictureInput(viewer::tiffFormat));
        });
        if (opened)
            pc::dos::close(viewer::pictureHandle);
        return code;
    }

    // The message an error left on the text screen, and the exit code it gave.
    std::string rejection(const Bytes& file, const std::string& name = "pic.tif",
                          const std::string& options = "R 31 ") {
        const int code = view(name, file, options);
        EXPECT_EQ(code, 10) << screenRow(0);
        return screenRow(0);
    }

    // Pixels of the screen as the CPU wrote them, by display class.
    static const uint8_t* video() { return pc::machine().video; }
    // 16-colour planar: the colour index at (x, y).
    static uint8_t planarPixel(uint32_t x, uint32_t y, uint32_t bytesPerLine) {
        const uint32_t offset = y * bytesPerLine + x / 8;
        uint8_t index = 0;
        for (int p = 0; p < 4; ++p)
            if (video()[4 * offset + p] & (0x80 >> (x % 8)))
                index |= uint8_t(1 << p);
        return index;
    }
    static uint8_t unchainedPixel(uint32_t x, uint32_t y, uint32_t bytesPerLine) {
        return video()[4 * (y * bytesPerLine + x / 4) + x % 4];
    }
    // VESA packed modes: bytes in order from the start of video memory.
    static const uint8_t* linear(uint32_t offset) { return video() + offset; }
};

} // namespace tiff_test
