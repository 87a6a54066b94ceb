// The backing store: the choice of XMS, EMS or a temporary file, transfers through each,
// temporary names and their deletion.
#include <cstring>
#include <numeric>

#include "pc/bios/ems.h"
#include "pc/bios/xms.h"
#include "tests/viewer/viewer_machine.h"
#include "viewer/backing_store.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_input.h"

namespace {

using namespace viewer;

pc::MachineOptions withMemory(uint32_t xmsKb, uint32_t emsKb) {
    pc::MachineOptions options;
    options.xmsKb = xmsKb;
    options.emsKb = emsKb;
    return options;
}

class BackingStoreTest : public viewer_test::ViewerMachine {
  protected:
    // The machine has to exist before the viewer core starts on it. Tests that lower a driver's
    // version do so after this call and before openBackingStore, which must therefore see the
    // version reported at that moment.
    void use(const pc::MachineOptions& options) {
        startMachine(options);
        startViewerCore();
    }
    uint16_t xmsFreeKb() {
        uint16_t largest = 0, total = 0;
        uint8_t error = 0;
        pc::xms::queryFree(largest, total, error);
        return total;
    }
    uint16_t emsFreePages() {
        uint16_t unallocated = 0, total = 0;
        pc::ems::getPageCounts(unallocated, total);
        return unallocated;
    }
    // Writes a pattern through the store and reads it back into another DOS block.
    void roundTrip(BackingStore& store) {
        const uint16_t size = 4000;
        uint8_t* out = pc::real(allocateDosBlock(size), 0);
        uint8_t* in = pc::real(allocateDosBlock(size), 0);
        for (int i = 0; i < size; ++i)
            out[i] = uint8_t(i * 7 + 3);
        store.write(store, out, 20000, size);
        // A short write at the start, between the long write and its read. The read must go by its
        // own offset, not by where the last transfer ended, and the earlier bytes must be
        // undisturbed.
        store.write(store, out, 0, 16);
        std::memset(in, 0, size);
        store.read(store, in, 20000, size);
        EXPECT_EQ(std::memcmp(in, out, size), 0);
    }
};

TEST_F(BackingStoreTest, ExtendedMemoryFirst) {
    use(withMemory(4096, 4096));
    const uint16_t xmsBefore = xmsFreeKb();
    const uint16_t emsBefore = emsFreePages();
    BackingStore store;
    openBackingStore(store, 100000);
    // 97 KB would be 99328 bytes, too few for 100000; 98 KB are 100352. The unchanged EMS count
    // below shows that nothing was taken there as well.
    EXPECT_EQ(xmsFreeKb(), xmsBefore - 98); // ceil(100000 / 1024)
    EXPECT_EQ(emsFreePages(), emsBefore);
    EXPECT_EQ(temporaryFileCount(), 0);
    roundTrip(store);
    store.close(store);
    EXPECT_EQ(xmsFreeKb(), xmsBefore);
}

TEST_F(BackingStoreTest, ExpandedMemoryWithoutExtended) {
    use(withMemory(0, 4096));
    const uint16_t emsBefore = emsFreePages();
    BackingStore store;
    openBackingStore(store, 100000);
    // Six pages hold 98304 bytes, so a seventh is needed although it is mostly empty.
    EXPECT_EQ(emsFreePages(), emsBefore - 7); // ceil(100000 / 16384)
    EXPECT_EQ(temporaryFileCount(), 0);
    roundTrip(store);
    store.close(store);
    EXPECT_EQ(emsFreePages(), emsBefore);
}

TEST_F(BackingStoreTest, TemporaryFileWithoutEither) {
    use(withMemory(0, 0));
    BackingStore store;
    openBackingStore(store, 100000);
    ASSERT_EQ(temporaryFileCount(), 1);
    EXPECT_STREQ(temporaryFileName(0), "JPG001.TMP");
    EXPECT_TRUE(exists("JPG001.TMP"));
    roundTrip(store);
    // Close ends the use of the store; the file's removal is requested separately by
    // deleteTemporaryFiles, which also empties the list of names.
    store.close(store);
    deleteTemporaryFiles();
    EXPECT_FALSE(exists("JPG001.TMP"));
    EXPECT_EQ(temporaryFileCount(), 0);
}

TEST_F(BackingStoreTest, ExtendedMemoryOneIsPassedOverForExpanded) {
    use(withMemory(4096, 4096));
    // Just under 2.00, so XMS is passed over for its version while 4 MB of it are free. The
    // free-memory query still answers, which lets the test see that nothing was taken.
    pc::xms::setReportedVersion(0x0199);
    const uint16_t xmsBefore = xmsFreeKb();
    const uint16_t emsBefore = emsFreePages();
    BackingStore store;
    openBackingStore(store, 50000);
    EXPECT_EQ(xmsFreeKb(), xmsBefore);
    // Three pages hold 49152 bytes, short of 50000, so four are taken.
    EXPECT_EQ(emsFreePages(), emsBefore - 4);
    EXPECT_EQ(temporaryFileCount(), 0);
    roundTrip(store);
}

TEST_F(BackingStoreTest, OldDriversBothPassedOverForAFile) {
    use(withMemory(4096, 4096));
    pc::xms::setReportedVersion(0x0100);
    // 3.2 is below the 4.0 that the next test shows to be accepted, so with both drivers too old
    // the file is the only choice left.
    pc::ems::setReportedVersion(0x32);
    const uint16_t xmsBefore = xmsFreeKb();
    const uint16_t emsBefore = emsFreePages();
    BackingStore store;
    openBackingStore(store, 50000);
    EXPECT_EQ(xmsFreeKb(), xmsBefore);
    EXPECT_EQ(emsFreePages(), emsBefore);
    ASSERT_EQ(temporaryFileCount(), 1);
    EXPECT_TRUE(exists("JPG001.TMP"));
    roundTrip(store);
}

TEST_F(BackingStoreTest, ExpandedMemoryFourIsTheOldestTaken) {
    use(withMemory(0, 4096));
    pc::ems::setReportedVersion(0x40);
    BackingStore store;
    openBackingStore(store, 50000);
    // The machine has no XMS, so the absence of a temporary file means that the store went to EMS.
    EXPECT_EQ(temporaryFileCount(), 0);
}

TEST_F(BackingStoreTest, NamesCountUpWithCarry) {
    struct Case {
        int present; // JPG001 .. JPGnnn exist
        const char* next;
    };
    // 9 to 10 carries into the tens and 99 to 100 into the hundreds. The cases rise, so any files
    // left by one are among those the next writes anyway.
    for (Case c : {Case{2, "JPG003.TMP"}, Case{9, "JPG010.TMP"}, Case{99, "JPG100.TMP"}}) {
        SCOPED_TRACE(c.next);
        use(withMemory(0, 0));
        for (int n = 1; n <= c.present; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "JPG%03d.TMP", n);
            writeHostFile(name, {1, 2, 3});
        }
        BackingStore store;
        openBackingStore(store, 1000);
        EXPECT_STREQ(temporaryFileName(0), c.next);
        store.close(store);
        deleteTemporaryFiles();
        // Only the name that openBackingStore took may be deleted; files that were there before
        // must be left.
        EXPECT_TRUE(exists("JPG001.TMP")); // files that are not ours stay
        EXPECT_FALSE(exists(c.next));
    }
}

