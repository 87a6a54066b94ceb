/*
 * Checks the emulated mouse: the range that reset picks, the clamping of the pointer, the button
 * state and the calls of an event handler. The video mode byte is poked before reset, because
 * reset takes the pointer's range from it. The handler appends what it receives to the file-wide
 * events vector, which SetUp empties after building a new machine, so the counts belong to one
 * test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/bios/mouse.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace {

struct Event {
    uint16_t conditions, buttons, x, y;
};
std::vector<Event> events;
// The handler gets the condition bits in AX, the buttons in BX and the position in CX and DX.
void recordEvent(pc::Regs& regs) {
    events.push_back({regs.ax, regs.bx, regs.cx, regs.dx});
}

class MouseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
        events.clear();
    }
};

TEST_F(MouseTest, ResetInAGraphicsModeGives640By480WithThePointerInTheMiddle) {
    pc::poke8(pc::map::kBiosData, pc::map::kVideoMode, 0x12);
    uint16_t buttons = 0, x = 0, y = 0;
    ASSERT_TRUE(pc::mouse::reset(buttons));
    EXPECT_EQ(buttons, 2);
    pc::mouse::getState(buttons, x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    pc::mouse::setPosition(1000, 1000);
    pc::mouse::getState(buttons, x, y);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 479);
}

TEST_F(MouseTest, ResetInTextModeGives640By200) {
    pc::poke8(pc::map::kBiosData, pc::map::kVideoMode, 0x03);
    uint16_t buttons = 0, x = 0, y = 0;
    ASSERT_TRUE(pc::mouse::reset(buttons));
    pc::mouse::setPosition(700, 300);
    pc::mouse::getState(buttons, x, y);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 199);
}

TEST_F(MouseTest, HandlerGetsOnlyTheConditionsItsMaskAsksFor) {
    pc::poke8(pc::map::kBiosData, pc::map::kVideoMode, 0x12);
    uint16_t count = 0;
    pc::mouse::reset(count);
    pc::mouse::setEventHandler(pc::mouse::LeftPressed | pc::mouse::LeftReleased, recordEvent);
    pc::mouse::moveTo(100, 50); // not asked for
    pc::mouse::setButtons(1);   // left down
    pc::mouse::setButtons(3);   // right down: not asked for
    pc::mouse::setButtons(0);   // both up: only the left release is reported
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].conditions, pc::mouse::LeftPressed);
    EXPECT_EQ(events[0].buttons, 1);
    // The move itself was not reported, yet it took effect: the press carries its position.
    EXPECT_EQ(events[0].x, 100);
    EXPECT_EQ(events[0].y, 50);
    EXPECT_EQ(events[1].conditions, pc::mouse::LeftReleased);
    EXPECT_EQ(events[1].buttons, 0);
}

TEST_F(MouseTest, ResetRemovesTheHandler) {
    uint16_t count = 0;
    pc::mouse::reset(count);
    pc::mouse::setEventHandler(0x7F, recordEvent);
    pc::mouse::moveTo(10, 10);
    pc::mouse::reset(count);
    pc::mouse::moveTo(20, 20);
    // Only the move to 10, 10 counts; a handler that outlived the second reset would make this 2.
    EXPECT_EQ(events.size(), 1u);
}

TEST(NoMouse, ResetFailsAndNothingMoves) {
    // The mouse is chosen when the machine is created, so this test cannot use the fixture, whose
    // options leave it at the default.
    pc::MachineOptions options;
    options.xmsKb = 0;
    options.emsKb = 0;
    options.mouse = false;
    ASSERT_GE(pc::createMachine(options), 0);
    uint16_t count = 0, buttons = 0, x = 0, y = 0;
    EXPECT_FALSE(pc::mouse::reset(count));
    pc::mouse::setButtons(1);
    pc::mouse::getState(buttons, x, y);
    EXPECT_EQ(buttons, 0);
}

} // namespace
