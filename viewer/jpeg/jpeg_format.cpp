// viewer/jpeg/jpeg_format.cpp — the decoder's host in the viewer: the file through
// readPictureBytes, failures through errorExit, sample rows from the small sample arrays,
// coefficients in virtual arrays (one per component, and per band of 511 blocks where a
// block row is wider than one DOS block), and rows to the row path as pixels of three
// samples (Y, Cb, Cr or red, green, blue) or grey levels.
#include "viewer/jpeg/jpeg_format.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "pc/hardware/processors.h"
#include "pc/machine.h"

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
constexpr uint32_t kMaxBands = 16;  // 65535 samples need 16 bands of 511 blocks
constexpr int32_t kMaxUnitRows = 4; // a unit: a component's block rows in an MCU, at most 4
// The largest coefficient store: 6000 x 4000 pixels in 4:4:4, 144 MB. Beyond it a header
// of a few bytes could send gigabytes to the temporary file.
constexpr uint64_t kMaxCoefficientBytes = 160ull << 20;

// Groups of fewer than 16 rows (memory_manager.h): each plane is one virtual array whose
// rows are the block rows of narrow bands, band after band, so that memory holds one
// unit of one band of each plane instead of whole block rows.
constexpr uint32_t kNarrowBandBlocks = 128;

struct CoefficientPlane {
    BigSArray* bands[kMaxBands];
    // Of each array: the rows from the top that were set to zero (see zeroUnitsUpTo).
    int32_t zeroRows[kMaxBands];
    uint32_t unitRows;
    uint32_t blocksPerRow;
    uint32_t bandBlocks;
    uint32_t bandRows; // rows of one band in a banded array (0: one array per band)
};
CoefficientPlane planes[3] = {};

// While the first scans take the coefficient store's units one by one, helper threads (up
// to three, on the cores beside this one) give the store's bytes in XMS their memory ahead
// of them, a megabyte at a time from the front, so that writing the units back does not
// stop at each new page. They touch nothing but those bytes (the ranges are taken before
// they start), which stay mapped while the machine lives; they are joined before the
// picture's memory is given back, before the next picture's helpers start, and at the
// program's exit.
struct StorePreparer {
    struct Range {
        uint8_t* bytes;
        size_t count;
    };
    static constexpr size_t kChunkBytes = 1 << 20;
    static constexpr unsigned kMaximumThreads = 3;
    std::vector<Range> chunks; // taken in order by the threads, so that all stay ahead
    std::atomic<size_t> next{0};
    std::thread threads[kMaximumThreads];
    void add(uint8_t* bytes, size_t count) {
        for (size_t at = 0; at < count; at += kChunkBytes)
            chunks.push_back({bytes + at, std::min(kChunkBytes, count - at)});
    }
    void prepare() {
        for (size_t i = next++; i < chunks.size(); i = next++)
            pc::prepareMachineBytes(chunks[i].bytes, chunks[i].count);
    }
    void start() {
        const unsigned cores = pc::processors::usable();
        next = 0;
        for (unsigned t = 0; t + 1 < std::min(cores, kMaximumThreads + 1) && !chunks.empty(); ++t) {
            try {
                threads[t] = std::thread([this] { prepare(); });
            } catch (const std::system_error&) {
                break; // the writes give the pages their memory themselves
            }
        }
    }
    void join() {
        for (std::thread& thread : threads)
            if (thread.joinable())
                thread.join();
        chunks.clear();
    }
    ~StorePreparer() { join(); }
};
StorePreparer storePreparer;
uint8_t* rowBuffer = nullptr;
// The decoder's row tables, given back before the picture's finish in groups of fewer
// than 16 rows.
constexpr int kMaxRowTables = 8;
SampleArray rowTables[kMaxRowTables] = {};
int rowTableCount = 0;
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
    SampleArray table = new_small_sarray(samples, rows);
    if (rowTableCount < kMaxRowTables)
        rowTables[rowTableCount++] = table;
    return table;
}

bool narrowGroups() {
    return rowGroupRows() < fullRowGroupRows;
}

// One array per plane, its rows band after band (see kNarrowBandBlocks).
void createBandedCoefficients(const jpeg::CoefficientLayout& layout) {
    for (uint16_t c = 0; c < layout.planes; ++c) {
        const uint32_t bands = (layout.blocksPerRow[c] + kNarrowBandBlocks - 1) / kNarrowBandBlocks;
        const uint32_t unitRows = layout.unitRows[c];
        planes[c] = CoefficientPlane{};
        planes[c].unitRows = unitRows;
        planes[c].blocksPerRow = layout.blocksPerRow[c];
        planes[c].bandBlocks = kNarrowBandBlocks;
        planes[c].bandRows = (layout.blockRows[c] + unitRows - 1) / unitRows * unitRows;
        planes[c].bands[0] =
            new_big_sarray(int32_t(bands * planes[c].bandRows),
                           int32_t(kNarrowBandBlocks * kBlockBytes), int32_t(unitRows));
    }
}

