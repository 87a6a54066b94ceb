// viewer/tiff/tiff_directory.h — the TIFF header and the image file directory shown: the
// EPS preview's start (tiffBase), the byte order, the choice of the directory (the first
// one that is a full picture), every tag the viewer understands with its checks and
// messages, the strip or tile arrays, the picture's colour map and the default colour maps.
//
// readTiffDirectory leaves TiffImageInfo filled for the strip decoder. Every read goes
// through readPictureBytes and every seek is a DOS seek from the start of the file, so a
// secured picture reads exactly as a plain one. Numbers are read in the file's byte order
// (Intel "II" or Motorola "MM").
#pragma once
#include <cstdint>

namespace viewer {

// The picture's colour map: 256 entries of red, green, blue.
struct ColorMap {
    uint8_t entries[256][3];
};

// Where the strip (or tile) offsets or byte counts are: the single value, or the file offset
// (from the start of the TIFF data) of an array of `elementSize`-byte values. Two SHORT
// values held in the entry are `value`'s low and high 16 bits, in either byte order.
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
    // The strips, or the tiles of a tiled picture (TileOffsets and TileByteCounts).
    StripField stripOffsets;
    StripField stripByteCounts; // value FFFFFFFFh without an array: no counts
    uint16_t hasColourMap;
    ColorMap palette;
    // The ColorMap tag as the file gives it: its values' offset and their count. A 16-bit
    // palette's map (up to 3 x 65,536 values) is read from there by the segment decoder;
    // `palette` holds at most 256 entries.
    uint32_t colourMapOffset, colourMapCount;
    // Which of the tags the picture cannot do without were met.
    bool haveWidth, haveLength, haveStripOffsets;

    bool motorola;               // the file's numbers are big-endian ("MM")
    uint16_t bitsPerSampleCount; // values of BitsPerSample (all equal)
    uint32_t rowsPerStrip;       // FFFFFFFFh when absent
    uint16_t predictor;          // 1 none, 2 horizontal differencing
    uint16_t inkSet;             // CMYK: 1 (cyan, magenta, yellow, black)
    uint16_t sampleFormat;       // 1 unsigned integers
    bool tiled;                  // TileWidth and TileLength given
    uint32_t tileWidth, tileLength;
    bool haveTileOffsets;
    uint16_t ycbcrSubsampling[2]; // horizontal, vertical (default 2, 2)
    // ReferenceBlackWhite: black and white of Y, Cb, Cr (default 0 255 128 255 128 255).
    double referenceBlackWhite[6];
    // YCbCrCoefficients: the luma weights of red, green and blue (default 0.299 0.587 0.114).
    double lumaWeights[3];
    // JPEGTables (compression 7): where the tables are and how many bytes they take.
    uint32_t jpegTablesOffset, jpegTablesLength;
    // CCITT: T4Options and T6Options as given (0 when absent).
    uint32_t t4Options, t6Options;
};

constexpr uint16_t compressionNone = 1;
constexpr uint16_t compressionModifiedHuffman = 2;
constexpr uint16_t compressionGroup3 = 3;
constexpr uint16_t compressionGroup4 = 4;
constexpr uint16_t compressionLzw = 5;
constexpr uint16_t compressionJpeg = 7; // the strips or tiles JPEG streams (not 6, the old kind)
constexpr uint16_t compressionPackBits = 32773;
constexpr uint16_t compressionDeflate = 8;
constexpr uint16_t compressionDeflateOld = 32946;

constexpr uint16_t photometricWhiteIsZero = 0;
constexpr uint16_t photometricBlackIsZero = 1;
constexpr uint16_t photometricRgb = 2;
constexpr uint16_t photometricPalette = 3;
constexpr uint16_t photometricCmyk = 5;
constexpr uint16_t photometricYCbCr = 6;

constexpr uint16_t planarContiguous = 1;
constexpr uint16_t planarSeparate = 2;

constexpr uint16_t fillOrderHighBitFirst = 1;
constexpr uint16_t fillOrderLowBitFirst = 2;

// T4Options: lines may be coded two-dimensionally (bit 0), the uncompressed mode may be
// used (bit 1); T6Options: the uncompressed mode may be used (bit 1).
constexpr uint32_t t4TwoDimensional = 1;
constexpr uint32_t t4Uncompressed = 2;
constexpr uint32_t t6Uncompressed = 2;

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
// The same for samples of `bits` (1, 2, 4 or 8) and `samples` per pixel.
void applyDefaultColourMapFor(uint16_t bits, uint16_t samples);

// The largest ColorMap read: 3 x 65,536 values, the map of 16-bit indices.
constexpr uint32_t colourMapValuesLimit = 3u * 65536;

// 16 and 32-bit numbers at `bytes` in the file's byte order.
uint16_t tiffGet16(const uint8_t* bytes);
uint32_t tiffGet32(const uint8_t* bytes);

// The colour samples of each pixel (1 grey or palette index, 3 RGB or YCbCr, 4 CMYK); the
// samples beyond them are extra samples (alpha and others), passed over.
uint16_t colourSamplesPerPixel();

// A DOS seek to `offset` of the TIFF data (tiffBase added); a failure, or an offset that
// cannot be reached, ends the run with `message` (messageNumber = the DOS error code).
void seekTiff(uint32_t offset, const char* message);

} // namespace viewer
