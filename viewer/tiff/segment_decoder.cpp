// viewer/tiff/segment_decoder.cpp — the segment layout, the segment reader, the row
// processing (differencing, 16 to 8 bits, chroma units, 16-bit palette indices), the band
// of rows and the colour conversion of the samples.
#include "viewer/tiff/segment_decoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/hardware/processors.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_description.h"
#include "viewer/picture_input.h"
#include "viewer/picture_rows.h"
#include "viewer/tiff/tiff_directory.h"
#include "viewer/viewer_main.h"
#include "viewer/viewer_settings.h"

namespace viewer {

namespace {

const char* const kAccessError = "An error occured whilst accessing the Graphic file.";
const char* const kTooWide = "Image too wide for this implementation";
// An index beyond the entries of the colour map: the map is shorter than the picture needs.
const char* const kBadColourMap = "File has unexpected data type in Tag fields.";

// Bands of at most this many bytes stay in memory; larger ones keep one row in memory and
// the rest in the backing store.
constexpr uint32_t kBandInMemory = 128 * 1024;
constexpr uint32_t kLargestBuffer = MAX_ALLOC_CHUNK - 8;

// How the picture's segments lie and what their samples are.
struct Layout {
    uint32_t width, height;  // the picture
    uint16_t samples;        // samples a pixel of the processed rows
    uint16_t colours;        // of them colour samples
    uint16_t bits;           // bits a sample in the file
    uint16_t planes;         // 1, or `samples` when they are kept in separate planes
    uint16_t segmentSamples; // samples a pixel in a processed segment row
    uint16_t fileSamples;    // samples a pixel in a segment as the file has it
    bool palette16;          // 16-bit indices, processed into 8-bit red, green and blue
    uint32_t segmentWidth;   // pixels a segment row
    uint32_t segmentLength;  // pixel rows of a full segment
    uint32_t across, down;   // segments across and down the picture in one plane
    uint32_t rowBytes;       // bytes a segment row
    bool dataUnits;          // YCbCr with subsampled chroma in data units
    uint16_t unitWidth, unitHeight;
    bool ycbcr;              // YCbCr samples to convert to RGB
    bool band;               // rows go through the band (tiles, separate planes)
    uint32_t sampleRowBytes; // a processed segment row or band row: 8-bit samples, or
                             // packed pixels for samples of fewer than 8 bits
};
Layout layout{};

// The current segment: reading and writing.
struct Segment {
    SegmentShape shape;
    uint32_t band;      // band of rows it belongs to
    uint32_t column;    // segment across
    uint32_t offset;    // next byte in the file (from the start of the TIFF data)
    uint32_t byteCount; // as the file gives it
    uint32_t bytesLeft;
    uint32_t rowsDone;
    uint32_t filled; // bytes of the current row
    bool full;
};
Segment segment{};

uint8_t* segmentRow = nullptr;   // the row being filled, in the file's layout
uint8_t* unitRows[2] = {};       // pixel rows expanded from a row of data units
uint8_t* sampleRow = nullptr;    // a band row with the planes interleaved
uint8_t* pictureRow = nullptr;   // the row handed to the core
BigSArray* bandRows = nullptr;   // planes x segmentLength rows of the band
SampleArray bandTable = nullptr; // the band's rows when the whole band is in memory
bool finished = false;           // every row delivered, or Esc

// A 16-bit palette: the colour map's entries as 8-bit red, green and blue, and a segment
// row's pixels looked up in it.
uint8_t* paletteMap = nullptr;
uint32_t paletteEntries = 0;
uint8_t* paletteRow = nullptr;

// YCbCr to RGB in 16-bit fixed point: each sample scaled by ReferenceBlackWhite from its
// black to its white (the luma to 0..255, the chroma to -127..127) and cut to a whole
// number towards zero; red and blue add their chroma's share rounded, green the sum of
// both chroma shares rounded once (the half added in the Cb table).
struct YCbCrConversion {
    int32_t luma[256];
    int32_t redFromCr[256], blueFromCb[256];
    int32_t greenFromCr[256], greenFromCb[256];
};
YCbCrConversion* conversion = nullptr;

void* newBuffer(uint64_t bytes) {
    if (bytes > kLargestBuffer)
        errorExit(kTooWide);
    return new_medium(uint16_t(std::max<uint64_t>(bytes, 1)));
}

uint32_t elementOf(const StripField& field, uint32_t index) {
    if (!field.inFile) {
        if (field.elementSize == 4)
            return field.value;
        return index == 0 ? (field.value & 0xFFFF) : (field.value >> 16);
    }
    uint8_t bytes[4] = {};
    seekTiff(uint32_t(uint64_t(field.value) + uint64_t(index) * field.elementSize), kAccessError);
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadAbort;
    readPictureBytes(field.elementSize, bytes);
    shortReadMode = saved;
    return field.elementSize == 2 ? tiffGet16(bytes) : tiffGet32(bytes);
}

// Moves the reading to segment `index`; false when the file has no such segment.
bool openSegment(uint32_t index) {
    const StripField& offsets = tiffInfo.stripOffsets;
    const StripField& counts = tiffInfo.stripByteCounts;
    if (index >= offsets.count)
        return false;
    segment.offset = elementOf(offsets, index);
    if (counts.value == noStripByteCounts && !counts.inFile)
        segment.byteCount = noStripByteCounts;
    else
        segment.byteCount = elementOf(counts, index);
    segment.bytesLeft = segment.byteCount;
    input.bytes = readBuffer;
    input.length = 0;
    input.position = 0;
    return true;
}

void computeLayout(const SegmentCodec& codec) {
    const TiffImageInfo& t = tiffInfo;
    Layout& l = layout;
    l = Layout{};
    l.width = uint32_t(t.lastColumn) + 1;
    l.height = uint32_t(t.lastRow) + 1;
    l.samples = t.samplesPerPixel;
    l.colours = colourSamplesPerPixel();
    l.bits = t.bitsPerSample;
    l.planes = (t.planarConfiguration == planarSeparate && l.samples > 1) ? l.samples : 1;
    l.segmentSamples = l.planes > 1 ? 1 : l.samples;
    if (t.tiled) {
        l.segmentWidth = t.tileWidth;
        l.segmentLength = t.tileLength;
    } else {
        l.segmentWidth = l.width;
        l.segmentLength =
            (t.rowsPerStrip == 0 || t.rowsPerStrip > l.height) ? l.height : t.rowsPerStrip;
    }
    l.across = uint32_t((uint64_t(l.width) + l.segmentWidth - 1) / l.segmentWidth);
    l.down = uint32_t((uint64_t(l.height) + l.segmentLength - 1) / l.segmentLength);
    l.ycbcr = t.photometric == photometricYCbCr && !codec.givesRgb;
    l.unitWidth = t.ycbcrSubsampling[0];
    l.unitHeight = t.ycbcrSubsampling[1];
    l.dataUnits = l.ycbcr && (l.unitWidth != 1 || l.unitHeight != 1);
    uint64_t rowBytes = 0;
    if (l.dataUnits)
        rowBytes = (uint64_t(l.segmentWidth) + l.unitWidth - 1) / l.unitWidth *
                   (uint64_t(l.unitWidth) * l.unitHeight + 2);
    else
        rowBytes = (uint64_t(l.segmentWidth) * l.segmentSamples * l.bits + 7) / 8;
    if (rowBytes > kLargestBuffer)
        errorExit(kTooWide);
    l.rowBytes = uint32_t(rowBytes);
    l.fileSamples = l.segmentSamples;
    // The indices of a 16-bit palette (one sample a pixel) become RGB as each segment row
    // is processed: from there on the picture is one of 8-bit RGB.
    l.palette16 = t.photometric == photometricPalette && l.bits == 16;
    if (l.palette16)
        l.samples = l.colours = l.segmentSamples = 3;
    l.band = t.tiled || l.planes > 1;
    const uint64_t sampleRowBytes =
        l.bits < 8 ? (uint64_t(l.width) * l.bits + 7) / 8 : uint64_t(l.width) * l.segmentSamples;
    if (sampleRowBytes > kLargestBuffer || uint64_t(l.width) * l.samples > kLargestBuffer)
        errorExit(kTooWide);
    l.sampleRowBytes = uint32_t(sampleRowBytes);
}

// The picture as the core sees it: 8-bit samples (or the file's 1, 2 or 4 bits), one
// sample (grey or palette) or three (RGB).
void describeSegmentedPicture() {
    const uint16_t bits = std::min<uint16_t>(layout.bits, 8);
    const uint16_t samples = layout.colours == 1 ? 1 : 3;
    applyDefaultColourMapFor(bits, samples);
    picture.width = layout.width;
    picture.height = layout.height;
    picture.bitsPerSample = bits;
    picture.samplesPerPixel = samples;
    picture.colourSpace = ColourRgb;
    std::memcpy(picture.palette, tiffInfo.palette.entries, sizeof picture.palette);
}

// The tables of the conversion from ReferenceBlackWhite and the luma weights.
void buildYCbCrConversion() {
    conversion = static_cast<YCbCrConversion*>(newBuffer(sizeof(YCbCrConversion)));
    const double* r = tiffInfo.referenceBlackWhite;
    // Levels far outside a sample's range (a ReferenceBlackWhite of nearly equal black
    // and white) only clamp the colours; they are kept within +-4096, which keeps the
    // fixed-point sums in 32 bits.
    auto scaled = [](int i, double black, double white, double range) {
        const double span = white - black != 0 ? white - black : 1;
        return int32_t(std::clamp((i - black) * range / span, -4096.0, 4096.0));
    };
    // Weights of YCbCrCoefficients far from the usual ones are held within +-2.
    auto fixed = [](double x) { return int32_t(std::clamp(x, -2.0, 2.0) * 65536 + 0.5); };
    const double red = tiffInfo.lumaWeights[0], green = tiffInfo.lumaWeights[1],
                 blue = tiffInfo.lumaWeights[2];
    const double g = green != 0 ? green : 1;
    const int32_t crToRed = fixed(2 - 2 * red), cbToBlue = fixed(2 - 2 * blue);
    const int32_t crToGreen = fixed(red * (2 - 2 * red) / g);
    const int32_t cbToGreen = fixed(blue * (2 - 2 * blue) / g);
    YCbCrConversion& c = *conversion;
    for (int i = 0; i < 256; ++i) {
        c.luma[i] = scaled(i, r[0], r[1], 255);
        const int32_t cb = scaled(i, r[2], r[3], 127), cr = scaled(i, r[4], r[5], 127);
        c.redFromCr[i] = (crToRed * cr + 32768) >> 16;
        c.blueFromCb[i] = (cbToBlue * cb + 32768) >> 16;
        c.greenFromCr[i] = -crToGreen * cr;
        c.greenFromCb[i] = -cbToGreen * cb + 32768;
    }
}

uint8_t clamped(int32_t value) {
    return uint8_t(std::clamp(value, 0, 255));
}

// A row of `layout.samples` 8-bit samples a pixel (or packed pixels) as the core's row.
void convertSamples(const uint8_t* samples, uint8_t* out) {
    const uint32_t width = layout.width;
    const uint16_t n = layout.samples;
    if (layout.colours == 1) {
        if (n == 1) {
            std::memcpy(out, samples, pictureRowBytes());
            return;
        }
        for (uint32_t x = 0; x < width; ++x)
            out[x] = samples[size_t(x) * n];
        return;
    }
    if (tiffInfo.photometric == photometricCmyk) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = samples + size_t(x) * n;
            const uint32_t white = 255u - p[3];
            out[3 * x] = uint8_t((255u - p[0]) * white / 255);
            out[3 * x + 1] = uint8_t((255u - p[1]) * white / 255);
            out[3 * x + 2] = uint8_t((255u - p[2]) * white / 255);
        }
        return;
    }
    if (layout.ycbcr) {
        const YCbCrConversion& c = *conversion;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = samples + size_t(x) * n;
            const int32_t y = c.luma[p[0]];
            out[3 * x] = clamped(y + c.redFromCr[p[2]]);
            out[3 * x + 1] = clamped(y + ((c.greenFromCb[p[1]] + c.greenFromCr[p[2]]) >> 16));
            out[3 * x + 2] = clamped(y + c.blueFromCb[p[1]]);
        }
        return;
    }
    if (n == 3) {
        std::memcpy(out, samples, size_t(width) * 3);
        return;
    }
    for (uint32_t x = 0; x < width; ++x)
        std::memcpy(out + 3 * x, samples + size_t(x) * n, 3);
}

