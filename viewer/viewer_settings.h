// viewer/viewer_settings.h — the viewer's settings for one run and its shared small types.
//
// ViewerSettings is filled once by parseOptionLine (option_line.h) from the command tail
// and then read by every part of the viewer. Only the decoder set-up changes fields after
// parsing: outColourSpace, inColourSpace, desiredColours, twoPassQuantize and
// quantizeColours, once per picture.
#pragma once
#include <cstdint>

namespace viewer {

// Colour space codes of outColourSpace and inColourSpace.
enum ColourSpace : uint16_t {
    ColourNone = 0,
    ColourGreyscale = 1,
    ColourRgb = 2,
    ColourYCbCr = 3,
    ColourYiq = 4,
    ColourCmyk = 5,
};

// How the screen of a mode number takes colours.
enum DisplayClass : uint16_t {
    DisplayDirect = 0,      // RGB values written as 15, 16 or 24-bit pixels
    DisplaySixteen = 1,     // 16 colours, planar
    DisplayTwoFiftySix = 2, // 256 colours, unchained or banked
};

// The three kinds of input file, chosen from the first letter of the extension.
enum class FileKind : uint8_t {
    Plain,   // the viewer's own letter ('t' TIFF, 'g' GIF, 'p' PCX and PCC, 'j' JPEG)
    Secured, // 's': a secured file, read as the viewer's format when its header names it
    Other,   // any other letter (the TIFF viewer takes it for an EPS file with a preview)
};

constexpr int kFileNameBytes = 128; // the file name comes from a 127-character tail

struct ViewerSettings {
    uint16_t blockSmoothing = 0;
    uint16_t twoPassQuantize = 1;
    uint16_t useDithering = 3;
    uint16_t greyscale = 0;
    uint16_t outColourSpace = ColourNone;
    uint16_t centre = 0;
    uint16_t aspect = 0;
    uint16_t sizeX = 0;
    uint16_t sizeY = 0;
    uint16_t modeNumber = 0;
    uint16_t displayClass = DisplayDirect;
    uint16_t desiredColours = 0;
    uint16_t quantizeColours = 0;
    uint16_t thumbnailRun = 0;
    uint16_t inColourSpace = ColourYCbCr;
    char fileName[kFileNameBytes] = {}; // NUL-terminated, as given (no path)
};

// The screen of a mode number: its colour class, size, bytes per scan line and the BIOS
// or VESA video mode (0Dh, 0Eh, 10h, 12h, 13h, or 100h and above) that shows it.
struct ModeGeometry {
    uint16_t displayClass;
    uint16_t width;
    uint16_t height;
    uint16_t bytesPerLine;
    uint16_t videoMode;
};

// The settings of this run (one record, module state of the viewer).
extern ViewerSettings settings;

} // namespace viewer
