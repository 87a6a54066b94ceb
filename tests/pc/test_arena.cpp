/*
 * Checks the DOS memory allocator by calling it and then reading the control blocks it leaves in
 * the machine's memory. The fixtures build a fresh machine, so a test knows the whole chain from
 * its own calls. Results are compared with the paragraph just below a block, which holds the
 * signature at 0, the owner at 1 and the size at 3. A derived fixture cuts holes of known sizes to
 * tell the strategies apart, and two tests damage a control block to see the walk end in an error.
 */
#include <gtest/gtest.h>

#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace {

// In paragraphs. The single free block's own control block takes one, hence the last - 1.
constexpr uint16_t kWholeArena = pc::map::kArenaEnd - pc::map::kFirstMcb - 1;

class ArenaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
        // A value easy to recognise: allocations copy it into the owner word, where 0 would mean a
        // free block.
        pc::machine().dos.currentPsp = 0x1234;
    }
    uint16_t allocate(uint16_t paragraphs) {
        uint16_t segment = 0, largest = 0;
        EXPECT_EQ(pc::dos::allocateMemory(paragraphs, segment, largest), 0);
        return segment;
    }
    // Asks for more than the arena can hold, so the call has to fail and hand back the size of the
    // largest free block.
    static uint16_t largestFree() {
        uint16_t segment = 0, largest = 0;
        EXPECT_EQ(pc::dos::allocateMemory(0xFFFF, segment, largest), pc::dos::NotEnoughMemory);
        return largest;
    }
    // The control block lies in the paragraph before the block. 'M' says that another block
    // follows, 'Z' marks the last one.
    static char signature(uint16_t segment) { return char(pc::peek8(uint16_t(segment - 1), 0)); }
    static uint16_t owner(uint16_t segment) { return pc::peek16(uint16_t(segment - 1), 1); }
    static uint16_t size(uint16_t segment) { return pc::peek16(uint16_t(segment - 1), 3); }
};

TEST_F(ArenaTest, PowerOnLeavesOneFreeBlockUpTo640K) {
    EXPECT_EQ(pc::peek8(pc::map::kFirstMcb, 0), 'Z');
    EXPECT_EQ(pc::peek16(pc::map::kFirstMcb, 1), 0);
    EXPECT_EQ(pc::peek16(pc::map::kFirstMcb, 3), kWholeArena);
    EXPECT_EQ(largestFree(), kWholeArena);
}

TEST_F(ArenaTest, AllocationSplitsTheBlockAndBelongsToTheCurrentPsp) {
    uint16_t segment = allocate(0x100);
    EXPECT_EQ(segment, pc::map::kFirstMcb + 1);
    EXPECT_EQ(signature(segment), 'M');
    EXPECT_EQ(owner(segment), 0x1234);
    EXPECT_EQ(size(segment), 0x100);
    uint16_t rest = segment + 0x100; // the free block's control block
    EXPECT_EQ(pc::peek8(rest, 0), 'Z');
    EXPECT_EQ(pc::peek16(rest, 1), 0);
    // 100h paragraphs went to the caller and one to the new control block, 101h in all.
    EXPECT_EQ(pc::peek16(rest, 3), kWholeArena - 0x101);
}

// Holes of 100h, 20h and 40h paragraphs between small used blocks, then the big rest.
class StrategyTest : public ArenaTest {
  protected:
    void SetUp() override {
        ArenaTest::SetUp();
        // The 10h blocks stay allocated. Without them the freed holes would be joined with each
        // other or with the big rest, and the sizes the cases rely on would be gone.
        hole1 = allocate(0x100);
        allocate(0x10);
        hole2 = allocate(0x20);
        allocate(0x10);
        hole3 = allocate(0x40);
        allocate(0x10);
        for (uint16_t hole : {hole1, hole2, hole3})
            ASSERT_EQ(pc::dos::freeMemory(hole), 0);
    }
    uint16_t hole1 = 0, hole2 = 0, hole3 = 0;
};

