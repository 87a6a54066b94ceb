// viewer/viewer_main.h — one run of the viewer: start-up, the main sequence from opening
// the picture to the final wait, the end signal and the exit codes (0 shown, 10 error).
#pragma once
#include <cstdint>

#include "viewer/viewer_settings.h"

namespace viewer {

constexpr uint8_t exitShown = 0;
constexpr uint8_t exitError = 10;

// The 4120-byte input buffer of the strip decoder, taken from the small pool at start-up.
constexpr uint16_t inputBufferBytes = 4120;
extern uint8_t* inputBuffer;

// Start-up up to the option line: mouse, critical-error handler, memory manager, input
// state, default settings and the input buffer.
void startViewer();

// What a format viewer adds to the common sequence, chosen once per program. The TIFF
// viewer's table is viewer::tiffFormat (viewer/tiff/tiff_format.h).
struct PictureFormat {
    // Prepares the open picture by its file kind (the secured header is already taken)
    // and reads, decodes and shows it, or collects its thumbnail.
    void (*decodePicture)(FileKind kind);
    // Thumbnail run: writes the collected thumbnail file.
    void (*finishThumbnail)();
};

// Runs the whole viewer on the current PSP's command tail; ends with dos::terminate.
[[noreturn]] void runViewer(const PictureFormat& format);

// The end signal: timer divisor 810 for one clock tick, then 510 for one tick.
void soundEndSignal();

} // namespace viewer
