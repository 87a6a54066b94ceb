// viewer/jpeg/jpeg_decoder.cpp — one picture from its header to its last row: the choice
// between streaming and buffering, the sample rows of the current MCU row with the last
// row of the one before (the upsampling's context), and the hand-over of finished rows.
#include "viewer/jpeg/jpeg_decoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "pc/hardware/processors.h"
#include "viewer/jpeg/jpeg_frame.h"
#include "viewer/jpeg/jpeg_idct.h"
#include "viewer/jpeg/jpeg_input.h"
#include "viewer/jpeg/jpeg_markers.h"
#include "viewer/jpeg/jpeg_scan.h"
#include "viewer/jpeg/jpeg_upsample.h"

namespace viewer::jpeg {

JpegPicture picture{};
bool stagesAllowed = true;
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

// Decoded in stages, the transform thread puts the finished rows into an output slot, which
// the main thread hands to the host: as the host's prepared rows where it has prepareRow,
// else as the planes one after another.
struct OutputSlot;
OutputSlot* filling = nullptr;
void fillSlotRow(const uint8_t* const planes[3]);
// The same for the final pass of a buffered picture in stages.
void (*finalRowSink)(const uint8_t* const planes[3]) = nullptr;

void takeFlags(const ScanFlags& flags) {
    picture.dataDamaged = flags.damaged;
    picture.dataEnded = flags.ended;
}

ScanFlags pictureFlags() {
    return ScanFlags{picture.dataDamaged, picture.dataEnded};
}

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
    if (filling != nullptr) {
        fillSlotRow(planes);
        return;
    }
    if (finalRowSink != nullptr) {
        finalRowSink(planes);
        return;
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

void decodeStreamedHere() {
    ScanFlags flags = pictureFlags();
    const ScanWalk walk{frame.mcusWide * frame.mcusHigh,
                        frame.mcusWide,
                        decodeStreamedMcu,
                        skipStreamedMcu,
                        streamedRowDone,
                        &flags};
    const uint32_t rowsDone = walkScan(walk);
    takeFlags(flags);
    if (rowsDone < frame.mcusHigh)
        putWaitingRow(rowsDone);
}

// Streaming in stages: a worker thread does the entropy decoding of MCU rows into a small
// ring of coefficient rows; a transform thread takes each coefficient row through the
// inverse DCT into the sample rows, upsamples its picture rows (and has the host prepare
// them) into a ring of output slots; the main thread hands the slots' rows to the host.
// Every call of the host but prepareRow stays on the main thread: the worker's file bytes
// are read there (ahead, some buffers at a time, in the same reads as before), and the
// rows, the flags of damaged data and the end of the data reach it in the order of the MCU
// rows, so that a stop or a failure comes where it would without the workers.
constexpr uint32_t kRingRows = 4;
constexpr uint32_t kOutputSlots = 8;
// Enough buffers of the file that the worker, some MCU rows ahead of the rows the main
// thread hands on, seldom waits for the main thread to read.
constexpr uint32_t kInputChunks = 64;
constexpr uint8_t kSkippedMcu = 0xFF; // the MCU's interval lost its data

struct CoefficientRow {
    std::vector<int16_t> blocks; // each MCU's blocks in scan order
    std::vector<uint8_t> state;  // per MCU: blocks decoded before a failure, or skipped
    ScanFlags flags;             // the walk's flags when the row was complete
};

// Hands `rows` rows of rowBytes each to the host, as its prepared rows or as the components'
// planes side by side, counting each and calling afterRow() after it.
template <typename AfterRow>
void putRowsOfSlot(uint8_t* bytes, uint32_t rows, uint32_t rowBytes, bool preparing,
                   AfterRow afterRow) {
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* row = bytes + size_t(r) * rowBytes;
        if (preparing) {
            frame.host.putPreparedRow(row);
        } else {
            const uint8_t* planes[3] = {};
            for (uint16_t c = 0; c < picture.components; ++c)
                planes[c] = row + size_t(c) * picture.width;
            frame.host.putRow(planes);
        }
        ++picture.rowsDelivered;
        afterRow();
    }
}

struct OutputSlot {
    enum Kind : uint8_t {
        McuRow,    // the rows an MCU row completed; the stop is polled after them
        DataEnded, // the data ended or broke for good: the row still waiting, if any
        WalkEnded, // every MCU row went and the walk returned: no rows
    };
    Kind kind = McuRow;
    std::vector<uint8_t> bytes; // `rows` rows of rowBytes each
    uint32_t rows = 0;
    ScanFlags flags{};        // the walk's flags after these rows
    uint32_t mcuRowsDone = 0; // the walk's MCU rows done after these rows
    // After an MCU row: each component's last row and the next picture row, which a stop
    // after this slot needs for the row still waiting.
    std::vector<uint8_t> saved[3];
    uint32_t nextRow = 0;
};

struct Stages {
    std::mutex lock;
    std::condition_variable workerWake;
    std::condition_variable transformWake;
    std::condition_variable mainWake;
    CoefficientRow ring[kRingRows];
    uint32_t rowsHanded = 0;   // complete rows in the ring, counted from the first
    uint32_t rowsReleased = 0; // rows the transform thread is done with
    bool finished = false;     // the walk returned
    uint32_t rowsDone = 0;     // what it returned
    ScanFlags finalFlags{};
    bool quit = false; // the main thread needs no more rows
    OutputSlot out[kOutputSlots];
    uint32_t slotsHanded = 0;
    uint32_t slotsReleased = 0;
    uint32_t rowBytes = 0;  // of a row in a slot
    bool preparing = false; // the slots hold the host's prepared rows
    uint8_t input[kInputChunks][inputBytes];
    uint16_t inputLength[kInputChunks] = {};
    uint32_t chunksRead = 0;
    uint32_t chunksTaken = 0;
    bool inputEnded = false; // the host returned no more bytes
    uint32_t blocksPerMcu = 0;
    std::thread worker;
    std::thread transformer;

