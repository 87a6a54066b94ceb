// viewer/backing_store.h — where the rows of a virtual sample array live when they do not
// fit in memory: extended memory (XMS), expanded memory (EMS) or a temporary file, tried
// in that order. Also the list of temporary files made in this run and their deletion.
#pragma once
#include <cstdint>

namespace viewer {

struct BackingStore;

// A transfer between `buffer` (conventional memory) and the store at `offset`.
using BackingTransfer = void (*)(BackingStore& store, uint8_t* buffer, int32_t offset,
                                 int32_t count);
using BackingClose = void (*)(BackingStore& store);

struct BackingStore {
    BackingTransfer read = nullptr;
    BackingTransfer write = nullptr;
    BackingClose close = nullptr;
    uint16_t handle = 0; // XMS handle, EMS handle or DOS file handle
    // The store's bytes in place, for an XMS block that could be locked (null for the
    // others): what was written can be read there without a transfer, from any thread,
    // until the next write to the same bytes.
    uint8_t* bytes = nullptr;
};

// Start of a run: no temporary files yet.
void initBackingStore();

// Fills `store` with the first kind that can hold totalBytes. A temporary file that
// cannot be made ends the run.
void openBackingStore(BackingStore& store, int32_t totalBytes);

// Readies `count` bytes of the store at `offset` for their first write, so that the write
// does not wait on the system to give the memory its pages; nothing for a store without
// bytes in place. Changes nothing in the store, and may run on any thread.
void prepareBackingBytes(const BackingStore& store, int32_t offset, int32_t count);

// Deletes every temporary file of this run; on the first failure writes
// "Error, Can't delete Tempfiles" at row 2, column 2 and leaves the rest.
void deleteTemporaryFiles();

// The temporary files made so far that are not yet deleted ("JPG001.TMP", ...).
uint16_t temporaryFileCount();
const char* temporaryFileName(uint16_t index);

} // namespace viewer
