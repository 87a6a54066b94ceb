// Helper threads of the quantizers: every share of every round runs once, a helper's
// shares in the order handed on, the closing step after all shares of its round, and what
// a round wrote is seen once it is awaited, also when the number of shares changes.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "viewer/quantize_helpers.h"

namespace {

using namespace viewer;

constexpr uint32_t kRounds = 200;

// [round][share]: what the share wrote; the shares the closing step found done.
uint32_t written[kRounds + 1][maximumHelperShares];
int closedAfter[kRounds + 1];
// The round each share did last, to see that a helper keeps the order.
uint32_t lastRoundOf[maximumHelperShares];
std::atomic<int> outOfOrder{0};
uint16_t sharesOf[kRounds + 1];
uint32_t firstRound = 0;

void work(uint16_t share, uint32_t round) {
    const uint32_t r = round - firstRound;
    if (lastRoundOf[share] >= round)
        ++outOfOrder;
    lastRoundOf[share] = round;
    written[r][share] = round * 10 + share;
}

void closing(uint32_t round) {
    const uint32_t r = round - firstRound;
    int done = 0;
    for (uint16_t share = 0; share < sharesOf[r]; ++share)
        done += written[r][share] == round * 10 + share;
    closedAfter[r] = done;
}

TEST(QuantizeHelpers, RoundsRunWholeAndInOrder) {
    firstRound = nextHelperRound();
    for (uint32_t r = 0; r < kRounds; ++r) {
        // Three shares, then one, then two, and so on.
        const auto shares = uint16_t(r % 3 == 0 ? 3 : r % 3);
        sharesOf[r] = shares;
        const uint32_t round = handToHelpers(shares, work, closing);
        ASSERT_EQ(round, firstRound + r);
        if (r % 7 == 0) {
            awaitRound(round);
            for (uint16_t share = 0; share < shares; ++share)
                ASSERT_EQ(written[r][share], round * 10 + share);
        }
    }
    awaitHelpers();
    EXPECT_EQ(outOfOrder.load(), 0);
    for (uint32_t r = 0; r < kRounds; ++r) {
        SCOPED_TRACE(testing::Message() << "round " << r);
        for (uint16_t share = 0; share < sharesOf[r]; ++share)
            ASSERT_EQ(written[r][share], (firstRound + r) * 10 + share);
        ASSERT_EQ(closedAfter[r], sharesOf[r]);
    }
}

} // namespace