// Hands a row of samples (the picture's width) on; false once decoding is over.
// (`samples` may be changed: the core swaps the components of three-sample rows in place.)
bool deliverSamples(uint8_t* samples) {
    if (finished)
        return false;
    // Rows of the core's own layout go as they are.
    const bool asTheyAre = layout.samples == (layout.colours == 1 ? 1 : 3) && !layout.ycbcr &&
                           tiffInfo.photometric != photometricCmyk;
    uint8_t* row = samples;
    if (!asTheyAre) {
        convertSamples(samples, pictureRow);
        row = pictureRow;
    }
    if (!putPictureRow(row))
        finished = true;
    return !finished;
}

// Horizontal differencing undone on a row of 8-bit samples: each sample is the sum of the
// samples of its kind so far.
void undoDifferences8(uint8_t* row, uint32_t count, uint32_t stride) {
    for (uint32_t i = stride; i < count; ++i)
        row[i] = uint8_t(row[i] + row[i - stride]);
}

// 16-bit samples (in the file's byte order) as 8-bit ones, in place: v becomes
// (v x 255 + 32767) / 65535, with the differencing undone first when there is one.
void narrowSamples(uint8_t* row, uint32_t count, uint32_t stride, bool differences) {
    const bool motorola = tiffInfo.motorola;
    uint16_t previous[16] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = row + 2 * size_t(i);
        uint16_t value = motorola ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
        if (differences) {
            uint16_t& sum = previous[i % stride];
            if (i >= stride)
                value = uint16_t(value + sum);
            sum = value;
        }
        row[i] = uint8_t((uint32_t(value) * 255 + 32767) / 65535);
    }
}