TEST_F(BackingStoreTest, EveryNameTakenIsAnErrorNotAnOverwrite) {
    use(withMemory(0, 0));
    // Takes all the numbers three digits allow after 000, each with a one-byte file, so the size
    // check at the end would reveal an overwrite of the last name.
    for (int n = 1; n <= 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "JPG%03d.TMP", n);
        writeHostFile(name, {uint8_t(n)});
    }
    BackingStore store;
    queueKey();
    // An error ends the viewer's run instead of returning to the caller; runToEnd catches that end
    // and gives its exit code, 10 here.
    EXPECT_EQ(runToEnd([&] { openBackingStore(store, 1000); }), 10);
    EXPECT_EQ(screenRow(0), "No free temporary file name, JPG001.TMP to JPG999.TMP all exist");
    EXPECT_EQ(std::filesystem::file_size(folder / "JPG999.TMP"), 1u);
}

TEST_F(BackingStoreTest, FullDriveEndsTheRunAndLeavesNoTemporaryFile) {
    use(withMemory(0, 0));
    // The array is 480 * 640 = 307200 bytes, far over the quota of 40000. Opening the file still
    // succeeds, and the failure comes later, when the loop forces strips out to disk.
    pc::dos::setQuota(2, 40000);
    BigSArray* array = new_big_sarray(480, 640, 16);
    realize_big_arrays(0, 0, 0);
    ASSERT_TRUE(exists("JPG001.TMP"));
    queueKey();
    const int code = runToEnd([array] {
        // Steps by the 16 rows of one access and asks for each strip as writable, so earlier
        // strips have to be written out to make room. Filling one row of each is enough.
        for (int row = 0; row < 480; row += 16)
            std::memset(access_big_sarray(array, row, true)[0], row, 640);
    });
    EXPECT_EQ(code, 10);
    EXPECT_EQ(screenRow(0), "write failed on temporary file --- out of disk space?");
    // The run ended inside the write, without a close by the test, so the error exit itself must
    // have removed the file.
    EXPECT_FALSE(exists("JPG001.TMP"));
}

// DOS reads and writes a file at most 65,535 bytes at a time: a transfer of up to twice
// that (a row of 65,536 samples) goes in two, a larger one is refused.
TEST_F(BackingStoreTest, TransfersOverSixtyFourKilobytesGoInTwoOrAreRefused) {
    use(withMemory(0, 0));
    BackingStore store;
    openBackingStore(store, 400000);
    uint8_t* buffer = pc::real(0x2000, 0);
    for (uint32_t i = 0; i < 65536; ++i)
        buffer[i] = uint8_t(i * 13 + i / 256);
    // 65536 bytes are one more than a single DOS transfer can carry, so both the write and the
    // read need a second part. The i / 256 term changes the pattern every 256 bytes, which exposes
    // a part put at a wrong place.
    store.write(store, buffer, 100, 65536);
    std::memset(buffer, 0, 65536);
    store.read(store, buffer, 100, 65536);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < 65536; ++i)
        wrong += buffer[i] != uint8_t(i * 13 + i / 256);
    EXPECT_EQ(wrong, 0u);

    queueKey();
    // 131071 bytes would need a third part. The call ends the run with an error, and the temporary
    // file goes with it.
    EXPECT_EQ(runToEnd([&] { store.write(store, buffer, 0, 2 * 65535 + 1); }), 10);
    EXPECT_EQ(screenRow(0), "MAX_ALLOC_CHUNK should be less than 64K");
    EXPECT_FALSE(exists("JPG001.TMP"));
}

} // namespace
