// viewer/pcx/pcx_header.h — the 128-byte PCX header (versions 0, 2, 3, 4 and 5) with its
// checks, the pixel layouts the viewer reads (bits a pixel in each plane, planes), and the
// picture's colours: black and white, the header's 16 colours or the default ones, the
// 256-colour palette after the 0Ch marker at the file's end (or its copy in a secured
// file), a grey ramp.
#pragma once
#include <cstdint>

namespace viewer {

struct PcxHeader {
    uint8_t version;
    uint8_t encoding;     // 1 run-length, 0 none
    uint8_t bitsPerPixel; // in each plane
    uint16_t xMin, yMin, xMax, yMax;
    uint8_t headerPalette[16][3];
    uint8_t planes;
    uint16_t bytesPerLine; // of each plane, padding included
    uint16_t paletteInfo;  // 1 colour or black and white, 2 grey
};

constexpr uint16_t pcxHeaderBytes = 128;

// Reads the header from the file's first byte and checks it: a file that is not a PCX,
// a layout the viewer does not read and a header whose sizes cannot hold end the run.
void readPcxHeader(PcxHeader& header);

// The colours of the picture's indices for the header's layout (reads the file's end for
// 256-colour pictures; the file position is kept).
void readPcxPalette(const PcxHeader& header, uint8_t palette[256][3]);

// The standard 16 colours, for version 3 files, which have no palette.
extern const uint8_t defaultPcxPalette[16][3];

// The PCX viewer's refusals.
extern const char* const notPcxMessage;
extern const char* const pcxKindMessage;
extern const char* const pcxCorruptMessage;

} // namespace viewer
