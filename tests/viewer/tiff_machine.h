// tests/viewer/tiff_machine.h — the TIFF viewer on an in-process machine: writes a picture
// into the test's drive, sets the screen into a mode number's video mode as the
// environment does, runs the decoder with an option line, and reads back pixels from
// video memory in the layout of every display class.
#pragma once
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/vesa.h"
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
    // Puts the screen into the video mode of `modeNumber`; modes 5 to 7 are mode 13h with
    // chain-4 off, as the environment leaves them.
    static void setScreenMode(uint16_t modeNumber) {
        const viewer::ModeGeometry g = viewer::modeGeometry(modeNumber);
        if (g.videoMode >= 0x100) {
            pc::vesa::setMode(g.videoMode);
            return;
        }
        pc::bios::setVideoMode(uint8_t(g.videoMode));
        if (modeNumber >= 5 && modeNumber <= 7) {
            pc::outb(0x3C4, 4);
            pc::outb(0x3C5, 0x06);
        }
    }

    // Start of a run with `options` (the text after the file name's " / "), then the
    // decoder on `name` holding `file`. Returns the exit code, or kReturned.
    int view(const std::string& name, const Bytes& file, const std::string& options) {
        writeHostFile(name, file);
        return viewExisting(name, options);
    }
    // `setMode` false leaves the screen as it is (a thumbnail run).
    int viewExisting(const std::string& name, const std::string& options, bool setMode = true) {
        viewer::startViewer();
        viewer::parseOptionLine(" " + name + " / /" + options, viewer::settings);
        if (setMode)
            setScreenMode(viewer::settings.modeNumber);
        queueKey(); // an error's wait for a key returns at once
        bool opened = false;
        const int code = runToEnd([&]() {
            if (pc::dos::open(viewer::settings.fileName, 0, viewer::pictureHandle) != 0)
                FAIL() << "cannot open " << name;
            opened = true;
            const viewer::FileKind kind = viewer::fileKindOf(viewer::settings.fileName);
            if (kind == viewer::FileKind::SecuredTiff)
                viewer::openSecuredTiff();
            viewer::tiffFormat.decodePicture(kind);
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
