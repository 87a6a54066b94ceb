// viewer/memory_manager.h — all working memory of the viewer: small objects from a fixed
// pool, medium objects and row chunks in DOS memory blocks, small sample arrays (row
// tables whose rows live in DOS blocks), virtual sample arrays whose rows beyond one unit
// live in a backing store, release_all at the end of a picture, and the DOS block service
// with its table of allocated blocks.
//
// Small objects live in the program's own data; everything else lives in DOS blocks of
// the machine's conventional memory. Pointers returned are host pointers to those bytes.
//
// Beyond that, for pictures whose buffers the pool or base memory cannot hold, and only
// where a request would otherwise end the run:
// - Overflow objects: a small-object request that the 45,000-byte pool can no longer hold
//   is served by a DOS block of its own (header, size and object), linked into the list
//   of small objects and given back to DOS by free_small and release_all.
// - Wide rows: a sample array whose rows are wider than a row chunk (65,440 samples; the
//   planes of pictures up to 65,535 pixels wide are rounded up to 65,536) has each row in
//   a DOS block of its own instead of being refused; only a row larger than a DOS block
//   can be is refused.
// - Row groups: the rows that the quantizers, their row collector and the stored
//   picture's virtual arrays hold in memory at once come in groups of rowGroupRows()
//   rows, 16 at first. When base memory refuses a DOS block before the picture's first
//   row has been handed on, and the restart is armed, the request throws
//   BaseMemoryRefused instead of ending the run; the viewer then releases everything
//   and starts the picture again with groups of one row, in which the two-pass
//   quantizer takes its histogram and mapping rows only after decoding and the JPEG
//   decoder gives its rows back first, so that the rest of the picture waits in the
//   virtual arrays' backing store (XMS, EMS or the temporary file). When base memory
//   refuses a block in that attempt too, again before the first row, the picture starts
//   a third time, with the one-pass quantizer mapping only after decoding: its rows are
//   stored in virtual arrays while the decoder holds its buffers, and mapped and shown
//   once it has given them back. A refusal in the third attempt ends the run as before.
#pragma once
#include <cstdint>

#include "viewer/backing_store.h"

namespace viewer {

using SampleRow = uint8_t*;
using SampleArray = SampleRow*; // a row table

constexpr uint16_t smallPoolBytes = 45000;
constexpr uint16_t smallObjectOverhead = 40; // 8-byte header and 32 bytes of slack
constexpr uint16_t MAX_ALLOC_CHUNK = 65440;  // the largest DOS block of row storage
constexpr uint16_t dosBlockTableEntries = 500;

struct SmallSArray;

// A virtual sample array.
struct BigSArray {
    int32_t rowsInArray;
    int32_t samplesPerRow;
    int32_t unitHeight;
    SmallSArray* memBuffer; // null until realized
    int32_t rowsInMem;
    int32_t rowsPerChunk;
    int32_t curStartRow;
    uint16_t dirty;
    uint16_t backingOpen;
    BigSArray* next;
    BackingStore store;
};

// The budget of realize_big_arrays: memoryLimit - bytesInUse. memoryLimit is 0 here.
extern int32_t memoryLimit;
extern int32_t bytesInUse;

// Start of a run: empty lists, a full pool, an empty block table.
void initMemoryManager();

void* new_small(uint16_t size);
// A row buffer: new_small for sizes it takes; beyond 65,535 bytes (rows of three samples
// of pictures wider than 21,845 pixels) an overflow object of its own, which only a
// picture that new_small could not serve asks for.
void* new_row(uint32_t bytes);
void free_small(void* object);
void* new_medium(uint16_t size);
void free_medium(void* object);
// A medium object of any size up to a DOS block of FFFFh paragraphs: new_medium for sizes
// it takes; beyond them (rows of errors of very wide pictures) one larger block, which
// only a picture that new_medium could not serve asks for.
void* new_large_medium(uint32_t size);
SampleArray new_small_sarray(uint32_t samplesPerRow, uint32_t numRows);
void free_small_sarray(SampleArray rows);

BigSArray* new_big_sarray(int32_t numRows, int32_t samplesPerRow, int32_t unitHeight);
void realize_big_arrays(int32_t extraSmallSamples, int32_t extraSmallBlocks, int32_t extraMedium);
// The row table for unitHeight rows from startRow; `writable` marks them changed.
SampleArray access_big_sarray(BigSArray* array, int32_t startRow, bool writable);
void free_big_sarray(BigSArray* array);

// Reading a virtual array's rows where they are, without moving its memory buffer:
// - big_sarray_in_place: whether rows moved out of the memory buffer can be read in the
//   backing store's bytes in place (a locked XMS block), from any thread;
// - rows_in_place fills `rows` (unitHeight entries) with the rows from startRow, read-only:
//   in the memory buffer when it holds them, else in the store's bytes, where the rows
//   must have been written already; false when they are in neither (use access_big_sarray).
//   The rows stay valid until the next access_big_sarray of the array;
// - write_rows_in_place fills `rows` (unitHeight entries) with the rows from startRow in
//   the store's bytes, for writing there directly, when the store is in place (false
//   otherwise); the memory buffer is written out first if it holds changes and holds none
//   of the array's rows from then on, so that every later access finds what was written;
// - prepare_big_sarray_rows readies the store's bytes of `count` rows from startRow for
//   their first write (prepareBackingBytes), on any thread.
bool big_sarray_in_place(const BigSArray* array);
bool rows_in_place(const BigSArray* array, int32_t startRow, SampleRow* rows);
bool write_rows_in_place(BigSArray* array, int32_t startRow, SampleRow* rows);
void prepare_big_sarray_rows(const BigSArray* array, int32_t startRow, int32_t count);

// Frees every virtual array, small sample array, small and medium object and the secured
// reader's buffers, then empties the DOS block table. The pool's space is not returned.
void release_all();

// The DOS block service: best fit, (bytes + 32) / 16 paragraphs, at most 500 blocks in a
// run. Failures end the run with their messages.
uint16_t allocateDosBlock(uint16_t bytes);
void freeDosBlock(uint16_t segment);

// Bytes left in the small pool, and the number of entries in the DOS block table.
uint16_t smallPoolFree();
uint16_t dosBlockCount();
// Small objects served by DOS blocks of their own because the pool was full.
uint16_t overflowObjectCount();

// The rows of a group: 16 from initMemoryManager on, 1 in a restarted attempt.
constexpr uint16_t fullRowGroupRows = 16;
uint16_t rowGroupRows();
void setRowGroupRows(uint16_t rows);
// Whether the one-pass quantizer maps only after decoding (the third attempt); false from
// initMemoryManager on.
bool mapAfterDecoding();
void setMapAfterDecoding(bool after);

// Thrown by a refused DOS block while restarts are armed (see above).
struct BaseMemoryRefused {};
// Arms or disarms the restart on a refusal of base memory. The viewer arms it before a
// picture is decoded; the row path disarms it when the first row is handed on.
void armRestartOnRefusal(bool armed);
bool restartOnRefusalArmed();

} // namespace viewer
