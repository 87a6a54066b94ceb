// The memory manager: small pool, medium objects, sample arrays, virtual arrays, the DOS
// block service and release_all.
#include <cstring>

#include "pc/bios/xms.h"
#include "tests/viewer/viewer_machine.h"
#include "viewer/backing_store.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_input.h"

namespace {

using namespace viewer;
using viewer_test::kReturned;

class MemoryManager : public viewer_test::ViewerMachine {
  protected:
    void SetUp() override {
        ViewerMachine::SetUp();
        startViewerCore();
    }
    // A fresh machine with neither XMS nor EMS, so that big arrays go to temporary files.
    void startWithoutXmsOrEms() {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        startMachine(options);
    }
    // Runs `body`, which must end the run with exit code 10 and `message` at (row, column).
    void expectFailure(const std::function<void()>& body, const std::string& message, int row,
                       int column) {
        queueKey();
        EXPECT_EQ(runToEnd(body), 10);
        EXPECT_EQ(screenRow(row), std::string(size_t(column), ' ') + message);
    }
};

TEST_F(MemoryManager, SmallObjectsCostFortyBytesMoreThanAsked) {
    EXPECT_EQ(smallPoolFree(), 45000);
    auto* object = static_cast<uint8_t*>(new_small(100));
    EXPECT_EQ(smallPoolFree(), 45000 - 140);
    std::memset(object, 0x5A, 100);
    new_small(0);
    EXPECT_EQ(smallPoolFree(), 45000 - 180);
    free_small(object);
    EXPECT_EQ(smallPoolFree(), 45000 - 180); // pool space is not reused within a run
}

TEST_F(MemoryManager, AFullPoolHandsSmallObjectsToDosBlocksOfTheirOwn) {
    new_small(44960 - 40); // leaves exactly 40 bytes
    EXPECT_EQ(smallPoolFree(), 40);
    new_small(0); // takes the last 40
    EXPECT_EQ(smallPoolFree(), 0);
    EXPECT_EQ(overflowObjectCount(), 0);

    const uint16_t before = largestFreeBlock();
    const uint16_t blocks = dosBlockCount();
    auto* row = static_cast<uint8_t*>(new_small(24000)); // an 8000-pixel RGB row
    EXPECT_EQ(smallPoolFree(), 0);
    EXPECT_EQ(overflowObjectCount(), 1);
    EXPECT_EQ(dosBlockCount(), blocks + 1);
    EXPECT_GT(row, pc::machine().memory);
    EXPECT_LT(row + 24000, pc::machine().memory + 0xA0000);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[23999], 0);
    std::memset(row, 0x5A, 24000);
    EXPECT_LT(largestFreeBlock(), before);
    free_small(row);
    EXPECT_EQ(overflowObjectCount(), 0);
    EXPECT_EQ(largestFreeBlock(), before);

    // release_all gives overflow objects back with the rest.
    new_small(1000);
    new_small(30000);
    EXPECT_EQ(overflowObjectCount(), 2);
    release_all();
    EXPECT_EQ(overflowObjectCount(), 0);
    EXPECT_EQ(largestFreeBlock(), before);

    // An object larger than a row chunk still gets one block of its own.
    auto* wide = static_cast<uint8_t*>(new_small(65500));
    EXPECT_EQ(overflowObjectCount(), 1);
    std::memset(wide, 1, 65500);
    free_small(wide);
    // Only an object that no DOS block can hold (the row table of 200,000 rows) is refused
    // as a full pool is.
    expectFailure([] { new_small_sarray(1, 200000); }, "Insufficient memory (case 1)", 0, 0);
}

TEST_F(MemoryManager, RowBuffersBeyondSixtyFourKilobytesAreObjectsOfTheirOwn) {
    // Up to 65,535 bytes a row buffer is a small object from the pool.
    new_row(1000);
    EXPECT_EQ(smallPoolFree(), 45000 - 1040);
    EXPECT_EQ(overflowObjectCount(), 0);
    // The row of three samples of a 40,000-pixel picture: a block of its own, whatever
    // the pool still holds.
    auto* row = static_cast<uint8_t*>(new_row(120000));
    EXPECT_EQ(smallPoolFree(), 45000 - 1040);
    EXPECT_EQ(overflowObjectCount(), 1);
    EXPECT_LT(row + 120000, pc::machine().memory + 0xA0000);
    std::memset(row, 0x3C, 120000);
    EXPECT_EQ(row[119999], 0x3C);
    release_all();
    EXPECT_EQ(overflowObjectCount(), 0);
}

