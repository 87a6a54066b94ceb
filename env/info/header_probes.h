// env/info/header_probes.h — the header probes of the picture files: HeaderFacts, the
// probe modes (display, collect-only, secured, embedded TIFF), the 1000-byte probe buffer,
// the choice of probe by the selected entry's extension and one probe per format (GIF,
// JPEG, PCX, TIFF, EPS and secured files).
//
// A probe reads the first bytes of the selected file, never writes it, fills headerFacts
// and, unless collectOnly is set, draws the rows of the picture information screen as it
// finds each value. It reports its failures with the numbered message boxes and closes the
// file on every path; the three modes are cleared when it ends, whichever way it ends.
#pragma once
#include <cstdint>

#include "common/secured_format.h"

namespace kav {

struct HeaderFacts {
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerPlane;   // JPEG precision, PCX bits per pixel per plane, TIFF BitsPerSample
    uint8_t planes;         // JPEG components, PCX planes, TIFF SamplesPerPixel
    uint32_t unpackedSize;  // 0: not shown
    uint8_t gifVersionFlag; // 1 for "89"
    uint8_t gifScreenFlags; // packed byte of the logical screen descriptor
    uint8_t gifImageFlags;  // packed byte of the first image descriptor
    uint8_t tiffByteOrder;  // 1 Intel, 2 Motorola
    uint8_t tiffPhotometricClass; // 1 black and white, 2 colour, 3 transparency mask
    uint8_t tiffCompressionCode;  // display code of the compression (1 "none")
    uint8_t tiffColourClass;      // 1 = 256, 2 = 16, 3 = 2, 4 = "16.7M", 0 none
    bool isJif;                   // extension jif (JPEG) or pcc (PCX)
};

// What the last probe found; cleared before each probe runs.
extern HeaderFacts headerFacts;

// The modes, set by the caller before a probe and cleared by the probe when it ends.
extern bool collectOnly;            // fill headerFacts, draw nothing
extern bool securedSource;          // the buffer already holds the picture's first bytes; the
                                    // secured file is still open for the size row
extern uint32_t embeddedTiffOffset; // EPS: added to every offset inside the TIFF data

constexpr uint16_t kProbeBufferSize = 1000;
// Zeroed before every read; only the first probeBytesRead bytes come from the file.
extern uint8_t probeBuffer[kProbeBufferSize];
extern uint16_t probeBytesRead;

// The probe for the three-letter lower-case extension of the entry at listSelectedIndex:
// jpg and jif, gif, pcx and pcc, tif, eps, sec. Any other entry shows no file facts.
void probeFile();

void probeGif();
void probeJpeg();
void probePcx();
void probeTiff();
void probeEps();
void probeSecured();

// For securing a picture: runs `probe` (probeGif or probeTiff) on the selected file in
// collect-only mode and returns the facts it gathered. Failures still show their boxes;
// the facts a failed probe did not reach stay 0.
const HeaderFacts& collectHeaderFacts(void (*probe)());

// The information records of a secured file's header, from a probe's facts.
secured::GifInfoRecord gifInfoRecord(const HeaderFacts& facts);
secured::TiffInfoRecord tiffInfoRecord(const HeaderFacts& facts);

} // namespace kav