// A segment row of 16-bit palette indices (in the file's byte order) as red, green and
// blue in paletteRow, with the differencing undone first when there is one. An index of a
// pixel in the picture beyond the map's entries ends the run; the pixels of a tile past
// the picture's edge are black whatever they hold.
void lookUpIndices(const uint8_t* row, bool differences) {
    const bool motorola = tiffInfo.motorola;
    const uint32_t width = layout.segmentWidth;
    const uint32_t left = segment.column * width;
    const bool rowInside = segment.band * layout.segmentLength + segment.rowsDone < layout.height;
    const uint32_t inside = rowInside ? std::min(width, layout.width - left) : 0;
    uint16_t sum = 0;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + 2 * size_t(x);
        uint16_t index = motorola ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
        if (differences)
            index = sum = uint16_t(index + sum);
        uint8_t* out = paletteRow + 3 * size_t(x);
        if (x >= inside) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        if (index >= paletteEntries)
            errorExit(kBadColourMap);
        std::memcpy(out, paletteMap + 3 * size_t(index), 3);
    }
}

// The band keeps each segment's rows as they lie in the picture: for each plane and each
// segment across, `segmentLength` rows of the segment's part of the picture's width, so
// that every row is written whole (a row of the band that is written is not read first).
uint32_t pieceLeft(uint32_t column) {
    const uint32_t left = column * layout.segmentWidth;
    return layout.bits < 8 ? left * layout.bits / 8 : left * layout.segmentSamples;
}
uint32_t pieceBytes(uint32_t column) {
    const uint32_t left = column * layout.segmentWidth;
    const uint32_t pixels = std::min(layout.segmentWidth, layout.width - left);
    if (layout.bits < 8)
        return std::min((pixels * layout.bits + 7) / 8, layout.sampleRowBytes - pieceLeft(column));
    return pixels * layout.segmentSamples;
}
uint32_t pieceRowBytes() {
    return layout.bits < 8 ? (layout.segmentWidth * layout.bits + 7) / 8
                           : layout.segmentWidth * layout.segmentSamples;
}