TEST_F(MemoryManager, MediumObjectsBeyondOneBlock) {
    const uint16_t before = largestFreeBlock();
    // Within one block: a plain medium object.
    new_large_medium(1000);
    EXPECT_EQ(bytesInUse, 1008);
    // Two error rows of a 16,000-pixel picture's dithering, 96,012 bytes each.
    auto* first = static_cast<uint8_t*>(new_large_medium(96012));
    auto* second = static_cast<uint8_t*>(new_large_medium(96012));
    EXPECT_EQ(bytesInUse, 1008 + 2 * 96020);
    EXPECT_GE(second, first + 96012);
    std::memset(first, 1, 96012);
    std::memset(second, 2, 96012);
    EXPECT_EQ(first[96011], 1);
    free_medium(first);
    EXPECT_EQ(bytesInUse, 1008 + 96020);
    release_all();
    EXPECT_EQ(bytesInUse, 0);
    EXPECT_EQ(largestFreeBlock(), before);
    // More than DOS can give in one block.
    expectFailure([] { new_large_medium(0xFFFF0); }, "Insufficient base memory", 2, 2);
}

TEST_F(MemoryManager, ArmedRestartTurnsARefusalOfBaseMemoryIntoBaseMemoryRefused) {
    EXPECT_EQ(rowGroupRows(), 16);
    armRestartOnRefusal(true);
    bool thrown = false;
    try {
        for (int i = 0; i < 20; ++i)
            allocateDosBlock(65000);
    } catch (const BaseMemoryRefused&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    // A fresh start disarms it and gives groups of 16 rows again.
    setRowGroupRows(1);
    release_all();
    initMemoryManager();
    EXPECT_FALSE(restartOnRefusalArmed());
    EXPECT_EQ(rowGroupRows(), 16);
}

TEST_F(MemoryManager, MediumObjectsLiveInDosBlocks) {
    const uint16_t before = largestFreeBlock();
    auto* object = static_cast<uint8_t*>(new_medium(1000));
    EXPECT_EQ(bytesInUse, 1008);
    EXPECT_GT(object, pc::machine().memory);
    EXPECT_LT(object, pc::machine().memory + 0xA0000);
    std::memset(object, 0x11, 1000);
    EXPECT_LT(largestFreeBlock(), before);
    free_medium(object);
    EXPECT_EQ(largestFreeBlock(), before);
}

TEST_F(MemoryManager, SampleArraysTooWideAndWidest) {
    // Rows of a chunk's size share nothing: one row per chunk.
    SampleArray rows = new_small_sarray(65440, 2);
    EXPECT_EQ(dosBlockCount(), 2);
    EXPECT_GE(rows[1] - rows[0], 65440);
    rows[0][65439] = 1;
    rows[1][65439] = 2;
    free_small_sarray(rows);

    // Wider rows (pictures of 65,441 to 65,535 pixels) each take a block of their own.
    const uint16_t before = largestFreeBlock();
    for (const uint32_t width : {65441u, 65535u}) {
        const uint16_t blocks = dosBlockCount();
        const int32_t inUse = bytesInUse;
        rows = new_small_sarray(width, 3);
        EXPECT_EQ(dosBlockCount(), blocks + 3) << width;
        EXPECT_EQ(bytesInUse, inUse + 3 * int32_t(width)) << width;
        for (int r = 0; r < 3; ++r) {
            std::memset(rows[r], r + 1, width);
            if (r > 0) {
                EXPECT_GE(rows[r] - rows[r - 1], ptrdiff_t(width)) << width;
            }
        }
        for (int r = 0; r < 3; ++r)
            EXPECT_TRUE(rows[r][0] == r + 1 && rows[r][width - 1] == r + 1) << width;
        free_small_sarray(rows);
        EXPECT_EQ(largestFreeBlock(), before) << width;
    }

    // Only a row larger than a DOS block can be is refused.
    expectFailure([] { new_small_sarray(1100000, 1); }, "Image too wide for this implementation", 0,
                  0);
}

// A virtual array of rows wider than a chunk (the quantizers' planes of a picture 65,535
// pixels wide, rounded up to 65,536 samples) keeps one row in memory and the rest in its
// backing store, row by row: in XMS, and without XMS and EMS in the temporary file, which
// DOS reads and writes in pieces of at most 65,535 bytes.
TEST_F(MemoryManager, AVirtualArrayOfRowsWiderThanAChunk) {
    for (const bool temporaryFile : {false, true}) {
        if (temporaryFile) {
            startWithoutXmsOrEms();
            startViewerCore();
        }
        constexpr int32_t kWidth = 65536, kRows = 5;
        BigSArray* array = new_big_sarray(kRows, kWidth, 1);
        realize_big_arrays(0, 0, 0);
        EXPECT_EQ(array->rowsInMem, 1);
        ASSERT_EQ(array->backingOpen, 1);
        for (int32_t r = 0; r < kRows; ++r) {
            SampleRow row = access_big_sarray(array, r, true)[0];
            for (int32_t x = 0; x < kWidth; ++x)
                row[x] = uint8_t(x * 7 + r);
        }
        for (int32_t r = kRows - 1; r >= 0; --r) {
            const SampleRow row = access_big_sarray(array, r, false)[0];
            int32_t wrong = 0;
            for (int32_t x = 0; x < kWidth; ++x)
                wrong += row[x] != uint8_t(x * 7 + r);
            EXPECT_EQ(wrong, 0) << r << (temporaryFile ? " in the temporary file" : " in XMS");
        }
        EXPECT_EQ(exists("JPG001.TMP"), temporaryFile);
        release_all();
        deleteTemporaryFiles();
        EXPECT_FALSE(exists("JPG001.TMP"));
        EXPECT_EQ(dosBlockCount(), 0);
    }
}

TEST_F(MemoryManager, SampleArrayRowsFillChunksInOrder) {
    SampleArray rows = new_small_sarray(1000, 100); // 65 rows per chunk: two chunks
    EXPECT_EQ(dosBlockCount(), 2);
    EXPECT_EQ(bytesInUse, 100 * 1000);
    for (int r = 1; r < 65; ++r)
        EXPECT_EQ(rows[r] - rows[r - 1], 1000);
    for (int r = 66; r < 100; ++r)
        EXPECT_EQ(rows[r] - rows[r - 1], 1000);
    EXPECT_EQ(smallPoolFree(), 45000 - (10 + 100 * 4 + 40));
    const uint16_t before = largestFreeBlock();
    free_small_sarray(rows);
    EXPECT_GT(largestFreeBlock(), before);
}

TEST_F(MemoryManager, ThreeTallArraysKeepOneUnitAndOpenThreeStores) {
    BigSArray* arrays[3];
    for (auto& array : arrays)
        array = new_big_sarray(480, 64, 16);
    BigSArray* small = new_big_sarray(16, 64, 16);
    realize_big_arrays(0, 0, 0);
    for (BigSArray* array : arrays) {
        EXPECT_EQ(array->rowsInMem, 16);
        EXPECT_EQ(array->backingOpen, 1);
    }
    EXPECT_NE(arrays[0]->store.handle, arrays[1]->store.handle);
    EXPECT_NE(arrays[1]->store.handle, arrays[2]->store.handle);
    EXPECT_EQ(small->rowsInMem, 16);
    EXPECT_EQ(small->backingOpen, 0);
}

TEST_F(MemoryManager, WritingThenReadingFurtherFlushesFirst) {
    BigSArray* array = new_big_sarray(480, 32, 16);
    realize_big_arrays(0, 0, 0);
    SampleArray rows = access_big_sarray(array, 0, true);
    for (int r = 0; r < 16; ++r)
        std::memset(rows[r], 0x40 + r, 32);

    rows = access_big_sarray(array, 32, false); // never written: the store's zeros
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 32; ++c)
            ASSERT_EQ(rows[r][c], 0) << r;
    EXPECT_EQ(array->curStartRow, 32);

    rows = access_big_sarray(array, 0, false); // backward: the flushed rows come back
    EXPECT_EQ(array->curStartRow, 0);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 32; ++c)
            ASSERT_EQ(rows[r][c], 0x40 + r) << r;
}

