// viewer/viewer_main.h — one run of the viewer: start-up, the main sequence from opening
// the picture to the final wait, the end signal and the exit codes (0 shown, 10 error).
#pragma once
#include <cstdint>

#include "viewer/viewer_settings.h"

namespace viewer {

constexpr uint8_t exitShown = 0;
constexpr uint8_t exitError = 10;

// The 4120-byte buffer that the format modules read the picture into (the strip decoder's
// input, the picture stream), taken from the small pool at start-up.
constexpr uint16_t readBufferBytes = 4120;
extern uint8_t* readBuffer;

constexpr int maxSecuredFormats = 3;

// Start-up up to the option line: mouse, critical-error handler, memory manager, input
// state, default settings and the input buffer.
void startViewer();

// What a format viewer adds to the common sequence, chosen once per program. The TIFF
// viewer's table is viewer::tiffFormat (viewer/tiff/tiff_format.h).
//
// A format module reads the picture through readPictureBytes (picture_input.h), fills the
// picture description (picture_description.h) and hands its rows to the row path
// (picture_rows.h); the core does the rest.
struct PictureFormat {
    // The first letter of the extensions of the format's plain pictures ('t' for tif).
    char extensionLetter;
    // The format names of a secured file's header that this viewer reads ("TIF"); the
    // unused places are null.
    const char* securedFormats[maxSecuredFormats];
    // Prepares the open picture by its file kind (the secured header is already taken)
    // and reads, decodes and shows it, or collects its thumbnail.
    void (*decodePicture)(FileKind kind);
    // Thumbnail run: writes the collected thumbnail file.
    void (*finishThumbnail)();
};

// The file kind of settings.fileName for `format`; a secured file's header is read and,
// when it names one of the format's secured formats, the input switches to deciphering.
FileKind preparePictureInput(const PictureFormat& format);

// Runs the whole viewer on the current PSP's command tail; ends with dos::terminate.
[[noreturn]] void runViewer(const PictureFormat& format);

// The end signal: timer divisor 810 for one clock tick, then 510 for one tick.
void soundEndSignal();

} // namespace viewer
