// viewer/jpeg/jpeg_format.cpp — the decoder's host in the viewer: the file through
// readPictureBytes, failures through errorExit, sample rows from the small sample arrays,
// coefficients in virtual arrays (one per component, and per band of 511 blocks where a
// block row is wider than one DOS block), and rows to the row path as pixels of three
// samples (Y, Cb, Cr or red, green, blue) or grey levels.
#include "viewer/jpeg/jpeg_format.h"

#include <algorithm>
#include <cstring>

#include "viewer/errors.h"
#include "viewer/jpeg/jpeg_decoder.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_description.h"
#include "viewer/picture_input.h"
#include "viewer/picture_rows.h"
#include "viewer/thumbnail_output.h"

namespace viewer {

namespace {

constexpr uint32_t kBlockBytes = 64 * sizeof(int16_t);
constexpr uint32_t kBandBlocks = MAX_ALLOC_CHUNK / kBlockBytes;
constexpr uint32_t kMaxBands = 16; // 65535 samples need 16 bands of 511 blocks
// The largest coefficient store: 6000 x 4000 pixels in 4:4:4, 144 MB. Beyond it a header
// of a few bytes could send gigabytes to the temporary file.
constexpr uint64_t kMaxCoefficientBytes = 160ull << 20;

struct CoefficientPlane {
    BigSArray* bands[kMaxBands];
    uint32_t unitRows;
};
CoefficientPlane planes[3] = {};
uint8_t* rowBuffer = nullptr;
bool rowsOver = false; // the row path took the last row or Esc

uint16_t readJpegBytes(uint8_t* destination, uint16_t count) {
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadCount;
    uint16_t got = readPictureBytes(count, destination);
    shortReadMode = saved;
    return std::min(got, count);
}

void failJpeg(const char* message, uint16_t number) {
    messageNumber = number;
    errorExit(message);
}

uint8_t** allocateJpegRows(uint32_t samples, uint32_t rows) {
    return new_small_sarray(samples, rows);
}

void createCoefficients(const jpeg::CoefficientLayout& layout) {
    uint64_t total = 0;
    for (uint16_t c = 0; c < layout.planes; ++c)
        total += uint64_t(layout.blockRows[c]) * layout.blocksPerRow[c] * kBlockBytes;
    if (total > kMaxCoefficientBytes)
        errorExit("Image too big for this implementation");
    for (uint16_t c = 0; c < layout.planes; ++c) {
        const uint32_t bands = (layout.blocksPerRow[c] + kBandBlocks - 1) / kBandBlocks;
        if (bands > kMaxBands)
            errorExit("Image too wide for this implementation");
        planes[c] = CoefficientPlane{};
        planes[c].unitRows = layout.unitRows[c];
        for (uint32_t b = 0; b < bands; ++b) {
            const uint32_t blocks = std::min(kBandBlocks, layout.blocksPerRow[c] - b * kBandBlocks);
            planes[c].bands[b] =
                new_big_sarray(int32_t(layout.blockRows[c]), int32_t(blocks * kBlockBytes),
                               int32_t(layout.unitRows[c]));
        }
    }
    realize_big_arrays(0, 0, 0);
    // Every coefficient starts at zero; writing each unit once also gives a backing
    // store every row it will be asked for.
    for (uint16_t c = 0; c < layout.planes; ++c)
        for (BigSArray* band : planes[c].bands) {
            if (band == nullptr)
                continue;
            for (int32_t row = 0; row < band->rowsInArray; row += band->unitHeight) {
                SampleArray rows = access_big_sarray(band, row, true);
                for (int32_t r = 0; r < band->unitHeight; ++r)
                    std::memset(rows[r], 0, size_t(band->samplesPerRow));
            }
        }
}

int16_t* coefficientBlock(uint16_t plane, uint32_t row, uint32_t block, bool writable) {
    const CoefficientPlane& p = planes[plane];
    BigSArray* band = p.bands[block / kBandBlocks];
    const auto start = int32_t(row - row % p.unitRows);
    // A read of the unit first, so that rows that are changed keep what they held.
    SampleArray rows = access_big_sarray(band, start, false);
    if (writable)
        rows = access_big_sarray(band, start, true);
    return reinterpret_cast<int16_t*>(rows[row - uint32_t(start)]) + (block % kBandBlocks) * 64;
}

void putJpegRow(const uint8_t* const* samplePlanes) {
    if (rowsOver)
        return;
    const uint32_t width = picture.width;
    if (jpeg::picture.components == 1) {
        std::memcpy(rowBuffer, samplePlanes[0], width);
    } else {
        const uint8_t* first = samplePlanes[0];
        const uint8_t* second = samplePlanes[1];
        const uint8_t* third = samplePlanes[2];
        for (uint32_t x = 0; x < width; ++x) {
            rowBuffer[3 * x] = first[x];
            rowBuffer[3 * x + 1] = second[x];
            rowBuffer[3 * x + 2] = third[x];
        }
    }
    rowsOver = !putPictureRow(rowBuffer);
}

bool jpegRowsOver() {
    return rowsOver;
}

void decodeJpeg(FileKind) {
    jpeg::JpegHost host{};
    host.read = readJpegBytes;
    host.fail = failJpeg;
    host.allocateRows = allocateJpegRows;
    host.createCoefficients = createCoefficients;
    host.coefficientBlock = coefficientBlock;
    host.putRow = putJpegRow;
    host.stopRequested = jpegRowsOver;
    rowsOver = false;
    jpeg::startJpeg(host);
    jpeg::readJpegHeader();

    picture.width = jpeg::picture.width;
    picture.height = jpeg::picture.height;
    picture.bitsPerSample = 8;
    picture.samplesPerPixel = jpeg::picture.components;
    picture.colourSpace = jpeg::picture.components == 1 ? ColourGreyscale
                          : jpeg::picture.rgb           ? ColourRgb
                                                        : ColourYCbCr;
    if (!startPictureRows())
        return;
    rowBuffer = new_small_sarray(pictureRowBytes(), 1)[0];
    jpeg::decodeJpeg();
    if (jpeg::picture.dataEnded)
        pictureDataEnded(); // a progressive picture shows every row, some without data
    finishPictureRows();
}

} // namespace

const PictureFormat jpegFormat = {'j', {"JPG", "JIF"}, decodeJpeg, finishThumbnail};

} // namespace viewer