TEST_F(StrategyTest, FirstBestAndLastFitChooseTheirBlocks) {
    // Strategy 0 is first fit, 1 best fit, 2 last fit. Best fit for 30h passes over the 20h hole
    // and takes the 40h one; 41h is one paragraph too many for that, so it goes to the 100h hole.
    // 101h fits no hole, which the table marks with -1.
    struct Case {
        uint16_t strategy, paragraphs;
        int expectedHole; // 1-3: that hole's segment; 0: the top of the arena
    } cases[] = {
        {0, 0x20, 1}, {1, 0x20, 2}, {2, 0x20, 0}, {1, 0x30, 3}, {1, 0x41, 1}, {0, 0x101, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "strategy " << c.strategy << " size " << c.paragraphs);
        SetUp(); // a fresh machine with the same holes for every case
        ASSERT_EQ(pc::dos::setAllocationStrategy(c.strategy), 0);
        EXPECT_EQ(pc::dos::getAllocationStrategy(), c.strategy);
        uint16_t segment = allocate(c.paragraphs);
        uint16_t holes[] = {0, hole1, hole2, hole3};
        if (c.expectedHole > 0)
            EXPECT_EQ(segment, holes[c.expectedHole]);
        else if (c.expectedHole == 0)
            EXPECT_EQ(segment, pc::map::kArenaEnd - c.paragraphs); // top of the last block
        else
            EXPECT_GT(segment, hole3); // only the big rest is large enough
        EXPECT_EQ(size(segment), c.paragraphs);
        EXPECT_EQ(owner(segment), 0x1234);
    }
}

TEST_F(StrategyTest, BestFitSplitLeavesTheRestFree) {
    ASSERT_EQ(pc::dos::setAllocationStrategy(1), 0);
    uint16_t segment = allocate(0x30);
    ASSERT_EQ(segment, hole3);
    uint16_t rest = segment + 0x30;
    // Of the 40h paragraphs 30h are used and one becomes the new control block, so 0Fh stay free.
    // The signature is 'M' because the small used block and the big rest still follow.
    EXPECT_EQ(pc::peek8(rest, 0), 'M');
    EXPECT_EQ(pc::peek16(rest, 1), 0);
    EXPECT_EQ(pc::peek16(rest, 3), 0x0F);
}

TEST_F(ArenaTest, InvalidStrategyIsInvalidFunction) {
    EXPECT_EQ(pc::dos::setAllocationStrategy(3), pc::dos::InvalidFunction);
    // The low byte of 100h alone would be the valid strategy 0, so this shows that the whole word
    // is checked.
    EXPECT_EQ(pc::dos::setAllocationStrategy(0x100), pc::dos::InvalidFunction);
    EXPECT_EQ(pc::dos::getAllocationStrategy(), 0);
    EXPECT_EQ(pc::dos::getExtendedError().code, pc::dos::InvalidFunction);
}

TEST_F(ArenaTest, NotEnoughMemoryGivesTheLargestFreeBlock) {
    uint16_t first = allocate(0x1000);
    // Keeps the freed block apart from the big rest; otherwise the two would join and the whole
    // arena would be free again.
    allocate(0x10);
    ASSERT_EQ(pc::dos::freeMemory(first), 0);
    uint16_t segment = 0, largest = 0;
    EXPECT_EQ(pc::dos::allocateMemory(kWholeArena, segment, largest), pc::dos::NotEnoughMemory);
    EXPECT_EQ(largest, kWholeArena - 0x1000 - 1 - 0x10 - 1);
    EXPECT_EQ(pc::dos::getExtendedError().code, pc::dos::NotEnoughMemory);
}

TEST_F(ArenaTest, AdjacentFreeBlocksAreJoinedWhenAllocating) {
    uint16_t a = allocate(0x10);
    uint16_t b = allocate(0x10);
    // Ends the joined hole at exactly 21h paragraphs; without it b would border on the big rest.
    allocate(0x10);
    ASSERT_EQ(pc::dos::freeMemory(a), 0);
    ASSERT_EQ(pc::dos::freeMemory(b), 0);
    // 10h + 1 + 10h paragraphs are free together at a's place.
    EXPECT_EQ(allocate(0x21), a);
}

