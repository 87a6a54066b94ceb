// viewer/jpeg/jpeg_scan.h — the entropy-coded data of one scan: the block decoders of the
// sequential and the four progressive scan kinds (DC and AC, first and refinement), and
// the walk over the scan's MCUs with its restart intervals, which resynchronises at the
// next restart marker after a damaged interval.
#pragma once
#include <cstdint>

#include "viewer/jpeg/jpeg_input.h"

namespace viewer::jpeg {

extern BitReader bits;

// What the walk found wrong with the data: kept apart from the picture's record so that
// a walk on another thread can hand it over row by row.
struct ScanFlags {
    bool damaged; // entropy data that could not be decoded (skipped or ended)
    bool ended;   // the file ended before the scan was complete
};

// What the walk does with each MCU of the scan.
struct ScanWalk {
    uint32_t mcuCount;
    uint32_t mcusPerRow;
    // Decodes MCU `index`; false when its data is damaged.
    bool (*decodeMcu)(uint32_t index);
    // MCU `index` lies in an interval whose data was lost (after resynchronisation).
    void (*skipMcu)(uint32_t index);
    // After the last MCU of each MCU row; false ends the walk (Esc).
    bool (*rowDone)(uint32_t row);
    // Where the walk notes damaged and ended data (only ever set, never cleared).
    ScanFlags* flags;
};

// Walks the current scan. Returns the number of MCU rows completed: all of them, or fewer
// when the data ended or broke where no restart marker could resynchronise. Leaves the
// marker that follows the data in `scanEndMarker`: 0 when the file ended, or when the
// data broke before the bit reader met a marker (the next one is then to be searched
// from where the walk stopped).
uint32_t walkScan(const ScanWalk& walk);
extern uint8_t scanEndMarker;

// Whether the refinement scans may find coefficients by the processor's bit deposit where
// it has one (true at first); without it they count bits by arithmetic, to the same result.
extern bool bitDepositAllowed;

// The block decoders; each decodes one block of scan component `scanIndex` into `block`
// and returns false on data that is no valid code. The sequential decoder keeps the block
// in natural order, the progressive ones in zigzag order.
bool decodeSequentialBlock(int16_t* block, uint16_t scanIndex);
bool decodeDcFirst(int16_t* block, uint16_t scanIndex);
bool decodeDcRefine(int16_t* block, uint16_t scanIndex);
bool decodeAcFirst(int16_t* block, uint16_t scanIndex);
bool decodeAcRefine(int16_t* block, uint16_t scanIndex);

} // namespace viewer::jpeg