uint8_t* bandRow(uint32_t row, uint16_t plane, uint32_t column, bool writable) {
    const auto index =
        int32_t((uint32_t(plane) * layout.across + column) * layout.segmentLength + row);
    if (bandTable != nullptr)
        return bandTable[index];
    return access_big_sarray(bandRows, index, writable)[0];
}

// A processed row of the current segment: `samples` holds its pixels as 8-bit samples (or
// packed pixels), for pixel row `row` of the segment.
void placeRow(uint8_t* samples, uint32_t row) {
    const uint32_t y = segment.band * layout.segmentLength + row;
    if (y >= layout.height || row >= layout.segmentLength)
        return;
    if (!layout.band) {
        deliverSamples(samples);
        return;
    }
    std::memcpy(bandRow(row, segment.shape.plane, segment.column, true), samples,
                pieceBytes(segment.column));
}

// Chroma data units of a row: each unit holds unitWidth x unitHeight luma samples (row by
// row), then Cb and Cr, which every pixel of the unit takes.
void expandDataUnits(const uint8_t* units, uint32_t unitRow) {
    const uint32_t across = layout.unitWidth, down = layout.unitHeight;
    const uint32_t width = layout.segmentWidth;
    const uint32_t unitBytes = across * down + 2;
    const uint32_t count = (width + across - 1) / across;
    for (uint32_t u = 0; u < count; ++u) {
        const uint8_t* unit = units + size_t(u) * unitBytes;
        const uint8_t cb = unit[across * down], cr = unit[across * down + 1];
        for (uint32_t dy = 0; dy < down; ++dy)
            for (uint32_t dx = 0; dx < across; ++dx) {
                const uint32_t x = u * across + dx;
                if (x >= width)
                    continue;
                uint8_t* pixel = unitRows[dy] + 3 * size_t(x);
                pixel[0] = unit[dy * across + dx];
                pixel[1] = cb;
                pixel[2] = cr;
            }
    }
    for (uint32_t dy = 0; dy < down && !finished; ++dy)
        placeRow(unitRows[dy], unitRow * down + dy);
}