TEST_F(MemoryManager, RowsInsideTheUnitNeedNoTransfer) {
    BigSArray* array = new_big_sarray(480, 32, 16);
    realize_big_arrays(0, 0, 0);
    SampleArray first = access_big_sarray(array, 100, true);
    first[0][0] = 9;
    SampleArray again = access_big_sarray(array, 100, false);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again[0][0], 9);
}

TEST_F(MemoryManager, RowsAreReadInPlaceInTheBufferOrALockedXmsBlock) {
    const auto check = [](bool inXms) {
        BigSArray* array = new_big_sarray(64, 40, 16);
        realize_big_arrays(0, 0, 0);
        ASSERT_EQ(array->backingOpen, 1);
        EXPECT_EQ(big_sarray_in_place(array), inXms);
        for (int group = 0; group < 64; group += 16) {
            prepare_big_sarray_rows(array, group + 16, 16); // the last group: nothing past it
            SampleArray rows = access_big_sarray(array, group, true);
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 40; ++c)
                    rows[r][c] = uint8_t(group + r + 3 * c);
        }
        SampleRow rows[16];
        for (int group = 0; group < 64; group += 16) {
            SCOPED_TRACE(group);
            // The last group is still in the memory buffer only, the others in the store.
            const bool inPlace = rows_in_place(array, group, rows);
            ASSERT_EQ(inPlace, inXms || group == 48);
            if (!inPlace)
                continue;
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 40; ++c)
                    ASSERT_EQ(rows[r][c], uint8_t(group + r + 3 * c)) << r << ' ' << c;
        }
        EXPECT_EQ(array->curStartRow, 48);            // reading in place moved nothing
        EXPECT_FALSE(rows_in_place(array, 56, rows)); // past the array's end
        EXPECT_FALSE(rows_in_place(array, -1, rows));
        free_big_sarray(array);
    };
    {
        SCOPED_TRACE("XMS");
        check(true);
    }
    {
        SCOPED_TRACE("temporary file");
        startWithoutXmsOrEms();
        startViewerCore();
        check(false);
    }
}