    // Ends both threads at their next wait and joins them; also on the way out of a
    // failure of the host, through the destructor.
    void stop();
    ~Stages() { stop(); }
};
Stages* stages = nullptr;

void Stages::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
    }
    workerWake.notify_all();
    transformWake.notify_all();
    if (worker.joinable())
        worker.join();
    if (transformer.joinable())
        transformer.join();
    inputOverride = nullptr;
    stages = nullptr;
}
ScanFlags workerFlags{};   // the worker's walk's flags
uint32_t workerMcuRow = 0; // the worker's current MCU row

// The worker's reads: the next buffer the main thread read, or 0 after the end or a stop.
uint16_t readForWorker(uint8_t* destination, uint16_t count) {
    Stages& s = *stages;
    std::unique_lock<std::mutex> guard(s.lock);
    while (s.chunksTaken == s.chunksRead && !s.inputEnded && !s.quit) {
        s.mainWake.notify_one();
        s.workerWake.wait(guard);
    }
    if (s.quit || s.chunksTaken == s.chunksRead)
        return 0;
    const uint32_t chunk = s.chunksTaken % kInputChunks;
    guard.unlock();
    const uint16_t length = std::min(s.inputLength[chunk], count);
    std::memcpy(destination, s.input[chunk], length);
    guard.lock();
    ++s.chunksTaken;
    // The main thread sleeps while more than half the buffers are filled (takeSlot).
    if (s.chunksRead - s.chunksTaken == kInputChunks / 2)
        s.mainWake.notify_one();
    return length;
}

// On the main thread: fills the free input buffers while the host has bytes.
void readAheadForWorker() {
    Stages& s = *stages;
    std::unique_lock<std::mutex> guard(s.lock);
    while (!s.inputEnded && !s.quit && s.chunksRead - s.chunksTaken < kInputChunks) {
        const uint32_t chunk = s.chunksRead % kInputChunks;
        guard.unlock();
        const uint16_t got = std::min(frame.host.read(s.input[chunk], inputBytes), inputBytes);
        guard.lock();
        s.inputLength[chunk] = got;
        if (got == 0)
            s.inputEnded = true;
        else
            ++s.chunksRead;
        s.workerWake.notify_one();
    }
}

void startWorkerRow(uint32_t mcuRow) {
    CoefficientRow& row = stages->ring[mcuRow % kRingRows];
    std::fill(row.state.begin(), row.state.end(), uint8_t(0));
}

