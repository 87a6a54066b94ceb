/*
 * Each fixture test starts on a newly created machine with 256 KB behind the XMS driver and 16
 * pages of 16 KB behind the EMS driver; the last test creates one with neither. A typical test
 * fills conventional memory with a pattern, moves it into a block by handle, moves it back to
 * another segment and compares the two copies. Other tests use up the pool, lock blocks or pass
 * bad arguments. The drivers report in opposite ways: XMS calls such as move return 1 for success,
 * or 0 with a code in `error`, while EMS calls return the status itself, 0 for success.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pc/bios/ems.h"
#include "pc/bios/xms.h"
#include "pc/machine.h"

namespace {

// Linear 0x30000. The largest fill, five EMS pages or 0x14000 bytes, ends at 0x43FFF, clear of
// segments 0x6000 and 0x7000 where the copies go.
constexpr uint16_t kBuffer = 0x3000; // a conventional memory segment for the tests' data

class ExtendedMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 256;
        options.emsKb = 256; // 16 pages
        ASSERT_GE(pc::createMachine(options), 0);
    }
    static void fill(uint16_t segment, uint32_t count, uint8_t seed) {
        // Within a page, bytes 256 apart differ by 13. Bytes one 16 KB page apart differ by 64 *
        // 13 + 29 = 861, which is 93 modulo 256, so data taken from a wrong page does not compare
        // equal.
        for (uint32_t i = 0; i < count; ++i)
            pc::machine().memory[pc::linear(segment, 0) + i] =
                uint8_t(seed + i * 7 + (i >> 8) * 13 + (i >> 14) * 29); // no short period
    }
    // The comparison runs over flat host memory, so `count` may exceed the 64 KB of one segment;
    // the five-page test passes 81920.
    static bool same(uint16_t a, uint16_t b, uint32_t count) {
        return std::memcmp(pc::real(a, 0), pc::real(b, 0), count) == 0;
    }
};

// Segment in the high word, offset in the low one, not a linear address: 0x6000:0x0010 becomes
// 0x60000010. An XMS move reads an offset in this form when the handle beside it is 0.
uint32_t farPointer(uint16_t segment, uint16_t offset) {
    return uint32_t(segment) << 16 | offset;
}

TEST_F(ExtendedMemoryTest, XmsReportsVersionAndFreeMemory) {
    EXPECT_TRUE(pc::xms::installed());
    uint16_t version = 0, revision = 0;
    EXPECT_EQ(pc::xms::getVersion(version, revision), 0x0200);
    EXPECT_EQ(version, 0x0200);
    pc::xms::setReportedVersion(0x0100);
    pc::xms::getVersion(version, revision);
    EXPECT_EQ(version, 0x0100);
    uint16_t largest = 0, total = 0;
    // Starts nonzero so that the check for 0 below proves the call stored a result.
    uint8_t error = 0xFF;
    EXPECT_EQ(pc::xms::queryFree(largest, total, error), 256);
    EXPECT_EQ(total, 256);
    EXPECT_EQ(error, 0);
}

TEST_F(ExtendedMemoryTest, XmsMoveRoundTripsThroughExtendedMemory) {
    uint16_t handle = 0;
    uint8_t error = 0;
    ASSERT_EQ(pc::xms::allocate(10, handle, error), 1);
    fill(kBuffer, 4096, 3);
    // The fields are length, source handle and offset, destination handle and offset. Handle 0
    // means conventional memory; with a real handle the offset counts bytes from the start of the
    // block.
    pc::xms::Move out{4096, 0, farPointer(kBuffer, 0), handle, 1000};
    ASSERT_EQ(pc::xms::move(out, error), 1) << int(error);
    pc::xms::Move back{4096, handle, 1000, 0, farPointer(0x6000, 0x0010)};
    ASSERT_EQ(pc::xms::move(back, error), 1) << int(error);
    // 0x6000:0x0010 is linear 0x60010, the same byte as 0x6001:0, so this also shows that the
    // offset half of the far pointer was applied.
    EXPECT_EQ(std::memcmp(pc::real(kBuffer, 0), pc::real(0x6001, 0), 4096), 0);
    uint16_t largest = 0, total = 0;
    pc::xms::queryFree(largest, total, error);
    EXPECT_EQ(total, 246);
    EXPECT_EQ(pc::xms::release(handle, error), 1);
    pc::xms::queryFree(largest, total, error);
    EXPECT_EQ(largest, 256);
}

TEST_F(ExtendedMemoryTest, XmsErrorsAreTheDriversCodes) {
    uint16_t a = 0, b = 0;
    uint8_t error = 0;
    ASSERT_EQ(pc::xms::allocate(100, a, error), 1);
    ASSERT_EQ(pc::xms::allocate(100, b, error), 1);
    // The refused call must leave `b` alone: it still has to name the second block when that block
    // is released below.
    EXPECT_EQ(pc::xms::allocate(100, b, error), 0);
    EXPECT_EQ(error, 0xA0); // 56 KB left
    // The range cases overshoot narrowly: 2 bytes at 100 * 1024 - 1 end one byte past the block,
    // and 4 bytes at 100 * 1024 - 2 end two past it. 0xFFFF:0xFFF0 is linear 0x10FFE0, and 0x22
    // bytes from there reach 0x110002, beyond 0x10FFEF, the last address a segment and offset can
    // form.
    struct Case {
        pc::xms::Move move;
        uint8_t error;
    } cases[] = {
        {{3, 0, farPointer(kBuffer, 0), a, 0}, 0xA7},              // odd length
        {{2, 99, 0, a, 0}, 0xA3},                                  // bad source handle
        {{2, a, 100 * 1024 - 1, 0, farPointer(kBuffer, 0)}, 0xA4}, // beyond the source block
        {{2, 0, farPointer(kBuffer, 0), 99, 0}, 0xA5},             // bad destination handle
        {{4, 0, farPointer(kBuffer, 0), a, 100 * 1024 - 2}, 0xA6}, // beyond the destination
        {{0x22, 0, farPointer(0xFFFF, 0xFFF0), a, 0}, 0xA4},       // past the high memory area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "expected error " << int(c.error));
        // Cleared for each case, so a code left by the case before cannot pass for this one.
        error = 0;
        EXPECT_EQ(pc::xms::move(c.move, error), 0);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(pc::xms::release(99, error), 0);
    EXPECT_EQ(error, 0xA2);
    // Freeing the first block lets a 150 KB block fit only once both are gone.
    pc::xms::release(a, error);
    // 156 KB are free here, but as 100 KB before `b` and 56 KB after it, so no single gap holds
    // 150 KB.
    EXPECT_EQ(pc::xms::allocate(150, a, error), 0);
    pc::xms::release(b, error);
    EXPECT_EQ(pc::xms::allocate(150, a, error), 1);
}

TEST_F(ExtendedMemoryTest, XmsLockGivesTheBlocksAddressAndHoldsItAgainstRelease) {
    uint16_t first = 0, second = 0;
    uint8_t error = 0;
    ASSERT_EQ(pc::xms::allocate(10, first, error), 1);
    ASSERT_EQ(pc::xms::allocate(20, second, error), 1);
    fill(kBuffer, 2048, 5);
    // Offset 3000 in the second block is read back through the locked address below, which ties
    // the handle view and the address view to the same bytes.
    pc::xms::Move out{2048, 0, farPointer(kBuffer, 0), second, 3000};
    ASSERT_EQ(pc::xms::move(out, error), 1);

    uint32_t address = 0;
    ASSERT_EQ(pc::xms::lock(second, address, error), 1);
    EXPECT_EQ(address, 0x110000u + 10 * 1024); // above the high memory area, after `first`
    const uint8_t* bytes = pc::xms::lockedBytes(address, 20 * 1024);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes + 3000, pc::real(kBuffer, 0), 2048), 0); // what move wrote
    // The block starts 10 KB into the pool, so 256 KB from its address would end at 266 KB of 256.
    EXPECT_EQ(pc::xms::lockedBytes(address, 256 * 1024), nullptr);       // past the XMS memory
    EXPECT_EQ(pc::xms::lockedBytes(0xFFFF0, 16), nullptr);               // conventional memory

    // Locks count: the block is released only once every lock is undone.
    ASSERT_EQ(pc::xms::lock(second, address, error), 1);
    // The second block has been locked twice, so one lock remains after this call and the release
    // is refused with 0xAB. The next unlock brings the count to 0, a further one fails with 0xAA,
    // and only then does the release succeed.
    EXPECT_EQ(pc::xms::unlock(second, error), 1);
    EXPECT_EQ(pc::xms::release(second, error), 0);
    EXPECT_EQ(error, 0xAB);
    EXPECT_EQ(pc::xms::unlock(second, error), 1);
    EXPECT_EQ(pc::xms::unlock(second, error), 0);
    EXPECT_EQ(error, 0xAA);
    EXPECT_EQ(pc::xms::release(second, error), 1);
    EXPECT_EQ(pc::xms::lock(second, address, error), 0);
    EXPECT_EQ(error, 0xA2);

    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(pc::xms::lock(first, address, error), 1) << i;
    // The count stops at 255; the 256th lock is refused instead of wrapping to 0, which would make
    // a locked block releasable.
    EXPECT_EQ(pc::xms::lock(first, address, error), 0);
    EXPECT_EQ(error, 0xAC);
}

TEST_F(ExtendedMemoryTest, PreparedBytesKeepWhatTheyHold) {
    uint8_t* bytes = pc::xmsMemory();
    for (uint32_t i = 0; i < 3 * 4096; ++i)
        bytes[i + 100] = uint8_t(i * 13 + 1);
    // The written bytes lie at offsets 100 to 12387 and the prepared range is 50 to 20529, so it
    // starts before the data and ends in untouched memory. The last loop reads up to 24575, past
    // the end of the range, where zeros are expected too.
    pc::prepareMachineBytes(bytes + 50, 5 * 4096); // unaligned ends, written and fresh pages
    for (uint32_t i = 0; i < 3 * 4096; ++i)
        ASSERT_EQ(bytes[i + 100], uint8_t(i * 13 + 1)) << i;
    for (uint32_t i = 3 * 4096 + 100; i < 6 * 4096; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(ExtendedMemoryTest, EmsDeviceHeaderBehindVector67h) {
    EXPECT_TRUE(pc::ems::installed());
    // A vector is four bytes, offset then segment, so the segment of vector 67h is the word at
    // 0x67 * 4 + 2 = 0x19E. Programs detect the driver by the name at offset 0x0A of the device
    // header in that segment.
    uint16_t segment = pc::peek16(0, 0x67 * 4 + 2);
    EXPECT_EQ(std::memcmp(pc::real(segment, 0x0A), "EMMXXXX0", 8), 0);
    EXPECT_EQ(pc::ems::getStatus(), 0);
    uint8_t version = 0;
    EXPECT_EQ(pc::ems::getVersion(version), 0);
    // One hex digit per decimal digit: 0x40 is version 4.0 and 0x32 is 3.2.
    EXPECT_EQ(version, 0x40);
    pc::ems::setReportedVersion(0x32);
    pc::ems::getVersion(version);
    EXPECT_EQ(version, 0x32);
    uint16_t frame = 0;
    pc::ems::getPageFrame(frame);
    EXPECT_EQ(frame, 0xE000);
}

TEST_F(ExtendedMemoryTest, EmsMoveAcrossPagesRoundTrips) {
    uint16_t handle = 0, unallocated = 0, total = 0;
    ASSERT_EQ(pc::ems::allocate(3, handle), 0);
    pc::ems::getPageCounts(unallocated, total);
    EXPECT_EQ(total, 16);
    EXPECT_EQ(unallocated, 13);
    fill(kBuffer, 20000, 5);
    // 20000 bytes from page 0, offset 10000: they cross into page 1 and 2.
    pc::ems::Move out{20000, 0, 0, 0, kBuffer, 1, handle, 10000, 0};
    // 16384 - 10000 = 6384 bytes go to page 0 and the other 13616 to page 1, all in one call. In a
    // Move each side is type, handle, offset and then a segment for type 0 or a logical page for
    // type 1.
    ASSERT_EQ(pc::ems::move(out), 0);
    pc::ems::Move back{20000, 1, handle, 10000, 0, 0, 0, 0, 0x6000};
    ASSERT_EQ(pc::ems::move(back), 0);
    EXPECT_TRUE(same(kBuffer, 0x6000, 20000));
    // Page 1, offset 0 holds the buffer's byte 16384 - 10000 = 6384.
    pc::ems::Move part{100, 1, handle, 0, 1, 0, 0, 0, 0x7000};
    ASSERT_EQ(pc::ems::move(part), 0);
    EXPECT_EQ(std::memcmp(pc::real(0x7000, 0), pc::real(kBuffer, 6384), 100), 0);
    EXPECT_EQ(pc::ems::release(handle), 0);
    pc::ems::getPageCounts(unallocated, total);
    EXPECT_EQ(unallocated, 16);
}

TEST_F(ExtendedMemoryTest, EmsErrorsAreTheDriversCodes) {
    uint16_t handle = 0, other = 0;
    EXPECT_EQ(pc::ems::allocate(0, handle), 0x89);
    // 17 pages exceed the 16 the machine has, which is 0x87. The 7 asked for below would fit the
    // machine but not the 6 pages left after 10 are taken, which is 0x88.
    EXPECT_EQ(pc::ems::allocate(17, handle), 0x87);
    ASSERT_EQ(pc::ems::allocate(10, handle), 0);
    EXPECT_EQ(pc::ems::allocate(7, other), 0x88);
    // The handle owns pages 0 to 9, so page 10 and two pages from page 9 are each just out of
    // range. The move of 0x100001 bytes also overruns the handle's pages, yet 0x96 is expected, so
    // the length limit takes precedence over 0x93.
    struct Case {
        pc::ems::Move move;
        uint8_t status;
    } cases[] = {
        {{16, 0, 0, 0, kBuffer, 1, 77, 0, 0}, 0x83},            // bad handle
        {{16, 0, 0, 0, kBuffer, 1, handle, 0, 10}, 0x8A},       // no page 10
        {{16, 0, 0, 0, kBuffer, 1, handle, 16384, 0}, 0x95},    // offset beyond a page
        {{2 * 16384, 0, 0, 0, kBuffer, 1, handle, 0, 9}, 0x93}, // past the handle's pages
        {{0x100001, 0, 0, 0, kBuffer, 1, handle, 0, 0}, 0x96},  // more than 1 MiB
        {{16, 0, 0, 0, kBuffer, 2, handle, 0, 0}, 0x98},        // unknown type
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc::ems::move(c.move), c.status);
    EXPECT_EQ(pc::ems::release(77), 0x83);
}

TEST_F(ExtendedMemoryTest, EmsPageFrameShowsTheMappedPage) {
    uint16_t handle = 0;
    ASSERT_EQ(pc::ems::allocate(2, handle), 0);
    fill(kBuffer, 16384, 9);
    pc::ems::Move out{16384, 0, 0, 0, kBuffer, 1, handle, 0, 1};
    ASSERT_EQ(pc::ems::move(out), 0);
    // The arguments are frame slot, logical page and handle. A slot is 16 KB or 0x400 paragraphs,
    // so slot 2 of the frame at 0xE000 appears at 0xE800.
    ASSERT_EQ(pc::ems::mapPage(2, 1, handle), 0);
    EXPECT_EQ(std::memcmp(pc::real(0xE800, 0), pc::real(kBuffer, 0), 16384), 0);
    // A write through the frame reaches the page once it is mapped away.
    pc::poke8(0xE800, 5, 0xEE);
    // Mapping page 0 into the same slot displaces page 1, whose changed byte must then be found
    // through the handle. The pattern had 9 + 5 * 7 = 44 there, so 0xEE can only come from the
    // poke.
    ASSERT_EQ(pc::ems::mapPage(2, 0, handle), 0);
    pc::ems::Move back{1, 1, handle, 5, 1, 0, 0, 0, 0x7000};
    ASSERT_EQ(pc::ems::move(back), 0);
    EXPECT_EQ(pc::peek8(0x7000, 0), 0xEE);
    // The frame has slots 0 to 3 and the handle pages 0 and 1, so each of these is one too high.
    EXPECT_EQ(pc::ems::mapPage(4, 0, handle), 0x8B);
    EXPECT_EQ(pc::ems::mapPage(0, 2, handle), 0x8A);
}

TEST_F(ExtendedMemoryTest, EmsAllocationGathersScatteredFreePagesAndKeepsTheData) {
    uint16_t a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(pc::ems::allocate(5, a), 0);
    ASSERT_EQ(pc::ems::allocate(5, b), 0);
    ASSERT_EQ(pc::ems::allocate(5, c), 0);
    fill(kBuffer, 5 * 16384, 11);
    pc::ems::Move out{5 * 16384, 0, 0, 0, kBuffer, 1, c, 0, 0};
    ASSERT_EQ(pc::ems::move(out), 0);
    ASSERT_EQ(pc::ems::mapPage(0, 4, c), 0); // the frame shows c's last page
    ASSERT_EQ(pc::ems::release(b), 0);
    // 6 pages are free, 5 between a and c and 1 at the end.
    ASSERT_EQ(pc::ems::allocate(6, d), 0);
    pc::ems::Move back{5 * 16384, 1, c, 0, 0, 0, 0, 0, 0x6000};
    ASSERT_EQ(pc::ems::move(back), 0);
    EXPECT_TRUE(same(kBuffer, 0x6000, 5 * 16384));
    // c's page 4 starts 4 * 0x400 = 0x1000 paragraphs into the buffer. The slot was not mapped
    // again after the allocation, so it must still show that page.
    EXPECT_EQ(std::memcmp(pc::real(0xE000, 0), pc::real(kBuffer + 0x1000, 0), 16384), 0);
}

// A plain TEST, because the fixture's SetUp would create a machine with both drivers.
TEST(NoExtendedMemory, DriversAreAbsent) {
    pc::MachineOptions options;
    options.xmsKb = 0;
    options.emsKb = 0;
    ASSERT_GE(pc::createMachine(options), 0);
    EXPECT_FALSE(pc::xms::installed());
    EXPECT_FALSE(pc::ems::installed());
}

} // namespace
