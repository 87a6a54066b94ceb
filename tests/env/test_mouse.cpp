// The software cursor, the double-click rule on the program's tick counter, and the main
// loop's single presses and double clicks.
#include <gtest/gtest.h>

#include "env/buttons.h"
#include "env/main_loop.h"
#include "env/screen/drawing.h"
#include "env/screen/mouse.h"
#include "env_machine.h"

namespace kav {
namespace {

using test::pixel;

// Drives the mouse code by hand: tests store a position and buttons in the shared block, as the
// driver's hook would, advance time with tick, then poll or run a pass of the main loop. The
// number of ticks between polls decides whether two presses form a double click. The timer must be
// hooked before the first tick, because tick calls whatever handler the vector holds.
struct Mouse : test::EnvMachine {
    void SetUp() override {
        EnvMachine::SetUp();
        fillRect(0, 0, 639, 479, 8);
        initMouse();
        hookTimerTick();
        tick(1);
    }
    // Timer ticks as the platform delivers them through the 1Ch vector.
    void tick(int count) {
        pc::Handler handler = pc::getVector(0x1C);
        pc::Regs regs;
        for (int i = 0; i < count; ++i)
            handler(regs);
    }
    // The mouse driver's hook has stored these buttons; what does the next poll report?
    uint16_t pollWith(uint16_t buttons) {
        block::mouseButtons = buttons;
        return pollMouse().buttons;
    }
};

TEST_F(Mouse, CursorIsAnArrowInWhiteWithABlackOutline) {
    ASSERT_TRUE(mousePresent());
    block::mouseX = 100;
    block::mouseY = 100;
    showCursor();
    EXPECT_EQ(block::cursorState, 1);
    // The arrow widens by one pixel a row: two outline pixels on row 100, then black, white, black
    // on row 101. The pixel just right of each must still be the background 8.
    EXPECT_EQ(pixel(100, 100), 0);
    EXPECT_EQ(pixel(101, 100), 0);
    EXPECT_EQ(pixel(102, 100), 8);
    EXPECT_EQ(pixel(100, 101), 0);
    EXPECT_EQ(pixel(101, 101), 15);
    EXPECT_EQ(pixel(102, 101), 0);
    EXPECT_EQ(pixel(103, 101), 8);
    EXPECT_EQ(pixel(105, 108), 15);
    hideCursor();
    EXPECT_EQ(block::cursorState, 2);
    // Hiding puts back the whole 16 by 16 square under the cursor.
    for (int y = 100; y < 116; ++y)
        for (int x = 100; x < 116; ++x)
            ASSERT_EQ(pixel(x, y), 8) << x << "," << y;
}

TEST_F(Mouse, DrawingHidesTheCursorFirst) {
    block::mouseX = 200;
    block::mouseY = 200;
    showCursor();
    // The rectangle ends at 100 and the cursor stands at 200, so it is hidden even when the
    // drawing does not touch it.
    fillRect(0, 0, 100, 100, 3);
    EXPECT_EQ(block::cursorState, 2);
    EXPECT_EQ(pixel(201, 201), 8);
}

TEST_F(Mouse, CursorNearTheRightEdgeDrawsOnlyItsFirstColumns) {
    auto before = test::screen();
    drawCursorPicture(635, 50);
    // Row 8 clears ten pixels, of which five are on the screen.
    for (int x = 635; x < 640; ++x)
        EXPECT_NE(pixel(x, 58), 8) << x;
    // In a linear screen a pixel past column 639 lands at the start of the next row: x = 640 on
    // row 50 would show up as x = 0 on row 51. Hence y + 1.
    for (int y = 50; y < 66; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(pixel(x, y + 1), 8) << "wrapped to " << x << "," << y + 1;
    auto after = test::screen();
    int changed = 0;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) {
            ++changed;
            EXPECT_GE(int(i % 640), 635);
        }
    // Without this the loop would also pass if nothing had been drawn.
    EXPECT_GT(changed, 0);
}

TEST_F(Mouse, SecondPressFiveTicksAfterTheFirstIsADoubleClick) {
    EXPECT_EQ(pollWith(1), 1);
    tick(1);
    EXPECT_EQ(pollWith(0), 0);
    tick(4);
    EXPECT_EQ(pollWith(1), kDoubleClick);
    // A double click ends the sequence and consumes the stored press, so a button still held is
    // not reported again.
    EXPECT_EQ(block::clickState, 0);
    EXPECT_EQ(block::mouseButtons, 0);
}

TEST_F(Mouse, SecondPressNineTicksLaterIsASinglePressEvenWhenHeld) {
    EXPECT_EQ(pollWith(1), 1);
    EXPECT_EQ(pollWith(0), 0);
    tick(9);
    EXPECT_EQ(pollWith(1), 1);
    // Holding the late press on must keep giving 1 and not turn into a double click.
    tick(3);
    EXPECT_EQ(pollWith(1), 1);
}

TEST_F(Mouse, FirstPressHeldEightTicksCannotStartADoubleClick) {
    EXPECT_EQ(pollWith(1), 1);
    tick(8);
    EXPECT_EQ(pollWith(1), 1);
    EXPECT_EQ(pollWith(0), 0);
    // The long hold has cancelled the sequence, so the next press, though no tick has passed,
    // counts as a first one and sets the state to 1.
    EXPECT_EQ(block::clickState, 0);
    EXPECT_EQ(pollWith(1), 1);
    EXPECT_EQ(block::clickState, 1);
}

TEST_F(Mouse, NoDoubleClickReportsThePlainPress) {
    block::noDoubleClick = 1;
    EXPECT_EQ(pollWith(2), 2);
    EXPECT_EQ(pollWith(0), 0);
    // Three ticks would make a double click if the flag were clear.
    tick(3);
    EXPECT_EQ(pollWith(2), 2);
}

struct NoMouse : test::EnvMachine {
    void SetUp() override {
        // Chosen before the base set-up, so that initMouse finds no driver.
        withMouse = false;
        EnvMachine::SetUp();
        fillRect(0, 0, 639, 479, 8);
        initMouse();
    }
};

TEST_F(NoMouse, PollsReportNothingAndTheCursorIsNeverDrawn) {
    EXPECT_FALSE(mousePresent());
    block::mouseButtons = 1;
    EXPECT_EQ(pollMouse().buttons, 0);
    auto before = test::screen();
    showCursor();
    EXPECT_EQ(block::cursorState, 0);
    EXPECT_EQ(before, test::screen());
}

// The main loop with the presses the driver's hook would store.
struct Loop : Mouse {
    void SetUp() override {
        Mouse::SetUp();
        drawMainScreen();
        // The tests start with the keyboard at the buttons and the focus on 8, away from the
        // buttons they click.
        block::listHasFocus = 0;
        setFocus(8);
    }
    void pressAt(uint16_t x, uint16_t y) {
        block::mouseX = x;
        block::mouseY = y;
        block::mouseButtons = 1;
        // One pass sees the press and the next sees the release; without the second, a later press
        // would look like the same one still held.
        mainLoopPass();
        block::mouseButtons = 0;
        mainLoopPass();
    }
    void doubleClickAt(uint16_t x, uint16_t y) {
        pressAt(x, y);
        tick(3);
        block::mouseButtons = 1;
        mainLoopPass();
        block::mouseButtons = 0;
        mainLoopPass();
        // Lets the double-click time run out, so the next press starts afresh.
        tick(9);
    }
};

TEST_F(Loop, SingleClickOnlyMovesTheFocusEvenOnTheFocusedButton) {
    pressAt(550, 430); // Exit
    EXPECT_EQ(block::focusNumber, 24);
    auto screen = test::screen();
    // Ten ticks keep the two clicks from joining into a double click.
    tick(10);
    pressAt(550, 430);
    EXPECT_EQ(block::focusNumber, 24);
    EXPECT_EQ(screen, test::screen());
}

TEST_F(Loop, ClickOnTheColourModeFaceGivesFocus22WhicheverLabelShows) {
    for (uint8_t mode = 0; mode < 3; ++mode) {
        block::colourMode = mode;
        // Focus goes back to 8 each round, so 22 can only come from this round's click.
        setFocus(8);
        tick(10);
        pressAt(400, 430);
        EXPECT_EQ(block::focusNumber, 22);
    }
}

TEST_F(Loop, DoubleClickOnAnotherButtonOnlyGivesItTheFocus) {
    // The first press only moves the focus from 8 to Exit, and the second does not activate it. A
    // Quit box would wait here, as no answer is planted.
    doubleClickAt(552, 430);
    EXPECT_EQ(block::focusNumber, 24);
    EXPECT_EQ(block::quitFlag, 0);
}

TEST_F(Loop, DoubleClickOnTheFocusedExitButtonOpensTheQuitBox) {
    // With Exit focused beforehand, the same double click does activate it.
    setFocus(24);
    // The answers come while the box waits (the loop itself would take a waiting key).
    test::atTick(40, [] { test::pushKey('n'); });
    hideCursor();
    auto before = test::screen();
    doubleClickAt(552, 430);
    EXPECT_EQ(block::boxChoice, 2);
    EXPECT_EQ(block::quitFlag, 0);
    hideCursor();
    EXPECT_EQ(before, test::screen());

    test::atTick(40, [] { test::pushKey('y'); });
    noLauncherBlock = true;
    try {
        doubleClickAt(552, 430);
        FAIL() << "Yes in the Quit box ends the program";
    } catch (const pc::Terminated& end) {
        EXPECT_EQ(end.exitCode, 166);
    }
    EXPECT_EQ(block::quitFlag, 1);
}

TEST_F(Loop, PressInTheListAreaHandsItTheKeyboard) {
    pressAt(100, 300);
    // While the list has the keyboard no button is focused, which is focus number 0.
    EXPECT_EQ(block::listHasFocus, 1);
    EXPECT_EQ(block::focusNumber, 0);
    EXPECT_EQ(pixel(130, 155), 2);
}

} // namespace
} // namespace kav
