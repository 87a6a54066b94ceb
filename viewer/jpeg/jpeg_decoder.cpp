// viewer/jpeg/jpeg_decoder.cpp — one picture from its header to its last row: the choice
// between streaming and buffering, the sample rows of the current MCU row with the last
// row of the one before (the upsampling's context), and the hand-over of finished rows.
#include "viewer/jpeg/jpeg_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "viewer/jpeg/jpeg_frame.h"
#include "viewer/jpeg/jpeg_idct.h"
#include "viewer/jpeg/jpeg_input.h"
#include "viewer/jpeg/jpeg_markers.h"
#include "viewer/jpeg/jpeg_scan.h"
#include "viewer/jpeg/jpeg_upsample.h"

namespace viewer::jpeg {

// Turns one JPEG into finished rows for the host, in the call order startJpeg, readJpegHeader,
// decodeJpeg. A sequential picture whose first scan holds all components is decoded straight into
// the sample rows; others gather their scans in the coefficient store and are transformed
// afterwards. Both ways meet in putMcuRowRows, which upsamples and hands over the rows that are
// ready. The state is kept at file scope, so one picture can be in progress at a time.
JpegPicture picture{};
Frame frame{};
const char* const headerCorrupt = "Header corrupt, aborting...";

// Reports through the host kept in `frame`, so startJpeg must have stored it before anything can
// fail.
void failPicture(const char* message, uint16_t number) {
    frame.host.fail(message, number);
    std::abort(); // the host's failure never returns
}

namespace {

// Per component: the rows of the current MCU row (8 v of them) and, after them, the last
// row of the MCU row before.
uint8_t** sampleRows[3] = {};
// Null for a component already at full resolution, which tells putPlanes to pass its sample row on
// directly.
uint8_t** upsampledRow[3] = {};
int ratioHorizontal[3] = {};
int ratioVertical[3] = {};
// Carries over from one MCU row to the next, so a row that had to wait is the first one tried
// again.
uint32_t nextOutputRow = 0;

uint32_t rowsPerMcu(uint16_t c) {
    return 8u * frame.components[c].vertical;
}

// The index just past the MCU row's own rows, which exists because allocateSampleRows asks for one
// extra.
uint8_t* savedRow(uint16_t c) {
    return sampleRows[c][rowsPerMcu(c)];
}

void allocateSampleRows() {
    for (uint16_t c = 0; c < picture.components; ++c) {
        const FrameComponent& component = frame.components[c];
        // The padded width is needed because skipStreamedMcu fills whole MCUs, including the part
        // beyond the component's right edge.
        sampleRows[c] = frame.host.allocateRows(component.paddedBlocksWide * 8, rowsPerMcu(c) + 1);
        // A component sampled at 1 where the maximum is 2 gets ratio 2, one sample for two picture
        // pixels.
        ratioHorizontal[c] = frame.maxHorizontal / component.horizontal;
        ratioVertical[c] = frame.maxVertical / component.vertical;
        upsampledRow[c] = nullptr;
        if (ratioHorizontal[c] != 1 || ratioVertical[c] != 1)
            upsampledRow[c] = frame.host.allocateRows(picture.width, 1);
    }
}

// The component row `k` while MCU row `mcuRow` is in the sample rows (k is at least the
// row before the MCU row's first).
const uint8_t* componentRow(uint16_t c, uint32_t k, uint32_t mcuRow) {
    // With 16 rows per MCU row and mcuRow 3, base is 48: row 50 is sampleRows[c][2], and row 47 is
    // the saved one.
    const uint32_t base = mcuRow * rowsPerMcu(c);
    return k >= base ? sampleRows[c][k - base] : savedRow(c);
}

// `near` is the component row that covers the picture row, `far` its neighbour for the upsampling;
// full-resolution components ignore `far`. The planes point into buffers that later rows
// overwrite.
void putPlanes(const uint8_t* const near[3], const uint8_t* const far[3]) {
    const uint8_t* planes[3] = {};
    for (uint16_t c = 0; c < picture.components; ++c) {
        if (upsampledRow[c] == nullptr) {
            planes[c] = near[c];
            continue;
        }
        upsampleRow(near[c], far[c], frame.components[c].width, upsampledRow[c][0], picture.width,
                    ratioHorizontal[c], ratioVertical[c]);
        planes[c] = upsampledRow[c][0];
    }
    frame.host.putRow(planes);
    ++picture.rowsDelivered;
}

// Hands over picture row `y` while MCU row `mcuRow` is in the sample rows; false when its
// upsampling needs the next MCU row's first component row (unless `last`).
bool putRowIfReady(uint32_t y, uint32_t mcuRow, bool last) {
    const uint8_t* near[3] = {};
    const uint8_t* far[3] = {};
    for (uint16_t c = 0; c < picture.components; ++c) {
        uint32_t k = y;
        int64_t other = y;
        // At half height each component row covers two picture rows, and the neighbour lies on the
        // side the picture row is nearer to: row 4 uses 2 with 1, row 5 uses 2 with 3.
        if (ratioVertical[c] == 2) {
            k = y >> 1;
            other = (y & 1) ? int64_t(k) + 1 : int64_t(k) - 1;
        }
        // Row 0 asks for neighbour -1 and gets row 0 itself, hence the signed type; the bottom row
        // is held inside the component in the same way.
        other = std::clamp<int64_t>(other, 0, int64_t(frame.components[c].height) - 1);
        // The last component row decoded so far. With 8 rows per MCU row, MCU row 0 offers up to
        // row 7, so picture row 15, which needs 7 and 8, has to wait.
        const int64_t available = int64_t(mcuRow + 1) * rowsPerMcu(c) - 1;
        if (other > available) {
            if (!last)
                return false;
            other = available;
        }
        near[c] = componentRow(c, k, mcuRow);
        far[c] = componentRow(c, uint32_t(other), mcuRow);
    }
    putPlanes(near, far);
    return true;
}

// Hands over the picture rows that MCU row `mcuRow` completes, then keeps its last rows.
void putMcuRowRows(uint32_t mcuRow, bool last) {
    // With maxVertical 2, MCU row 0 covers picture rows 0 to 15. If row 15 waits, it goes out at
    // the start of the next call, with component row 7 taken from the saved row.
    const uint32_t end = std::min<uint32_t>((mcuRow + 1) * 8u * frame.maxVertical, picture.height);
    while (nextOutputRow < end && putRowIfReady(nextOutputRow, mcuRow, last))
        ++nextOutputRow;
    // Saved after the hand-over, because the rows just put may still have needed the previous MCU
    // row's last row, and before the next MCU row overwrites the samples.
    for (uint16_t c = 0; c < picture.components; ++c)
        std::memcpy(savedRow(c), sampleRows[c][rowsPerMcu(c) - 1], frame.components[c].width);
}

// After data that ended: a row still waiting has only the saved rows to go by.
void putWaitingRow(uint32_t mcuRowsDone) {
    const uint32_t end = std::min<uint32_t>(mcuRowsDone * 8u * frame.maxVertical, picture.height);
    if (mcuRowsDone == 0 || nextOutputRow >= end)
        return;
    // The saved rows serve as both near and far, so the missing lower neighbour is replaced by the
    // row itself.
    const uint8_t* rows[3] = {};
    for (uint16_t c = 0; c < picture.components; ++c)
        rows[c] = savedRow(c);
    for (; nextOutputRow < end; ++nextOutputRow)
        putPlanes(rows, rows);
}

bool stopped = false; // Esc ended decoding

// Once a stop is seen it sticks and the host is not asked again. A host without the callback
// cannot stop the decoding.
bool stopRequested() {
    if (!stopped && frame.host.stopRequested != nullptr)
        stopped = frame.host.stopRequested();
    return stopped;
}

// Streaming: each MCU is decoded and transformed into the sample rows at once.
bool decodeStreamedMcu(uint32_t index) {
    const ScanHeader& scan = frame.scan;
    const uint32_t mcuRow = index / frame.mcusWide;
    const uint32_t mcuColumn = index % frame.mcusWide;
    for (uint16_t i = 0; i < scan.count; ++i) {
        const uint16_t c = scan.component[i];
        const FrameComponent& component = frame.components[c];
        const uint16_t* quant = frame.quant[component.quantTable].values;
        for (uint32_t by = 0; by < component.vertical; ++by) {
            for (uint32_t bx = 0; bx < component.horizontal; ++bx) {
                // Zeroed for each block, so no coefficient carries over from the one before.
                int16_t block[64] = {};
                if (!decodeSequentialBlock(block, i))
                    return false;
                const uint32_t column = mcuColumn * component.horizontal + bx;
                const uint32_t row = mcuRow * component.vertical + by;
                // Blocks that pad the last MCU out are still decoded, since their bits are in the
                // stream, but not transformed. A component 3 blocks wide in 2-block MCUs has such
                // padding in column 3.
                if (column < component.blocksWide && row < component.blocksHigh)
                    inverseDct(block, quant, sampleRows[c] + 8 * by, column * 8);
            }
        }
    }
    return true;
}

// Fills the MCU with 128, the middle of the sample range; otherwise the samples of the MCU row
// before would show through.
void skipStreamedMcu(uint32_t index) {
    const uint32_t mcuColumn = index % frame.mcusWide;
    for (uint16_t c = 0; c < picture.components; ++c) {
        const FrameComponent& component = frame.components[c];
        const uint32_t bytes = 8 * component.horizontal;
        for (uint32_t y = 0; y < rowsPerMcu(c); ++y)
            std::memset(sampleRows[c][y] + mcuColumn * bytes, 128, bytes);
    }
}

// The completed rows are delivered before the stop is checked, so a stop does not lose them.
bool streamedRowDone(uint32_t mcuRow) {
    putMcuRowRows(mcuRow, mcuRow + 1 == frame.mcusHigh);
    return !stopRequested();
}

void decodeStreamed() {
    allocateSampleRows();
    const ScanWalk walk{frame.mcusWide * frame.mcusHigh, frame.mcusWide, decodeStreamedMcu,
                        skipStreamedMcu, streamedRowDone};
    const uint32_t rowsDone = walkScan(walk);
    // The walk ended early, so the MCU row that the last picture row may be waiting for will not
    // come.
    if (rowsDone < frame.mcusHigh)
        putWaitingRow(rowsDone);
}

// Buffering: the scans go to the coefficient store.
using BlockDecoder = bool (*)(int16_t* block, uint16_t scanIndex);
// Set by decodeBufferedScan for each scan, before the walk that calls decodeBufferedMcu.
BlockDecoder blockDecoder = nullptr;
uint32_t scanBlocksWide = 0; // blocks in a row of a one-component scan

int16_t* storedBlock(uint16_t c, uint32_t row, uint32_t column) {
    return frame.host.coefficientBlock(c, row, column, true);
}

bool decodeBufferedMcu(uint32_t index) {
    const ScanHeader& scan = frame.scan;
    // In a scan of one component an MCU is a single block, counted in that component's unpadded
    // grid: with 5 blocks to a row, index 12 is row 2, column 2.
    if (scan.count == 1) {
        const uint16_t c = scan.component[0];
        return blockDecoder(storedBlock(c, index / scanBlocksWide, index % scanBlocksWide), 0);
    }
    const uint32_t mcuRow = index / frame.mcusWide;
    const uint32_t mcuColumn = index % frame.mcusWide;
    // An interleaved scan also carries the padding blocks, and they are stored too, so the store
    // must have the padded size.
    for (uint16_t i = 0; i < scan.count; ++i) {
        const uint16_t c = scan.component[i];
        const FrameComponent& component = frame.components[c];
        for (uint32_t by = 0; by < component.vertical; ++by)
            for (uint32_t bx = 0; bx < component.horizontal; ++bx)
                if (!blockDecoder(storedBlock(c, mcuRow * component.vertical + by,
                                              mcuColumn * component.horizontal + bx),
                                  i))
                    return false;
    }
    return true;
}

// Leaves the stored coefficients alone, so what earlier scans supplied for these blocks is kept.
void skipBufferedMcu(uint32_t) {}

bool bufferedRowDone(uint32_t) {
    return !stopRequested();
}

// In a progressive picture a scan starting at coefficient 0 carries DC values, any other carries
// AC. approximationHigh is 0 for the first pass over a band and non-zero when a scan refines bits
// sent before.
BlockDecoder decoderOfScan() {
    const ScanHeader& scan = frame.scan;
    if (!picture.progressive)
        return decodeSequentialBlock;
    if (scan.spectralStart == 0)
        return scan.approximationHigh == 0 ? decodeDcFirst : decodeDcRefine;
    return scan.approximationHigh == 0 ? decodeAcFirst : decodeAcRefine;
}

// Decodes the pending scan into the store; false when decoding should end.
bool decodeBufferedScan() {
    const ScanHeader& scan = frame.scan;
    blockDecoder = decoderOfScan();
    ScanWalk walk{frame.mcusWide * frame.mcusHigh, frame.mcusWide, decodeBufferedMcu,
                  skipBufferedMcu, bufferedRowDone};
    // The walk counts blocks here instead of full MCUs, without padding: a component 17 samples
    // wide has 3 blocks to a row even if its padded width is 4.
    if (scan.count == 1) {
        const FrameComponent& component = frame.components[scan.component[0]];
        scanBlocksWide = component.blocksWide;
        walk.mcuCount = component.blocksWide * component.blocksHigh;
        walk.mcusPerRow = component.blocksWide;
    }
    walkScan(walk);
    // Reports a stop by the user alone. A scan that ended early still lets the following ones be
    // read.
    return !stopped;
}

// The padded sizes make room for the edge blocks of interleaved scans; unitRows is the number of
// block rows that one MCU row spans.
void createStore() {
    CoefficientLayout layout{};
    layout.planes = picture.components;
    for (uint16_t c = 0; c < picture.components; ++c) {
        layout.blockRows[c] = frame.components[c].paddedBlocksHigh;
        layout.blocksPerRow[c] = frame.components[c].paddedBlocksWide;
        layout.unitRows[c] = frame.components[c].vertical;
    }
    frame.host.createCoefficients(layout);
}

// Runs after the last scan, when the coefficients are as complete as the file allows, and produces
// the same sample rows as streaming does.
void putBufferedRows() {
    allocateSampleRows();
    for (uint32_t mcuRow = 0; mcuRow < frame.mcusHigh; ++mcuRow) {
        for (uint16_t c = 0; c < picture.components; ++c) {
            const FrameComponent& component = frame.components[c];
            const uint16_t* quant = frame.quant[component.quantTable].values;
            for (uint32_t by = 0; by < component.vertical; ++by) {
                const uint32_t row = mcuRow * component.vertical + by;
                // Padding block rows lie below the component's last row and are not transformed.
                if (row >= component.blocksHigh)
                    continue;
                for (uint32_t column = 0; column < component.blocksWide; ++column)
                    inverseDct(frame.host.coefficientBlock(c, row, column, false), quant,
                               sampleRows[c] + 8 * by, column * 8);
            }
        }
        putMcuRowRows(mcuRow, mcuRow + 1 == frame.mcusHigh);
        if (stopRequested())
            return;
    }
}

// The header reading has left the first scan pending, so a scan is decoded before the next one is
// looked for. A stop during the scans returns without putting any row.
void decodeBuffered() {
    createStore();
    bool more = true;
    while (more) {
        if (!decodeBufferedScan())
            return;
        more = readSegmentsToNextScan(scanEndMarker);
    }
    putBufferedRows();
}

} // namespace

void startJpeg(const JpegHost& host) {
    frame = Frame{};
    frame.host = host;
    // Minus one marks that no Adobe transform has been given, since 0 is a meaningful value that
    // readJpegHeader tests for.
    frame.adobeTransform = -1;
    picture = JpegPicture{};
    nextOutputRow = 0;
    stopped = false;
    startInput();
}

void readJpegHeader() {
    readHeaderSegments();
    const ScanHeader& scan = frame.scan;
    // If the first scan holds one of three components, the others arrive later, and no row can be
    // finished until they do; progressive pictures spread even single blocks over several scans.
    picture.buffered = picture.progressive || scan.count < picture.components;
    if (picture.components == 3) {
        const FrameComponent* c = frame.components;
        const bool namedRgb = c[0].id == 'R' && c[1].id == 'G' && c[2].id == 'B';
        // An Adobe transform of 0 settles it as RGB, and any other given value rules RGB out.
        // Without one, the component names R, G, B count, unless a JFIF marker was seen.
        picture.rgb =
            frame.adobeTransform == 0 || (frame.adobeTransform < 0 && !frame.sawJfif && namedRgb);
    }
}

// Needs readJpegHeader first, which sets picture.buffered and leaves the first scan ready to
// decode.
void decodeJpeg() {
    if (picture.buffered)
        decodeBuffered();
    else
        decodeStreamed();
}

} // namespace viewer::jpeg