TEST_F(MemoryManager, RowsWrittenInPlaceAreWhatEveryLaterAccessReads) {
    BigSArray* array = new_big_sarray(64, 40, 16);
    realize_big_arrays(0, 0, 0);
    const auto fill = [](SampleRow* rows, int seed) {
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 40; ++c)
                rows[r][c] = uint8_t(seed + 5 * r + c);
    };
    fill(access_big_sarray(array, 0, true), 1); // changed in the memory buffer
    SampleRow rows[16];
    ASSERT_TRUE(write_rows_in_place(array, 16, rows)); // writes the buffer out first
    fill(rows, 2);
    ASSERT_TRUE(write_rows_in_place(array, 32, rows));
    fill(rows, 3);
    for (int group = 0; group < 3; ++group) {
        SCOPED_TRACE(group);
        ASSERT_TRUE(rows_in_place(array, 16 * group, rows));
        const SampleArray read = access_big_sarray(array, 16 * group, false);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 40; ++c) {
                ASSERT_EQ(read[r][c], uint8_t(group + 1 + 5 * r + c)) << r << ' ' << c;
                ASSERT_EQ(rows[r][c], read[r][c]);
            }
    }
    free_big_sarray(array);

    startWithoutXmsOrEms();
    startViewerCore();
    array = new_big_sarray(64, 40, 16);
    realize_big_arrays(0, 0, 0);
    EXPECT_FALSE(write_rows_in_place(array, 0, rows));
}

TEST_F(MemoryManager, AFreedXmsStoreIsUnlockedAndReleased) {
    BigSArray* array = new_big_sarray(480, 64, 16);
    realize_big_arrays(0, 0, 0);
    ASSERT_TRUE(big_sarray_in_place(array));
    uint16_t largest = 0, before = 0, after = 0;
    uint8_t error = 0;
    pc::xms::queryFree(largest, before, error);
    free_big_sarray(array);
    pc::xms::queryFree(largest, after, error);
    EXPECT_EQ(after, before + 30); // 480 rows of 64 bytes
}