bool decodeMcuForWorker(uint32_t index) {
    const ScanHeader& scan = frame.scan;
    CoefficientRow& row = stages->ring[workerMcuRow % kRingRows];
    const uint32_t column = index % frame.mcusWide;
    int16_t* block = row.blocks.data() + size_t(column) * stages->blocksPerMcu * 64;
    std::memset(block, 0, size_t(stages->blocksPerMcu) * 64 * sizeof(int16_t));
    uint8_t decoded = 0;
    for (uint16_t i = 0; i < scan.count; ++i) {
        const FrameComponent& component = frame.components[scan.component[i]];
        for (uint32_t n = 0; n < uint32_t(component.vertical) * component.horizontal; ++n) {
            if (!decodeSequentialBlock(block, i)) {
                row.state[column] = decoded;
                return false;
            }
            block += 64;
            ++decoded;
        }
    }
    row.state[column] = decoded;
    return true;
}

void skipMcuForWorker(uint32_t index) {
    stages->ring[workerMcuRow % kRingRows].state[index % frame.mcusWide] = kSkippedMcu;
}

// Hands the complete row over and waits for a free place for the next one.
bool workerRowDone(uint32_t mcuRow) {
    Stages& s = *stages;
    std::unique_lock<std::mutex> guard(s.lock);
    s.ring[mcuRow % kRingRows].flags = workerFlags;
    s.rowsHanded = mcuRow + 1;
    s.transformWake.notify_one();
    while (s.rowsHanded - s.rowsReleased >= kRingRows && !s.quit)
        s.workerWake.wait(guard);
    if (s.quit)
        return false;
    guard.unlock();
    workerMcuRow = mcuRow + 1;
    if (workerMcuRow < frame.mcusHigh)
        startWorkerRow(workerMcuRow);
    return true;
}

void runWorker() {
    workerMcuRow = 0;
    startWorkerRow(0);
    const ScanWalk walk{frame.mcusWide * frame.mcusHigh,
                        frame.mcusWide,
                        decodeMcuForWorker,
                        skipMcuForWorker,
                        workerRowDone,
                        &workerFlags};
    const uint32_t rowsDone = walkScan(walk);
    std::lock_guard<std::mutex> guard(stages->lock);
    stages->finished = true;
    stages->rowsDone = rowsDone;
    stages->finalFlags = workerFlags;
    stages->transformWake.notify_one();
}

// The inverse DCT of a ring row into the sample rows, as decodeStreamedMcu and
// skipStreamedMcu would have done it.
void transformRingRow(const CoefficientRow& row, uint32_t mcuRow) {
    const ScanHeader& scan = frame.scan;
    for (uint32_t mcuColumn = 0; mcuColumn < frame.mcusWide; ++mcuColumn) {
        const uint8_t state = row.state[mcuColumn];
        if (state == kSkippedMcu) {
            skipStreamedMcu(mcuColumn);
            continue;
        }
        const int16_t* block = row.blocks.data() + size_t(mcuColumn) * stages->blocksPerMcu * 64;
        uint32_t left = state;
        for (uint16_t i = 0; i < scan.count && left > 0; ++i) {
            const uint16_t c = scan.component[i];
            const FrameComponent& component = frame.components[c];
            const uint16_t* quant = frame.quant[component.quantTable].values;
            for (uint32_t by = 0; by < component.vertical && left > 0; ++by) {
                for (uint32_t bx = 0; bx < component.horizontal && left > 0; ++bx) {
                    const uint32_t column = mcuColumn * component.horizontal + bx;
                    const uint32_t blockRow = mcuRow * component.vertical + by;
                    if (column < component.blocksWide && blockRow < component.blocksHigh)
                        inverseDct(block, quant, sampleRows[c] + 8 * by, column * 8);
                    block += 64;
                    --left;
                }
            }
        }
    }
}

// On the transform thread, from putPlanes: the row into the slot being filled.
void fillSlotRow(const uint8_t* const planes[3]) {
    const Stages& s = *stages;
    OutputSlot& slot = *filling;
    const size_t at = size_t(slot.rows) * s.rowBytes;
    if (slot.bytes.size() < at + s.rowBytes)
        slot.bytes.resize(at + s.rowBytes);
    uint8_t* row = slot.bytes.data() + at;
    if (s.preparing) {
        frame.host.prepareRow(planes, row);
    } else {
        for (uint16_t c = 0; c < picture.components; ++c)
            std::memcpy(row + size_t(c) * picture.width, planes[c], picture.width);
    }
    ++slot.rows;
}