void createCoefficients(const jpeg::CoefficientLayout& layout) {
    uint64_t total = 0;
    for (uint16_t c = 0; c < layout.planes; ++c)
        total += uint64_t(layout.blockRows[c]) * layout.blocksPerRow[c] * kBlockBytes;
    if (total > kMaxCoefficientBytes)
        errorExit("Image too big for this implementation");
    if (narrowGroups())
        createBandedCoefficients(layout);
    for (uint16_t c = 0; c < layout.planes && !narrowGroups(); ++c) {
        const uint32_t bands = (layout.blocksPerRow[c] + kBandBlocks - 1) / kBandBlocks;
        if (bands > kMaxBands)
            errorExit("Image too wide for this implementation");
        planes[c] = CoefficientPlane{};
        planes[c].unitRows = layout.unitRows[c];
        planes[c].blocksPerRow = layout.blocksPerRow[c];
        planes[c].bandBlocks = kBandBlocks;
        for (uint32_t b = 0; b < bands; ++b) {
            const uint32_t blocks = std::min(kBandBlocks, layout.blocksPerRow[c] - b * kBandBlocks);
            planes[c].bands[b] =
                new_big_sarray(int32_t(layout.blockRows[c]), int32_t(blocks * kBlockBytes),
                               int32_t(layout.unitRows[c]));
        }
    }
    realize_big_arrays(0, 0, 0);
    storePreparer.join();
    for (uint16_t c = 0; c < layout.planes; ++c)
        for (const BigSArray* band : planes[c].bands)
            if (band != nullptr && big_sarray_in_place(band))
                storePreparer.add(band->store.bytes,
                                  size_t(band->rowsInArray) * size_t(band->samplesPerRow));
    storePreparer.start();
}

// Every coefficient starts at zero: each unit is set to zero the first time it is asked
// for, without reading it, and the units above it before it, so that every row of the
// backing store is written before it is read.
void zeroUnitsUpTo(BigSArray* array, int32_t& zeroRows, int32_t start) {
    for (; zeroRows <= start; zeroRows += array->unitHeight) {
        SampleRow inPlace[kMaxUnitRows];
        SampleArray rows = write_rows_in_place(array, zeroRows, inPlace)
                               ? inPlace
                               : access_big_sarray(array, zeroRows, true);
        for (int32_t r = 0; r < array->unitHeight; ++r)
            std::memset(rows[r], 0, size_t(array->samplesPerRow));
    }
}

int16_t* coefficientBlock(uint16_t plane, uint32_t row, uint32_t block, bool writable) {
    CoefficientPlane& p = planes[plane];
    const uint32_t band = block / p.bandBlocks;
    const uint32_t arrayIndex = p.bandRows == 0 ? band : 0;
    BigSArray* array = p.bands[arrayIndex];
    const uint32_t bandStart = p.bandRows == 0 ? 0 : band * p.bandRows;
    const auto start = int32_t(bandStart + row - row % p.unitRows);
    if (start >= p.zeroRows[arrayIndex])
        zeroUnitsUpTo(array, p.zeroRows[arrayIndex], start);
    // Where the store's bytes lie in XMS, the unit is read and changed there; else a read
    // of the unit first, so that rows that are changed keep what they held.
    SampleRow inPlace[kMaxUnitRows];
    SampleArray rows = inPlace;
    if (!write_rows_in_place(array, start, inPlace)) {
        rows = access_big_sarray(array, start, false);
        if (writable)
            rows = access_big_sarray(array, start, true);
    }
    return reinterpret_cast<int16_t*>(rows[bandStart + row - uint32_t(start)]) +
           (block % p.bandBlocks) * 64;
}

// The blocks of a band's row lie one after another: a run ends with its band.
uint32_t coefficientRun(uint16_t plane, uint32_t block) {
    const CoefficientPlane& p = planes[plane];
    const uint32_t bandEnd = (block / p.bandBlocks + 1) * p.bandBlocks;
    return std::min(bandEnd, p.blocksPerRow) - block;
}

// Gives back the decoder's rows and coefficients once every row is decoded, so that the
// quantizer's finish has base memory for its histogram and mapping rows.
void releaseDecoderMemory() {
    storePreparer.join();
    for (int i = 0; i < rowTableCount; ++i)
        free_small_sarray(rowTables[i]);
    rowTableCount = 0;
    for (CoefficientPlane& plane : planes) {
        for (BigSArray*& band : plane.bands) {
            if (band != nullptr)
                free_big_sarray(band);
            band = nullptr;
        }
    }
}

// The row as the row path takes it, converted (on a worker thread when decoding in stages).
void prepareJpegRow(const uint8_t* const* samplePlanes, uint8_t* row) {
    const uint32_t width = picture.width;
    if (jpeg::picture.components == 1) {
        std::memcpy(row, samplePlanes[0], width);
        return;
    }
    preparePictureRow(samplePlanes[0], samplePlanes[1], samplePlanes[2], row, width);
}

void putPreparedJpegRow(uint8_t* row) {
    if (!rowsOver)
        rowsOver = !putConvertedPictureRow(row);
}

void putJpegRow(const uint8_t* const* samplePlanes) {
    if (rowsOver)
        return;
    prepareJpegRow(samplePlanes, rowBuffer);
    putPreparedJpegRow(rowBuffer);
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
    host.coefficientRun = coefficientRun;
    host.putRow = putJpegRow;
    host.prepareRow = prepareJpegRow;
    host.putPreparedRow = putPreparedJpegRow;
    host.stopRequested = jpegRowsOver;
    rowsOver = false;
    rowTableCount = 0;
    for (CoefficientPlane& plane : planes)
        plane = CoefficientPlane{};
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
    // A row of more than one chunk (three samples of a picture wider than 21,813 pixels)
    // is one row buffer of its own.
    rowBuffer = pictureRowBytes() <= MAX_ALLOC_CHUNK
                    ? new_small_sarray(pictureRowBytes(), 1)[0]
                    : static_cast<uint8_t*>(new_row(pictureRowBytes()));
    jpeg::decodeJpeg();
    if (jpeg::picture.dataEnded)
        pictureDataEnded(); // a progressive picture shows every row, some without data
    storePreparer.join();
    if (narrowGroups())
        releaseDecoderMemory();
    finishPictureRows();
}

} // namespace

const PictureFormat jpegFormat = {'j', {"JPG", "JIF"}, decodeJpeg, finishThumbnail};

} // namespace viewer
