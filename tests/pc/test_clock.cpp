#include <gtest/gtest.h>

#include "pc/bios/bios.h"
#include "pc/dos/dos.h"
#include "pc/dos/interrupts.h"
#include "pc/hardware/clock.h"
#include "pc/hardware/crtc.h"
#include "pc/hardware/ports.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace {

int tickCalls = 0;
void countTick(pc::Regs&) {
    ++tickCalls;
}
void pollingTick(pc::Regs&) {
    ++tickCalls;
    pc::poll(); // a nested poll must neither recurse nor move time
}

class ClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
        tickCalls = 0;
    }
    // Stops at the first poll that reaches the end time. With steps of 100 µs, two seconds take
    // 20000 polls.
    static void pollFor(uint64_t micros) {
        uint64_t end = pc::clock::nowMicros() + micros;
        while (pc::clock::nowMicros() < end)
            pc::poll();
    }
};

TEST_F(ClockTest, VirtualTimeMovesOnlyAtPolls) {
    uint64_t start = pc::clock::nowMicros();
    pc::clock::idle();
    EXPECT_EQ(pc::clock::nowMicros(), start);
    pc::poll();
    EXPECT_EQ(pc::clock::nowMicros(), start + 100);
}

TEST_F(ClockTest, TicksAt18Point2PerSecondCallTheTickHandlerOncePerTick) {
    pc::setVector(0x1C, countTick);
    uint32_t before = pc::peek32(pc::map::kBiosData, pc::map::kTickCount);
    pollFor(2000000); // 2 s = 36.4 ticks
    // A tick lasts 65536 / 1193182 s, about 54.9 ms; the part of a tick left over after 2 s must
    // not be counted.
    EXPECT_EQ(tickCalls, 36);
    EXPECT_EQ(pc::peek32(pc::map::kBiosData, pc::map::kTickCount) - before, 36u);
}

TEST_F(ClockTest, NestedPollInsideAHandlerDoesNothing) {
    pc::setVector(0x1C, pollingTick);
    pollFor(1000000);
    EXPECT_EQ(tickCalls, 18);
    // 10000 polls of 100 µs make exactly one second. Had the polls inside the handler moved time
    // as well, the clock would have gone past it.
    EXPECT_EQ(pc::clock::nowMicros(), 1000000u);
}

TEST_F(ClockTest, TickCountWrapsAtMidnightAndSetsTheFlag) {
    // 0x1800AF is the last count of a day of 0x1800B0 ticks, so the next tick has to wrap it to 0.
    pc::poke32(pc::map::kBiosData, pc::map::kTickCount, 0x1800AF);
    pollFor(60000); // a little more than one tick
    EXPECT_EQ(pc::peek32(pc::map::kBiosData, pc::map::kTickCount), 0u);
    EXPECT_EQ(pc::peek8(pc::map::kBiosData, pc::map::kMidnightFlag), 1);
    // Reading the count through the BIOS also clears the midnight flag, so a caller sees each
    // midnight once.
    pc::bios::ticksSinceMidnight();
    EXPECT_EQ(pc::peek8(pc::map::kBiosData, pc::map::kMidnightFlag), 0);
}

TEST_F(ClockTest, BiosTickCountChangesAsPollsPass) {
    uint32_t first = pc::bios::ticksSinceMidnight();
    int changes = 0;
    uint32_t last = first;
    // Nothing in this loop polls, so it ends only because asking the BIOS for the count moves time
    // by itself.
    while (changes < 3) {
        uint32_t now = pc::bios::ticksSinceMidnight();
        if (now != last)
            ++changes;
        last = now;
    }
    EXPECT_EQ(last, (first + 3) % 0x1800B0);
    // The third tick falls at 3 x 65536 / 1193182 s; it is seen at the first 100 µs poll
    // step after that.
    uint64_t thirdTick = (3ull * 65536 * 1000000 + 1193181) / 1193182;
    EXPECT_EQ(pc::clock::nowMicros(), (thirdTick + 99) / 100 * 100);
}

TEST_F(ClockTest, DosTimeAdvancesWithMachineTimeInHundredths) {
    auto hundredthsOfDay = [] {
        uint8_t hour, minute, second, hundredths;
        pc::dos::getTime(hour, minute, second, hundredths);
        return ((hour * 60 + minute) * 60 + second) * 100 + hundredths;
    };
    int before = hundredthsOfDay();
    pollFor(1500000);
    int after = hundredthsOfDay();
    // Adding a day of 8640000 hundredths before the remainder keeps the difference right when
    // midnight falls between the two readings.
    int difference = (after - before + 8640000) % 8640000;
    EXPECT_GE(difference, 150);
    // 1.5 s is 150 hundredths; one more can show, depending on where in a hundredth the first
    // reading fell.
    EXPECT_LE(difference, 151);
}

TEST(RealClock, FollowsHostTimeAndIdleSleeps) {
    pc::MachineOptions options;
    options.xmsKb = 0;
    options.emsKb = 0;
    options.virtualTime = false;
    ASSERT_GE(pc::createMachine(options), 0);
    pc::poll();
    uint64_t start = pc::clock::nowMicros();
    for (int i = 0; i < 5; ++i)
        pc::clock::idle();
    // Five idle calls must take at least 5 ms together, an average of 1 ms each.
    pc::poll();
    EXPECT_GE(pc::clock::nowMicros() - start, 5000u);
    // A program that polls for a key and finds none sleeps as well.
    start = pc::clock::nowMicros();
    uint16_t key = 0;
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(pc::bios::peekKey(key));
    pc::poll();
    EXPECT_GE(pc::clock::nowMicros() - start, 5000u);
}

// An idle program sleeps until the first moment something can have changed for it: the
// next BIOS tick or the next start of a vertical retrace (an input event ends it sooner).
TEST(RealClock, IdleSleepsUntilTheNextTickOrRetraceStart) {
    pc::MachineOptions options;
    options.xmsKb = 0;
    options.emsKb = 0;
    options.virtualTime = false;
    ASSERT_GE(pc::createMachine(options), 0);
    auto tickAt = [](uint64_t micros) {
        return micros * pc::port::kTimerHertz / (65536ull * 1000000);
    };
    for (uint8_t mode : {0x03, 0x12, 0x13}) {
        pc::bios::setVideoMode(mode);
        const pc::crtc::Timing t = pc::crtc::timing(pc::machine().vga);
        ASSERT_GT(t.frame, 0u);
        // Nanoseconds since the last retrace start, at a moment in microseconds.
        auto sinceRetrace = [&](uint64_t micros) {
            return (micros * 1000 % t.frame + t.frame - t.retraceStart) % t.frame;
        };
        int tickWakes = 0, retraceWakes = 0;
        for (uint64_t now = 1000000; now < 1300000; now += 137) {
            const uint64_t wait = pc::clock::idleMicros(now);
            ASSERT_GE(wait, 1u);
            ASSERT_LE(wait, 55000u) << now; // never past the next tick
            const uint64_t wake = now + wait;
            const bool tick = tickAt(wake) > tickAt(now) && tickAt(wake - 1) == tickAt(now);
            // The first microsecond at or after a retrace start.
            const bool retrace =
                sinceRetrace(wake) < 1000 && sinceRetrace(wake) < sinceRetrace(wake - 1);
            ASSERT_TRUE(tick || retrace) << "mode " << int(mode) << " at " << now;
            tickWakes += tick;
            retraceWakes += retrace;
        }
        EXPECT_GT(tickWakes, 0);
        EXPECT_GT(retraceWakes, tickWakes); // retraces come about four times a tick
    }
}

} // namespace