// On the transform thread: waits for a free output slot; null once the main thread
// needs no more rows.
OutputSlot* freeSlot(std::unique_lock<std::mutex>& guard, OutputSlot::Kind kind) {
    Stages& s = *stages;
    // With every slot full, the thread waits for half of them to be free, so that the main
    // thread wakes it once for several slots.
    if (s.slotsHanded - s.slotsReleased >= kOutputSlots)
        while (s.slotsHanded - s.slotsReleased > kOutputSlots / 2 && !s.quit)
            s.transformWake.wait(guard);
    if (s.quit)
        return nullptr;
    OutputSlot& slot = s.out[s.slotsHanded % kOutputSlots];
    slot.kind = kind;
    slot.rows = 0;
    return &slot;
}

void handSlot() {
    ++stages->slotsHanded;
    stages->mainWake.notify_one();
}

void runTransform() {
    Stages& s = *stages;
    std::unique_lock<std::mutex> guard(s.lock);
    for (uint32_t mcuRow = 0; mcuRow < frame.mcusHigh; ++mcuRow) {
        while (s.rowsHanded <= mcuRow && !s.finished && !s.quit)
            s.transformWake.wait(guard);
        if (s.quit)
            return;
        if (s.rowsHanded <= mcuRow) {
            OutputSlot* slot = freeSlot(guard, OutputSlot::DataEnded);
            if (slot == nullptr)
                return;
            slot->flags = s.finalFlags;
            slot->mcuRowsDone = s.rowsDone;
            guard.unlock();
            filling = slot;
            putWaitingRow(slot->mcuRowsDone);
            filling = nullptr;
            guard.lock();
            handSlot();
            return;
        }
        const CoefficientRow& row = s.ring[mcuRow % kRingRows];
        guard.unlock();
        transformRingRow(row, mcuRow);
        const ScanFlags flags = row.flags;
        guard.lock();
        s.rowsReleased = mcuRow + 1;
        s.workerWake.notify_one();
        OutputSlot* slot = freeSlot(guard, OutputSlot::McuRow);
        if (slot == nullptr)
            return;
        guard.unlock();
        filling = slot;
        putMcuRowRows(mcuRow, mcuRow + 1 == frame.mcusHigh);
        filling = nullptr;
        slot->flags = flags;
        slot->mcuRowsDone = mcuRow + 1;
        for (uint16_t c = 0; c < picture.components; ++c)
            std::memcpy(slot->saved[c].data(), savedRow(c), frame.components[c].width);
        slot->nextRow = nextOutputRow;
        guard.lock();
        handSlot();
    }
    // The walk's last steps (the marker after the data) may still be under way.
    while (!s.finished && !s.quit)
        s.transformWake.wait(guard);
    OutputSlot* slot = freeSlot(guard, OutputSlot::WalkEnded);
    if (slot == nullptr)
        return;
    slot->flags = s.finalFlags;
    slot->mcuRowsDone = s.rowsDone;
    handSlot();
}

// Whether worker threads can take the stages: more than one core to run on.
bool secondCoreAvailable() {
    return pc::processors::usable() > 1;
}

// On the main thread: the next slot the transform thread handed on, reading the file for
// the worker while waiting.
OutputSlot& takeSlot(uint32_t index) {
    Stages& s = *stages;
    std::unique_lock<std::mutex> guard(s.lock);
    while (s.slotsHanded <= index) {
        guard.unlock();
        readAheadForWorker();
        guard.lock();
        if (s.slotsHanded > index)
            break;
        // Woken by a slot, or by the worker when it has used half the buffers.
        if (s.chunksRead - s.chunksTaken <= kInputChunks / 2 && !s.inputEnded)
            continue;
        s.mainWake.wait(guard);
    }
    return s.out[index % kOutputSlots];
}

