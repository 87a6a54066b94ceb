// viewer/tiff/tiff_directory.h — the TIFF header and the first image file directory: the
// EPS preview's start (tiffBase), every tag the viewer understands with its checks and
// messages, the strip arrays, the picture's colour map and the default colour maps.
//
// readTiffDirectory leaves TiffImageInfo filled for the strip decoder. Every read goes
// through readPictureBytes and every seek is a DOS seek from the start of the file, so a
// secured picture reads exactly as a plain one.
#pragma once
#include <cstdint>

namespace viewer {

// The picture's colour map: 256 entries of red, green, blue.
struct ColorMap {
    uint8_t entries[256][3];
};

// Where the strip offsets or byte counts are: the single value, or the file offset (from
// the start of the TIFF data) of an array of `elementSize`-byte values.
struct StripField {
    uint32_t value;
    uint32_t count;       // StripOffsets: the number of strips
    uint16_t elementSize; // 2 or 4
    bool inFile;          // the values are an array at `value`
};

struct TiffImageInfo {
    uint16_t lastColumn;
    uint16_t lastRow;
    uint16_t bitsPerSample;
    uint16_t compression;
    uint16_t photometric;
    uint16_t samplesPerPixel;
    uint16_t planarConfiguration; // samples interleaved (1) or in planes (2)
    uint16_t fillOrder;           // bits of each strip byte from the high (1) or low (2) end
    StripField stripOffsets;
    StripField stripByteCounts; // value FFFFFFFFh without an array: no counts
    uint16_t hasColourMap;
    ColorMap palette;
    // Which of the tags the picture cannot do without were met.
    bool haveWidth, haveLength, haveStripOffsets;
};

constexpr uint16_t compressionNone = 1;
constexpr uint16_t compressionLzw = 5;
constexpr uint16_t compressionPackBits = 32773;

constexpr uint16_t photometricWhiteIsZero = 0;
constexpr uint16_t photometricBlackIsZero = 1;
constexpr uint16_t photometricRgb = 2;
constexpr uint16_t photometricPalette = 3;

constexpr uint16_t planarContiguous = 1;
constexpr uint16_t planarSeparate = 2;

constexpr uint16_t fillOrderHighBitFirst = 1;
constexpr uint16_t fillOrderLowBitFirst = 2;

constexpr uint32_t noStripByteCounts = 0xFFFFFFFFu;

// The picture of this run.
extern TiffImageInfo tiffInfo;
// Start of the TIFF data in the file (the EPS header's TIFF start; 0 otherwise).
extern uint32_t tiffBase;

// EPS file with a TIFF preview: checks the EPS header, seeks to the TIFF start and sets
// tiffBase. "File doesn't contain Tiff Picture." when there is none.
void prepareEps();

// Reads the header at the current position and the first IFD into tiffInfo, with every
// check of the tag table. Decoding is the caller's next step (decodePicture).
void readTiffDirectory();

// The colour map a picture of `bitsPerSample` gets when the file has none.
void applyDefaultColourMap();

// A DOS seek to `offset` of the TIFF data (tiffBase added); a failure, or an offset that
// cannot be reached, ends the run with `message` (messageNumber = the DOS error code).
void seekTiff(uint32_t offset, const char* message);

} // namespace viewer