// The current segment's row is complete: differencing, 8 bits, then its place.
void finishSegmentRow(uint8_t* row) {
    const uint32_t count = layout.segmentWidth * layout.fileSamples;
    const bool differences = tiffInfo.predictor == 2;
    if (layout.palette16) {
        lookUpIndices(row, differences);
        placeRow(paletteRow, segment.rowsDone);
        return;
    }
    if (layout.bits == 16)
        narrowSamples(row, count, layout.segmentSamples, differences);
    else if (differences && layout.bits == 8)
        undoDifferences8(row, count, layout.segmentSamples);
    if (layout.dataUnits)
        expandDataUnits(row, segment.rowsDone);
    else
        placeRow(row, segment.rowsDone);
}

// Pixel rows the band of `band` has in the picture.
uint32_t rowsInBand(uint32_t band) {
    return std::min(layout.segmentLength, layout.height - band * layout.segmentLength);
}

void beginSegment(uint32_t index, uint32_t band, uint32_t column, uint16_t plane) {
    segment.band = band;
    segment.column = column;
    segment.rowsDone = 0;
    segment.filled = 0;
    segment.full = false;
    SegmentShape& shape = segment.shape;
    shape.index = index;
    shape.plane = plane;
    shape.width = layout.segmentWidth;
    shape.rows = tiffInfo.tiled ? layout.segmentLength : rowsInBand(band);
    if (layout.dataUnits)
        shape.rows = (shape.rows + layout.unitHeight - 1) / layout.unitHeight;
    shape.rowBytes = layout.rowBytes;
    shape.samples = layout.fileSamples;
    shape.bits = layout.bits;
    if (shape.rows == 0)
        segment.full = true;
}

// After the codec: a segment that came out short is filled up with zeros when its rows go
// to the band (the other segments of the band are shown), and decoding ends after it.
// False when the segment was short.
bool endSegment() {
    if (segment.full || finished)
        return true;
    pictureDataEnded();
    if (layout.band) {
        std::memset(segmentRow + segment.filled, 0, layout.rowBytes - segment.filled);
        while (!segment.full) {
            finishSegmentRow(segmentRow);
            std::memset(segmentRow, 0, layout.rowBytes);
            segment.full = ++segment.rowsDone >= segment.shape.rows;
        }
    }
    return false;
}

// The band's rows, the segments across side by side and the planes interleaved, to the
// core.
void emitBand(uint32_t band) {
    const uint32_t rows = rowsInBand(band);
    const uint16_t planes = layout.planes;
    for (uint32_t r = 0; r < rows && !finished; ++r) {
        if (planes == 1 && layout.across == 1) {
            deliverSamples(bandRow(r, 0, 0, false));
            continue;
        }
        for (uint16_t p = 0; p < planes; ++p)
            for (uint32_t column = 0; column < layout.across; ++column) {
                const uint8_t* from = bandRow(r, p, column, false);
                const uint32_t bytes = pieceBytes(column);
                if (planes == 1) {
                    std::memcpy(sampleRow + pieceLeft(column), from, bytes);
                    continue;
                }
                uint8_t* to = sampleRow + size_t(column) * layout.segmentWidth * planes + p;
                for (uint32_t x = 0; x < bytes; ++x)
                    to[size_t(x) * planes] = from[x];
            }
        deliverSamples(sampleRow);
    }
}