void putSlotRows(OutputSlot& slot) {
    const Stages& s = *stages;
    putRowsOfSlot(slot.bytes.data(), slot.rows, s.rowBytes, s.preparing, readAheadForWorker);
}

// False when the threads could not start (nothing was decoded then).
bool decodeStreamedInStages() {
    std::unique_ptr<Stages> owned;
    try {
        owned = std::make_unique<Stages>();
        for (uint16_t i = 0; i < frame.scan.count; ++i) {
            const FrameComponent& component = frame.components[frame.scan.component[i]];
            owned->blocksPerMcu += uint32_t(component.horizontal) * component.vertical;
        }
        for (CoefficientRow& row : owned->ring) {
            row.blocks.resize(size_t(frame.mcusWide) * owned->blocksPerMcu * 64);
            row.state.resize(frame.mcusWide);
        }
        owned->preparing = frame.host.prepareRow != nullptr;
        owned->rowBytes = uint32_t(picture.components) * picture.width;
        // An MCU row completes at most its own rows and the one left waiting before it.
        const size_t rows = 8u * frame.maxVertical + 1;
        for (OutputSlot& slot : owned->out) {
            slot.bytes.resize(rows * owned->rowBytes);
            for (uint16_t c = 0; c < picture.components; ++c)
                slot.saved[c].resize(frame.components[c].width);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    Stages& s = *owned;
    stages = &s;
    workerFlags = pictureFlags();
    try {
        s.transformer = std::thread(runTransform);
        inputOverride = readForWorker;
        s.worker = std::thread(runWorker);
    } catch (const std::system_error&) {
        s.stop(); // nothing was read for the worker yet
        return false;
    }
    uint32_t rowsDone = 0;
    OutputSlot* stoppedAfter = nullptr;
    for (uint32_t index = 0;; ++index) {
        OutputSlot& slot = takeSlot(index);
        if (slot.kind != OutputSlot::McuRow) {
            takeFlags(slot.flags);
            rowsDone = slot.mcuRowsDone;
            putSlotRows(slot);
            break;
        }
        putSlotRows(slot);
        takeFlags(slot.flags);
        rowsDone = slot.mcuRowsDone;
        if (stopRequested()) {
            stoppedAfter = &slot; // kept: its saved rows give the row still waiting
            break;
        }
        std::lock_guard<std::mutex> guard(s.lock);
        ++s.slotsReleased;
        if (s.slotsHanded - s.slotsReleased == kOutputSlots / 2)
            s.transformWake.notify_one();
    }
    s.stop();
    if (stoppedAfter != nullptr && rowsDone < frame.mcusHigh) {
        for (uint16_t c = 0; c < picture.components; ++c)
            std::memcpy(savedRow(c), stoppedAfter->saved[c].data(), frame.components[c].width);
        nextOutputRow = stoppedAfter->nextRow;
        putWaitingRow(rowsDone);
    }
    return true;
}

void decodeStreamed() {
    allocateSampleRows();
    if (stagesAllowed && frame.mcusHigh > 1 && secondCoreAvailable() && decodeStreamedInStages())
        return;
    decodeStreamedHere();
}

// Buffering: the scans go to the coefficient store.
using BlockDecoder = bool (*)(int16_t* block, uint16_t scanIndex);

// Per plane: the run of blocks of one unit of the store last asked for, so that the
// store is asked once a run rather than once a block.
struct StoreRun {
    uint32_t firstRow = 0;       // the unit's first block row
    uint32_t first = 0, end = 0; // the run's blocks (none while end is 0)
    int16_t* rows[2] = {};       // its first block in each row of the unit, once asked
};
StoreRun storeRuns[3];

void forgetStoreRuns() {
    for (StoreRun& run : storeRuns)
        run = StoreRun{};
}

[[gnu::noinline]] int16_t* startStoreRun(uint16_t c, uint32_t row, uint32_t column, bool writable) {
    StoreRun& run = storeRuns[c];
    const uint32_t unitRows = frame.components[c].vertical;
    const uint32_t r = row % unitRows;
    if (row - r != run.firstRow || column < run.first || column >= run.end) {
        run = StoreRun{};
        run.firstRow = row - r;
        run.first = column;
        run.end = column + (frame.host.coefficientRun != nullptr
                                ? std::max<uint32_t>(frame.host.coefficientRun(c, column), 1)
                                : 1);
    }
    run.rows[r] = frame.host.coefficientBlock(c, row, run.first, writable);
    return run.rows[r] + size_t(column - run.first) * 64;
}

// Block `column` of block row `row` of plane `c`.
inline int16_t* storedBlock(uint16_t c, uint32_t row, uint32_t column, bool writable) {
    const StoreRun& run = storeRuns[c];
    const uint32_t r = row - run.firstRow;
    if (r < 2 && run.rows[r] != nullptr && column >= run.first && column < run.end)
        return run.rows[r] + size_t(column - run.first) * 64;
    return startStoreRun(c, row, column, writable);
}

// Where a one-component scan is: its blocks are its MCUs, row by row.
struct ScanCursor {
    uint32_t next; // the index that the position below belongs to
    uint32_t row;
    uint32_t column;
    uint32_t blocksWide;
};
ScanCursor cursor{};

template <BlockDecoder decodeBlock> bool decodeBufferedMcu(uint32_t index) {
    const ScanHeader& scan = frame.scan;
    if (scan.count == 1) {
        if (index != cursor.next) {
            cursor.row = index / cursor.blocksWide;
            cursor.column = index % cursor.blocksWide;
        }
        int16_t* block = storedBlock(scan.component[0], cursor.row, cursor.column, true);
        cursor.next = index + 1;
        if (++cursor.column == cursor.blocksWide) {
            cursor.column = 0;
            ++cursor.row;
        }
        return decodeBlock(block, 0);
    }
    const uint32_t mcuRow = index / frame.mcusWide;
    const uint32_t mcuColumn = index % frame.mcusWide;
    for (uint16_t i = 0; i < scan.count; ++i) {
        const uint16_t c = scan.component[i];
        const FrameComponent& component = frame.components[c];
        for (uint32_t by = 0; by < component.vertical; ++by)
            for (uint32_t bx = 0; bx < component.horizontal; ++bx)
                if (!decodeBlock(storedBlock(c, mcuRow * component.vertical + by,
                                             mcuColumn * component.horizontal + bx, true),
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

// The walk's MCU decoder for the pending scan.
bool (*mcuDecoderOfScan())(uint32_t) {
    const ScanHeader& scan = frame.scan;
    if (!picture.progressive)
        return decodeBufferedMcu<decodeSequentialBlock>;
    if (scan.spectralStart == 0)
        return scan.approximationHigh == 0 ? decodeBufferedMcu<decodeDcFirst>
                                           : decodeBufferedMcu<decodeDcRefine>;
    return scan.approximationHigh == 0 ? decodeBufferedMcu<decodeAcFirst>
                                       : decodeBufferedMcu<decodeAcRefine>;
}

// Decodes the pending scan into the store; false when decoding should end.
bool decodeBufferedScan() {
    const ScanHeader& scan = frame.scan;
    ScanFlags flags = pictureFlags();
    ScanWalk walk{frame.mcusWide * frame.mcusHigh,
                  frame.mcusWide,
                  mcuDecoderOfScan(),
                  skipBufferedMcu,
                  bufferedRowDone,
                  &flags};
    if (scan.count == 1) {
        const FrameComponent& component = frame.components[scan.component[0]];
        cursor = ScanCursor{0, 0, 0, component.blocksWide};
        walk.mcuCount = component.blocksWide * component.blocksHigh;
        walk.mcusPerRow = component.blocksWide;
    }
    forgetStoreRuns();
    walkScan(walk);
    takeFlags(flags);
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

// The inverse DCT of block `column` of a block row of component `c` into the sample rows
// (the MCU row's block row `by`).
void transformStoredBlock(uint16_t c, uint32_t by, uint32_t column, const int16_t* stored) {
    const uint16_t* quant = frame.quant[frame.components[c].quantTable].values;
    if (!picture.progressive) {
        inverseDct(stored, quant, sampleRows[c] + 8 * by, column * 8);
        return;
    }
    // The progressive scans keep their blocks in zigzag order.
    int16_t block[64];
    for (int k = 0; k < 64; ++k)
        block[zigzagToNatural[k]] = stored[k];
    inverseDct(block, quant, sampleRows[c] + 8 * by, column * 8);
}

// Calls `each` with every block row of MCU row `mcuRow` that holds samples, and its blocks
// from the store (a block row's blocks may come in runs).
template <class Each> void forStoredRows(uint32_t mcuRow, Each each) {
    for (uint16_t c = 0; c < picture.components; ++c) {
        const FrameComponent& component = frame.components[c];
        for (uint32_t by = 0; by < component.vertical; ++by) {
            const uint32_t row = mcuRow * component.vertical + by;
            if (row < component.blocksHigh)
                each(c, by, row);
        }
    }
}

void putBufferedRowsHere() {
    for (uint32_t mcuRow = 0; mcuRow < frame.mcusHigh; ++mcuRow) {
        forStoredRows(mcuRow, [](uint16_t c, uint32_t by, uint32_t row) {
            for (uint32_t column = 0; column < frame.components[c].blocksWide; ++column)
                transformStoredBlock(c, by, column, storedBlock(c, row, column, false));
        });
        putMcuRowRows(mcuRow, mcuRow + 1 == frame.mcusHigh);
        if (stopRequested())
            return;
    }
}

// The final pass in stages: the main thread copies each MCU row's coefficients out of the
// store into a small ring; a transform thread takes them through the inverse DCT and the
// upsampling (and has the host prepare the rows) into output slots, which the main thread
// hands to the host in order. Every call of the host but prepareRow stays on the main
// thread, and the stop is polled after each MCU row's rows, as without the thread.
constexpr uint32_t kFinalRingRows = 4;
constexpr uint32_t kFinalSlots = 4;

struct FinalPass;
FinalPass* finalPass = nullptr;

struct FinalPass {
    std::mutex lock;
    std::condition_variable transformWake;
    std::condition_variable mainWake;
    std::vector<int16_t> ring[kFinalRingRows]; // an MCU row's block rows, component by component
    uint32_t rowsCopied = 0;                   // MCU rows in the ring, counted from the first
    uint32_t rowsTransformed = 0;              // MCU rows the transform thread is done with
    struct Slot {
        std::vector<uint8_t> bytes; // `rows` rows of rowBytes each
        uint32_t rows = 0;
    };
    Slot slots[kFinalSlots];
    uint32_t slotsHanded = 0;
    uint32_t slotsReleased = 0;
    uint32_t rowBytes = 0;
    bool preparing = false; // the slots hold the host's prepared rows
    bool quit = false;
    Slot* filling = nullptr;
    std::thread transformer;

    void stop() {
        {
            std::lock_guard<std::mutex> guard(lock);
            quit = true;
        }
        transformWake.notify_all();
        if (transformer.joinable())
            transformer.join();
        finalRowSink = nullptr;
        finalPass = nullptr;
    }
    ~FinalPass() { stop(); }
};

// Where block row `by` of component `c` lies in a ring row.
size_t ringOffset(uint16_t c, uint32_t by) {
    size_t offset = 0;
    for (uint16_t other = 0; other < c; ++other)
        offset += size_t(frame.components[other].vertical) * frame.components[other].blocksWide;
    return (offset + size_t(by) * frame.components[c].blocksWide) * 64;
}

// On the transform thread, from putPlanes.
void fillFinalSlot(const uint8_t* const planes[3]) {
    FinalPass& f = *finalPass;
    uint8_t* row = f.filling->bytes.data() + size_t(f.filling->rows) * f.rowBytes;
    if (f.preparing) {
        frame.host.prepareRow(planes, row);
    } else {
        for (uint16_t c = 0; c < picture.components; ++c)
            std::memcpy(row + size_t(c) * picture.width, planes[c], picture.width);
    }
    ++f.filling->rows;
}

void runFinalTransform() {
    FinalPass& f = *finalPass;
    std::unique_lock<std::mutex> guard(f.lock);
    for (uint32_t mcuRow = 0; mcuRow < frame.mcusHigh; ++mcuRow) {
        while (f.rowsCopied <= mcuRow && !f.quit)
            f.transformWake.wait(guard);
        if (f.quit)
            return;
        const int16_t* ring = f.ring[mcuRow % kFinalRingRows].data();
        guard.unlock();
        forStoredRows(mcuRow, [&](uint16_t c, uint32_t by, uint32_t) {
            const int16_t* blocks = ring + ringOffset(c, by);
            for (uint32_t column = 0; column < frame.components[c].blocksWide; ++column)
                transformStoredBlock(c, by, column, blocks + size_t(column) * 64);
        });
        guard.lock();
        f.rowsTransformed = mcuRow + 1;
        f.mainWake.notify_one();
        while (f.slotsHanded - f.slotsReleased >= kFinalSlots && !f.quit)
            f.transformWake.wait(guard);
        if (f.quit)
            return;
        f.filling = &f.slots[f.slotsHanded % kFinalSlots];
        f.filling->rows = 0;
        guard.unlock();
        putMcuRowRows(mcuRow, mcuRow + 1 == frame.mcusHigh);
        guard.lock();
        f.filling = nullptr;
        ++f.slotsHanded;
        f.mainWake.notify_one();
    }
}

// On the main thread: MCU row `mcuRow`'s coefficients into its place in the ring.
void copyStoredRow(uint32_t mcuRow) {
    int16_t* ring = finalPass->ring[mcuRow % kFinalRingRows].data();
    forStoredRows(mcuRow, [&](uint16_t c, uint32_t by, uint32_t row) {
        int16_t* to = ring + ringOffset(c, by);
        const uint32_t blocks = frame.components[c].blocksWide;
        for (uint32_t column = 0; column < blocks;) {
            // A run of blocks lies in one piece.
            const int16_t* from = storedBlock(c, row, column, false);
            const StoreRun& run = storeRuns[c];
            const uint32_t count = std::min(run.end, blocks) - column;
            std::memcpy(to + size_t(column) * 64, from, size_t(count) * 64 * sizeof(int16_t));
            column += count;
        }
    });
}

// False when the thread could not start (nothing was handed on then).
bool putBufferedRowsInStages() {
    std::unique_ptr<FinalPass> owned;
    try {
        owned = std::make_unique<FinalPass>();
        size_t blocks = 0;
        for (uint16_t c = 0; c < picture.components; ++c)
            blocks += size_t(frame.components[c].vertical) * frame.components[c].blocksWide;
        for (std::vector<int16_t>& row : owned->ring)
            row.resize(blocks * 64);
        owned->preparing = frame.host.prepareRow != nullptr && frame.host.putPreparedRow != nullptr;
        owned->rowBytes = uint32_t(picture.components) * picture.width;
        // An MCU row completes at most its own rows and the one left waiting before it.
        const size_t rows = 8u * frame.maxVertical + 1;
        for (FinalPass::Slot& slot : owned->slots)
            slot.bytes.resize(rows * owned->rowBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    FinalPass& f = *owned;
    finalPass = &f;
    finalRowSink = fillFinalSlot;
    try {
        f.transformer = std::thread(runFinalTransform);
    } catch (const std::system_error&) {
        f.stop();
        return false;
    }
    uint32_t copied = 0;
    for (uint32_t mcuRow = 0; mcuRow < frame.mcusHigh; ++mcuRow) {
        // Keeps the ring full while waiting for the MCU row's rows.
        std::unique_lock<std::mutex> guard(f.lock);
        while (f.slotsHanded <= mcuRow) {
            if (copied < frame.mcusHigh && copied - f.rowsTransformed < kFinalRingRows) {
                guard.unlock();
                copyStoredRow(copied);
                guard.lock();
                f.rowsCopied = ++copied;
                f.transformWake.notify_one();
                continue;
            }
            f.mainWake.wait(guard);
        }
        FinalPass::Slot& slot = f.slots[mcuRow % kFinalSlots];
        guard.unlock();
        putRowsOfSlot(slot.bytes.data(), slot.rows, f.rowBytes, f.preparing, [] {});
        guard.lock();
        ++f.slotsReleased;
        f.transformWake.notify_one();
        guard.unlock();
        if (stopRequested())
            break;
    }
    f.stop();
    return true;
}

void putBufferedRows() {
    allocateSampleRows();
    forgetStoreRuns();
    if (stagesAllowed && frame.mcusHigh > 1 && secondCoreAvailable() && putBufferedRowsInStages())
        return;
    putBufferedRowsHere();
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