TEST_F(MemoryManager, BogusRequests) {
    struct Case {
        const char* message;
        std::function<void()> body;
    };
    const Case cases[] = {
        {"Bogus access_big_sarray request",
         [] {
             BigSArray* array = new_big_sarray(480, 16, 16);
             realize_big_arrays(0, 0, 0);
             access_big_sarray(array, 470, false);
         }},
        {"Bogus access_big_sarray request",
         [] { access_big_sarray(new_big_sarray(480, 16, 16), 0, false); }}, // not realized
        {"Bogus access_big_sarray request",
         [] {
             BigSArray* array = new_big_sarray(480, 16, 16);
             realize_big_arrays(0, 0, 0);
             access_big_sarray(array, -1, false);
         }},
        {"Bogus free_small request",
         [] {
             static uint8_t notOurs[64];
             free_small(notOurs + 8);
         }},
        {"Bogus free_medium request",
         [] {
             void* object = new_medium(16);
             free_medium(object);
             free_medium(object);
         }},
        {"Bogus free_small_sarray request",
         [] {
             SampleArray rows = new_small_sarray(16, 4);
             free_small_sarray(rows);
             free_small_sarray(rows);
         }},
        {"Bogus free_big_sarray request",
         [] {
             BigSArray* array = new_big_sarray(16, 16, 16);
             free_big_sarray(array);
             free_big_sarray(array);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        initMemoryManager();
        expectFailure(c.body, c.message, 0, 0);
    }
}

TEST_F(MemoryManager, BlockTableHoldsFiveHundredBlocks) {
    for (int i = 0; i < 500; ++i)
        allocateDosBlock(16);
    EXPECT_EQ(dosBlockCount(), 500);
    expectFailure([] { allocateDosBlock(16); }, "Not enough memory block locations allowed for!", 2,
                  2);
}

TEST_F(MemoryManager, ArenaExhaustedIsInsufficientBaseMemory) {
    expectFailure(
        [] {
            for (int i = 0; i < 20; ++i)
                allocateDosBlock(65000);
        },
        "Insufficient base memory", 2, 2);
}

TEST_F(MemoryManager, FreeingABlockNotInTheTable) {
    uint16_t segment = 0, largest = 0;
    ASSERT_EQ(pc::dos::allocateMemory(4, segment, largest), 0);
    expectFailure([segment] { freeDosBlock(segment); }, "Invalid memory block address", 2, 2);
}

TEST_F(MemoryManager, ReleaseAllReturnsEveryBlockAndTheTemporaryFilesGo) {
    startWithoutXmsOrEms();
    initMemoryManager();
    const uint16_t before = largestFreeBlock();

    new_small(100);
    new_medium(3000);
    new_medium(5000);
    new_small_sarray(3000, 40);
    BigSArray* arrays[2] = {new_big_sarray(100, 48, 16), new_big_sarray(100, 48, 16)};
    realize_big_arrays(0, 0, 0);
    access_big_sarray(arrays[0], 0, true);
    access_big_sarray(arrays[0], 50, true); // rows 0 to 15 go to the file
    EXPECT_EQ(temporaryFileCount(), 2);
    EXPECT_TRUE(exists("JPG001.TMP"));
    EXPECT_TRUE(exists("JPG002.TMP"));
    EXPECT_LT(largestFreeBlock(), before);

    release_all();
    EXPECT_EQ(largestFreeBlock(), before);
    EXPECT_EQ(dosBlockCount(), 0);
    deleteTemporaryFiles();
    EXPECT_FALSE(exists("JPG001.TMP"));
    EXPECT_FALSE(exists("JPG002.TMP"));
}

TEST_F(MemoryManager, ErrorExitReleasesMemoryAndDeletesTemporaryFiles) {
    startWithoutXmsOrEms();
    initMemoryManager();
    const uint16_t before = largestFreeBlock();
    new_medium(2000);
    BigSArray* array = new_big_sarray(100, 48, 16);
    realize_big_arrays(0, 0, 0);
    EXPECT_TRUE(exists("JPG001.TMP"));
    expectFailure([array] { access_big_sarray(array, 90, false); },
                  "Bogus access_big_sarray request", 0, 0);
    EXPECT_EQ(largestFreeBlock(), before);
    EXPECT_FALSE(exists("JPG001.TMP"));
}

} // namespace