void startBand() {
    bandRows = nullptr;
    bandTable = nullptr;
    if (!layout.band)
        return;
    const uint64_t rows = uint64_t(layout.planes) * layout.across * layout.segmentLength;
    const uint64_t bytes = rows * pieceRowBytes();
    if (rows > 0x7FFFFFFF || bytes > 0x7FFFFFFF)
        errorExit(kTooWide);
    const bool inMemory = bytes <= kBandInMemory;
    bandRows =
        new_big_sarray(int32_t(rows), int32_t(pieceRowBytes()), inMemory ? int32_t(rows) : 1);
    realize_big_arrays(0, 0, 0);
    if (inMemory)
        bandTable = access_big_sarray(bandRows, 0, true);
}

// A colour map value as 8 bits: a map whose values all fit in 8 bits holds 8-bit levels,
// else each value v is a 16-bit level and becomes (v x 255 + 32767) / 65535.
uint8_t mapLevel(uint16_t value, bool eightBitMap) {
    return eightBitMap ? uint8_t(value) : uint8_t((uint32_t(value) * 255 + 32767) / 65535);
}

// Reads the ColorMap of a 16-bit palette (red values, then green, then blue) into
// paletteMap, a block of the memory manager of 3 bytes an entry. The values are read
// twice when none of them has a high byte, so that the map is taken as 8-bit levels.
void readPaletteMap() {
    paletteEntries = tiffInfo.colourMapCount / 3;
    paletteMap = static_cast<uint8_t*>(new_large_medium(std::max<uint32_t>(3 * paletteEntries, 1)));
    bool eightBitMap = false;
    for (int pass = 0; pass < 2 && paletteEntries > 0; ++pass) {
        bool highByte = false;
        seekTiff(tiffInfo.colourMapOffset, kAccessError);
        const uint16_t saved = shortReadMode;
        shortReadMode = shortReadAbort;
        uint8_t chunk[2048];
        for (uint32_t component = 0; component < 3; ++component)
            for (uint32_t i = 0; i < paletteEntries;) {
                const uint32_t values = std::min<uint32_t>(paletteEntries - i, sizeof chunk / 2);
                readPictureBytes(uint16_t(2 * values), chunk);
                for (uint32_t k = 0; k < values; ++k, ++i) {
                    const uint16_t value = tiffGet16(chunk + 2 * k);
                    highByte = highByte || (value >> 8) != 0;
                    paletteMap[3 * size_t(i) + component] = mapLevel(value, eightBitMap);
                }
            }
        shortReadMode = saved;
        if (highByte || eightBitMap)
            break;
        eightBitMap = true;
    }
}

void allocateRows() {
    segmentRow = static_cast<uint8_t*>(newBuffer(layout.rowBytes));
    if (layout.palette16) {
        paletteRow = static_cast<uint8_t*>(newBuffer(uint64_t(layout.segmentWidth) * 3));
        readPaletteMap();
    }
    if (layout.dataUnits)
        for (uint16_t i = 0; i < layout.unitHeight; ++i)
            unitRows[i] = static_cast<uint8_t*>(newBuffer(uint64_t(layout.segmentWidth) * 3));
    if (layout.band)
        sampleRow = static_cast<uint8_t*>(newBuffer(
            std::max<uint64_t>(layout.sampleRowBytes, uint64_t(layout.width) * layout.samples)));
    pictureRow = static_cast<uint8_t*>(newBuffer(pictureRowBytes()));
    std::memset(segmentRow, 0, layout.rowBytes);
}

} // namespace

bool usesSegments() {
    const TiffImageInfo& t = tiffInfo;
    const bool streamCompression = t.compression == compressionNone ||
                                   t.compression == compressionLzw ||
                                   t.compression == compressionPackBits;
    const bool streamSamples =
        t.bitsPerSample <= 8 && t.samplesPerPixel == colourSamplesPerPixel() &&
        t.photometric != photometricCmyk && t.photometric != photometricYCbCr;
    const bool separate = t.planarConfiguration == planarSeparate && t.samplesPerPixel > 1;
    return t.tiled || separate || t.predictor == 2 || !streamCompression || !streamSamples;
}

const SegmentCodec* segmentCodecFor(uint16_t compression) {
    switch (compression) {
    case compressionNone:
        return &noneSegmentCodec;
    case compressionPackBits:
        return &packBitsSegmentCodec;
    case compressionLzw:
        return &lzwSegmentCodec;
    case compressionDeflate:
    case compressionDeflateOld:
        return &deflateSegmentCodec;
    case compressionModifiedHuffman:
    case compressionGroup3:
    case compressionGroup4:
        return &faxSegmentCodec;
    case compressionJpeg:
        return &jpegSegmentCodec;
    default:
        return nullptr;
    }
}

