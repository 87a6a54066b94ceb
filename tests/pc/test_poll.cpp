/*
 * Posts window events to the machine's queue and checks that they take effect at the next
 * pc::poll(), not before. The poll passes keys to the keyboard buffer, moves and buttons to the
 * mouse and its handler, and turns a quit event into a Terminated exception. SetUp marks the
 * machine as in-process so that the test can catch that exception.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/bios/bios.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/mouse.h"
#include "pc/dos/process.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace {

std::vector<uint16_t> conditions;
void recordConditions(pc::Regs& regs) {
    conditions.push_back(regs.ax);
}

class HostEventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
        pc::setInProcess(true);
        conditions.clear();
    }
};

TEST_F(HostEventTest, WindowEventsReachTheProgramAtItsPoll) {
    pc::poke8(pc::map::kBiosData, pc::map::kVideoMode, 0x12);
    uint16_t count = 0;
    pc::mouse::reset(count);
    pc::mouse::setEventHandler(0x7F, recordConditions);
    // 0x1C0D is the Enter key: scan code 1Ch in the high byte, character 0Dh in the low byte.
    ASSERT_TRUE(pc::postHostEvent({pc::HostKey, 0x1C0D, 0, 0}));
    ASSERT_TRUE(pc::postHostEvent({pc::HostShiftFlags, pc::keyboard::Alt, 0, 0}));
    ASSERT_TRUE(pc::postHostEvent({pc::HostMouseMove, 0, 10, 20}));
    ASSERT_TRUE(pc::postHostEvent({pc::HostMouseButtons, 2, 0, 0}));
    EXPECT_TRUE(pc::keyboard::bufferEmpty()); // nothing before the poll
    pc::poll();
    EXPECT_EQ(pc::bios::readKey(), 0x1C0D);
    EXPECT_EQ(pc::bios::shiftFlags(), pc::keyboard::Alt);
    uint16_t buttons = 0, x = 0, y = 0;
    pc::mouse::getState(buttons, x, y);
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // The handler ran once for each mouse event, in the order of posting.
    EXPECT_EQ(conditions, (std::vector<uint16_t>{pc::mouse::Moved, pc::mouse::RightPressed}));
}

TEST_F(HostEventTest, TheQueueRefusesEventsWhenFull) {
    int accepted = 0;
    // Nothing polls inside the loop, so the queue only fills and the refusal ends it.
    while (pc::postHostEvent({pc::HostMouseMove, 0, 1, 1}))
        ++accepted;
    EXPECT_EQ(accepted, pc::kHostEventSlots);
    pc::poll();
    EXPECT_TRUE(pc::postHostEvent({pc::HostMouseMove, 0, 2, 2}));
}

TEST_F(HostEventTest, ClosingTheWindowEndsTheProgram) {
    ASSERT_TRUE(pc::postHostEvent({pc::HostQuit, 0, 0, 0}));
    try {
        pc::poll();
        FAIL() << "the program went on";
    } catch (const pc::Terminated& end) {
        EXPECT_EQ(end.exitCode, 1);
    }
    // The request stays set after the exception has left poll().
    EXPECT_EQ(pc::machine().input.quitRequested.load(), 1);
}

} // namespace