TEST_F(ArenaTest, ABrokenChainIsArenaTrashed) {
    uint16_t a = allocate(0x10);
    allocate(0x10);
    // Neither 'M' nor 'Z', so the walk cannot trust the size stored here. Allocating and growing a
    // both have to look at this block.
    pc::poke8(uint16_t(a + 0x10), 0, 'X'); // the second block's control block
    uint16_t segment = 0, largest = 0;
    EXPECT_EQ(pc::dos::allocateMemory(0x100, segment, largest), pc::dos::ArenaTrashed);
    EXPECT_EQ(pc::dos::resizeMemory(a, 0x20, largest), pc::dos::ArenaTrashed);
    EXPECT_EQ(pc::dos::getExtendedError().code, pc::dos::ArenaTrashed);
}

TEST_F(ArenaTest, ASizeRunningPastTheArenaIsArenaTrashedNotAnEndlessWalk) {
    uint16_t a = allocate(0x10);
    allocate(0x10);
    // The next control block is sought at segment + size + 1: (a - 1) + FFFFh + 1 wraps in 16 bits
    // to a - 1 again.
    pc::poke16(uint16_t(a - 1), 3, 0xFFFF); // a's next block would be a itself
    uint16_t segment = 0, largest = 0;
    EXPECT_EQ(pc::dos::allocateMemory(0x100, segment, largest), pc::dos::ArenaTrashed);
}

TEST_F(ArenaTest, ASegmentThatIsNoBlockIsInvalidBlock) {
    uint16_t a = allocate(0x10);
    uint16_t largest = 0;
    // The paragraph before a + 1 is a's own data and not a control block.
    EXPECT_EQ(pc::dos::freeMemory(a + 1), pc::dos::InvalidBlock);
    EXPECT_EQ(pc::dos::resizeMemory(a + 1, 4, largest), pc::dos::InvalidBlock);
    EXPECT_EQ(pc::dos::getExtendedError().code, pc::dos::InvalidBlock);
    EXPECT_EQ(owner(a), 0x1234); // untouched
}

TEST_F(ArenaTest, ResizeGrowsIntoFreeSpaceShrinksAndReportsTheMost) {
    uint16_t a = allocate(0x10);
    uint16_t b = allocate(0x20);
    allocate(0x10);
    ASSERT_EQ(pc::dos::freeMemory(b), 0);
    uint16_t largest = 0;
    // a can grow over b's 20h paragraphs and b's control block: 31h at most.
    EXPECT_EQ(pc::dos::resizeMemory(a, 0x32, largest), pc::dos::NotEnoughMemory);
    EXPECT_EQ(largest, 0x31);
    // A refused resize must not grow the block part of the way.
    EXPECT_EQ(size(a), 0x10);
    EXPECT_EQ(pc::dos::resizeMemory(a, 0x31, largest), 0);
    EXPECT_EQ(size(a), 0x31);
    EXPECT_EQ(pc::peek16(uint16_t(a + 0x31), 1), 0x1234); // the next used block follows
    // Shrinking leaves a free block behind.
    EXPECT_EQ(pc::dos::resizeMemory(a, 0x08, largest), 0);
    EXPECT_EQ(size(a), 0x08);
    EXPECT_EQ(pc::peek16(uint16_t(a + 0x08), 1), 0);
    // Shrinking from 31h to 8 releases 29h paragraphs, one of which holds the new control block,
    // so 28h are free.
    EXPECT_EQ(pc::peek16(uint16_t(a + 0x08), 3), 0x31 - 0x08 - 1);
}

TEST_F(ArenaTest, BlocksBeforeAnyProgramBelongToDos) {
    // With no current program the owner would be 0, which marks a free block; the allocator has to
    // write 8 instead.
    pc::machine().dos.currentPsp = 0;
    EXPECT_EQ(owner(allocate(0x10)), 0x0008);
}

} // namespace