bool readSegmentChunk() {
    input.length = 0;
    input.position = 0;
    if (segment.bytesLeft == 0)
        return false;
    const uint16_t got = readDataChunk(segment.offset, segment.bytesLeft);
    if (got == 0)
        return false;
    input.bytes = readBuffer;
    input.length = got;
    return true;
}

uint32_t segmentByteCount() {
    return segment.byteCount;
}

bool putSegmentRowsInPlace(uint8_t* bytes, uint32_t count) {
    while (segment.filled == 0 && count >= layout.rowBytes && !segment.full && !finished) {
        finishSegmentRow(bytes);
        bytes += layout.rowBytes;
        count -= layout.rowBytes;
        segment.full = ++segment.rowsDone >= segment.shape.rows;
    }
    return putSegmentBytes(bytes, count);
}

bool putSegmentBytes(const uint8_t* bytes, uint32_t count) {
    while (count > 0 && !segment.full && !finished) {
        const uint32_t take = std::min(count, layout.rowBytes - segment.filled);
        std::memcpy(segmentRow + segment.filled, bytes, take);
        segment.filled += take;
        bytes += take;
        count -= take;
        if (segment.filled == layout.rowBytes) {
            finishSegmentRow(segmentRow);
            segment.filled = 0;
            segment.full = ++segment.rowsDone >= segment.shape.rows;
        }
    }
    return !segment.full && !finished;
}

uint32_t segmentBytesLeft() {
    if (segment.full)
        return 0;
    return (segment.shape.rows - segment.rowsDone) * layout.rowBytes - segment.filled;
}

namespace {

// Where a segment goes: its index in the arrays, its band, its place across and its plane.
struct SegmentPlace {
    uint32_t index, band, column;
    uint16_t plane;
};

// The segments in the order their rows are put together: band by band, in each band plane
// by plane and across.
std::vector<SegmentPlace> segmentOrder() {
    std::vector<SegmentPlace> order;
    const uint32_t perPlane = layout.across * layout.down;
    for (uint32_t band = 0; band < layout.down; ++band)
        for (uint16_t plane = 0; plane < layout.planes; ++plane)
            for (uint32_t column = 0; column < layout.across; ++column)
                order.push_back(
                    {plane * perPlane + band * layout.across + column, band, column, plane});
    return order;
}

// Bytes a segment expands to.
size_t expandedBytes(uint32_t band) {
    uint64_t rows = tiffInfo.tiled ? layout.segmentLength : rowsInBand(band);
    if (layout.dataUnits)
        rows = (rows + layout.unitHeight - 1) / layout.unitHeight;
    return size_t(rows * layout.rowBytes);
}

// One segment for a helper thread: its bytes in, what they expand to out.
struct SegmentWork {
    bool opened = false;
    std::vector<uint8_t> bytes, expanded;
    size_t wanted = 0;
    const char* message = nullptr;
    bool done = false;
};

// Helper threads that expand the segments handed to them, in any order.
class SegmentHelpers {
  public:
    SegmentHelpers(unsigned count, const SegmentCodec& segmentCodec) : codec(segmentCodec) {
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back([this] { run(); });
    }
    ~SegmentHelpers() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }
    void hand(SegmentWork* work) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            waiting.push_back(work);
        }
        wake.notify_one();
    }
    void awaitDone(SegmentWork* work) {
        std::unique_lock<std::mutex> lock(mutex);
        finishedWork.wait(lock, [work] { return work->done; });
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping)
                return;
            SegmentWork* work = waiting.front();
            waiting.pop_front();
            lock.unlock();
            work->message = codec.decodeInMemory(work->bytes.data(), work->bytes.size(),
                                                 work->expanded, work->wanted);
            lock.lock();
            work->done = true;
            finishedWork.notify_all();
        }
    }

    const SegmentCodec& codec;
    std::mutex mutex;
    std::condition_variable wake, finishedWork;
    std::deque<SegmentWork*> waiting;
    bool stopping = false;
    std::vector<std::thread> threads;
};

// Segments larger than this are expanded in turn, not ahead.
constexpr size_t kLargestAhead = 8u << 20;

// Helper threads for the picture's segments: none when its codec cannot expand a segment
// in memory, the byte counts are missing, there is one segment, or segments are huge;
// else one for each eight segments, at most the machine's cores but this one and 8.
unsigned helpersFor(const SegmentCodec& codec, size_t segments) {
    const StripField& counts = tiffInfo.stripByteCounts;
    if (codec.decodeInMemory == nullptr || segments < 2 ||
        (!counts.inFile && counts.value == noStripByteCounts) || expandedBytes(0) > kLargestAhead)
        return 0;
    const unsigned cores = pc::processors::usable();
    if (cores <= 1)
        return 0;
    return std::min({cores - 1, 8u, std::max(1u, unsigned(segments / 8))});
}

// Reads segments on this thread and expands them on the helpers a few ahead of the rows,
// handing them out in order.
class SegmentsAhead {
  public:
    SegmentsAhead(const std::vector<SegmentPlace>& segments, unsigned helperCount,
                  const SegmentCodec& codec)
        : order(segments), helpers(helperCount, codec), ahead(2 * size_t(helperCount)) {}
    ~SegmentsAhead() {
        // The helpers may still hold work: wait for each before it goes.
        for (auto& work : pending)
            if (work->opened)
                helpers.awaitDone(work.get());
    }

    // The next segment in order, expanded (opened false: the file has no such segment).
    SegmentWork& next() {
        if (!pending.empty()) {
            spare.push_back(std::move(pending.front()));
            pending.pop_front();
        }
        while (read < order.size() && pending.size() < ahead && !missing)
            readNext();
        SegmentWork& work = *pending.front();
        if (work.opened)
            helpers.awaitDone(&work);
        return work;
    }

  private:
    void readNext() {
        std::unique_ptr<SegmentWork> work;
        if (spare.empty()) {
            work = std::make_unique<SegmentWork>();
        } else {
            work = std::move(spare.back());
            spare.pop_back();
        }
        const SegmentPlace& place = order[read++];
        work->done = false;
        work->message = nullptr;
        work->bytes.clear();
        work->opened = openSegment(place.index);
        if (work->opened) {
            while (readSegmentChunk())
                work->bytes.insert(work->bytes.end(), input.bytes, input.bytes + input.length);
            work->wanted = expandedBytes(place.band);
            helpers.hand(work.get());
        } else {
            missing = true;
        }
        pending.push_back(std::move(work));
    }

    const std::vector<SegmentPlace>& order;
    SegmentHelpers helpers;
    size_t ahead;
    size_t read = 0;
    bool missing = false;
    std::deque<std::unique_ptr<SegmentWork>> pending;
    std::vector<std::unique_ptr<SegmentWork>> spare;
};

} // namespace

void decodeSegmentedPicture() {
    const SegmentCodec* codec = segmentCodecFor(tiffInfo.compression);
    if (codec == nullptr)
        errorExit("File has compression scheme not supported.");
    finished = false;
    computeLayout(*codec);
    describeSegmentedPicture();
    if (!startPictureRows())
        return;
    allocateRows();
    if (layout.ycbcr)
        buildYCbCrConversion();
    startBand();
    if (codec->start != nullptr)
        codec->start();
    const std::vector<SegmentPlace> order = segmentOrder();
    const unsigned helpers = helpersFor(*codec, order.size());
    std::unique_ptr<SegmentsAhead> ahead;
    if (helpers > 0)
        ahead = std::make_unique<SegmentsAhead>(order, helpers, *codec);
    // A segment that ends early ends decoding after its band; the other segments of the
    // band are decoded still (a strip's band is the strip itself).
    bool complete = true;
    for (const SegmentPlace& place : order) {
        if (ahead) {
            SegmentWork& work = ahead->next();
            if (!work.opened)
                break;
            if (work.message != nullptr)
                errorExit(work.message);
            beginSegment(place.index, place.band, place.column, place.plane);
            putSegmentRowsInPlace(work.expanded.data(), uint32_t(work.expanded.size()));
        } else {
            if (!openSegment(place.index))
                break;
            beginSegment(place.index, place.band, place.column, place.plane);
            codec->decode(segment.shape);
        }
        if (!endSegment())
            complete = false;
        if (layout.band && escapePressed())
            finished = true;
        if (finished)
            break;
        if (place.plane + 1 == layout.planes && place.column + 1 == layout.across) {
            if (layout.band)
                emitBand(place.band);
            if (!complete)
                break;
        }
    }
    ahead.reset();
    finishPictureRows();
}

} // namespace viewer
