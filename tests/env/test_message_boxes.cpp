// Message boxes: layout, texts, the OK and Yes/No waits, the Quit box.
#include <gtest/gtest.h>

#include "env/buttons.h"
#include "env/critical_error.h"
#include "env/message_boxes.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "env_machine.h"

namespace kav {
namespace {

using test::pixel;

// Opens real boxes whose calls block until answered, so each test plants its input on a timer tick
// before making the call. answerLater copies the screen into shot and then pushes the keys; the
// assertions run after the box has closed and read that copy. A copy holds one byte per pixel, 640
// to a row, so a point is found at y * 640 + x.
struct Boxes : test::EnvMachine {
    std::vector<uint8_t> shot;
    void SetUp() override {
        EnvMachine::SetUp();
        startScreen();
    }
    // Takes a picture of the open box after a few ticks, then answers with the keys.
    void answerLater(std::vector<uint16_t> keys) {
        // The keys are captured by value because the action runs after answerLater has returned.
        // The copy comes before the keys, since an answered box is gone from the screen.
        test::atTick(3, [this, keys] {
            shot = test::screen();
            for (uint16_t key : keys)
                test::pushKey(key);
        });
    }
};

TEST_F(Boxes, ErrorBoxShowsItsTextAndOkAndRestoresTheScreen) {
    auto before = test::screen();
    // Set beforehand so that the zero after the call shows that the box cleared it.
    criticalErrorFlag = 1;
    answerLater({'x'});
    showErrorBox(5);
    EXPECT_EQ(criticalErrorFlag, 0);
    ASSERT_FALSE(shot.empty());
    // Three points of the raised panel: its white edge, its black edge and its grey face.
    EXPECT_EQ(shot[205 * 640 + 172], 15);
    EXPECT_EQ(shot[265 * 640 + 462], 0);
    EXPECT_EQ(shot[230 * 640 + 300], 7);
    EXPECT_TRUE(test::textAt(shot, "File Error!, Cannot close", 27 * 8, 210, 4));
    // The second line starts eight characters further in, at x = 216 + 64 = 280, and 13 rows down.
    EXPECT_TRUE(test::textAt(shot, "Text file", 27 * 8 + 8 * 8, 223, 4));
    // The OK button: a panel face at 297, 240 with "OK" in blue, its O again in red.
    EXPECT_EQ(shot[240 * 640 + 297], 15);
    EXPECT_EQ(shot[257 * 640 + 324], 0);
    EXPECT_TRUE(test::textAt(shot, "O", 38 * 8, 244, 4));
    EXPECT_TRUE(test::textAt(shot, "K", 39 * 8, 244, 1));
    // The cursor is drawn into the same pixels, so it has to go before the screens are compared.
    hideCursor();
    EXPECT_EQ(before, test::screen());
    EXPECT_FALSE(keyWaiting());
}

TEST_F(Boxes, SingleLineMessagesEightAndThirteenStandLower) {
    answerLater({keys::Enter});
    showErrorBox(13);
    // Row 213 instead of the 210 where the two-line message above starts.
    EXPECT_TRUE(test::textAt(shot, "Error!, Invalid Drive specification", 22 * 8, 213, 4));
    answerLater({' '});
    showErrorBox(8);
    EXPECT_TRUE(test::textAt(shot, "File Error!, Cannot open file", 25 * 8, 213, 4));
}

TEST_F(Boxes, EveryNumberedMessageHasItsText) {
    // The string is built from pointer and length, so a wrong length fails as well as a wrong
    // text.
    EXPECT_EQ(std::string(numberedMessage(12).text, numberedMessage(12).length),
              "Disk Error! Disk is Write-protected\n\r       Cannot write to disk.");
    EXPECT_EQ(numberedMessage(27).column, 25);
    for (uint8_t code = 0; code <= 28; ++code)
        EXPECT_GT(numberedMessage(code).length, 0) << int(code);
}

// Keys typed into a question box and the answer they give (No is selected at first).
struct Answer {
    std::vector<uint16_t> keys;
    uint8_t choice;
};

TEST_F(Boxes, QuestionBoxKeysSelectAndAccept) {
    // Letters answer at once, while arrows and digits only move the selection until Enter accepts
    // it. Left then 3 goes to Yes and back to No, so Enter gives 2. An unknown key such as x is
    // ignored.
    const Answer answers[] = {
        {{'y'}, 1},
        {{'Y'}, 1},
        {{'n'}, 2},
        {{27}, 2},
        {{keys::Enter}, 2},
        {{keys::Left, keys::Enter}, 1},
        {{'1', keys::Enter}, 1},
        {{keys::End, keys::Enter}, 1},
        {{keys::Home, keys::Enter}, 1},
        {{'7', keys::Enter}, 1},
        {{keys::Left, '3', keys::Enter}, 2},
        {{keys::Left, keys::PageDown, keys::Enter}, 2},
        {{keys::Left, keys::PageUp, keys::Enter}, 2},
        {{'4', '9', keys::Enter}, 2},
        {{'x', keys::Left, keys::Enter}, 1},
    };
    for (const Answer& answer : answers) {
        answerLater(answer.keys);
        EXPECT_EQ(askYesNo(boxes::readOnly), answer.choice) << std::hex << answer.keys[0];
        // The answer is also left in the shared block and must agree with the returned value.
        EXPECT_EQ(block::boxChoice, answer.choice);
    }
}

TEST_F(Boxes, QuestionBoxMarksTheSelectedButtonInGreen) {
    answerLater({'n'});
    // The copy is taken before n arrives, so it shows the selection the box opened with.
    askYesNo(boxes::headerMissing);
    EXPECT_TRUE(test::textAt(shot, "KAV Text file found but header", 25 * 8, 205, 4));
    EXPECT_EQ(shot[234 * 640 + 329], 2); // No: 329, row - 1
    EXPECT_EQ(shot[234 * 640 + 264], 7); // Yes
    EXPECT_EQ(shot[253 * 640 + 302], 7);
    EXPECT_EQ(shot[235 * 640 + 265], 15);
}

TEST_F(Boxes, SingleClickSelectsYesAndOnlyADoubleClickAcceptsIt) {
    std::vector<uint8_t> afterClick;
    // The point 280, 240 lies on the Yes button.
    auto setButtons = [](uint16_t buttons) {
        block::mouseX = 280;
        block::mouseY = 240;
        block::mouseButtons = buttons;
    };
    // The presses at ticks 2 and 12 are ten ticks apart and count as separate single clicks. The
    // one at 15 follows the press at 12 by three ticks, which makes the double click that accepts
    // Yes.
    test::atTick(2, [&] { setButtons(1); });
    test::atTick(3, [&] { setButtons(0); });
    test::atTick(12, [&] {
        afterClick = test::screen();
        setButtons(1);
    });
    test::atTick(13, [&] { setButtons(0); });
    test::atTick(15, [&] { setButtons(1); });
    test::atTick(16, [&] { setButtons(0); });
    EXPECT_EQ(askYesNo(boxes::notTextFile), 1);
    ASSERT_FALSE(afterClick.empty());
    EXPECT_EQ(afterClick[234 * 640 + 264], 2);
    EXPECT_EQ(afterClick[234 * 640 + 329], 7);
}

TEST_F(Boxes, QuitBoxStartsOnYesAndEscKeepsTheProgramRunning) {
    drawMainScreen();
    answerLater({27});
    confirmQuit();
    EXPECT_EQ(block::quitFlag, 0);
    // Yes is green from the start here, unlike in the question boxes above.
    EXPECT_EQ(shot[234 * 640 + 264], 2);
    EXPECT_TRUE(test::textAt(shot, "   Are you sure", 29 * 8, 205, 1));
    EXPECT_TRUE(test::textAt(shot, "you want to Quit ?", 29 * 8, 218, 1));
    // The Exit button was drawn pressed while the box was up and raised again after.
    EXPECT_EQ(shot[410 * 640 + 550], 0);
    EXPECT_EQ(pixel(550, 410), 15);

    answerLater({keys::Right, keys::Enter});
    confirmQuit();
    EXPECT_EQ(block::quitFlag, 0);
    EXPECT_EQ(block::boxChoice, 2);

    noLauncherBlock = true;
    answerLater({keys::Enter});
    try {
        // Yes does not return: it throws out of the call, so FAIL is reached only when the program
        // failed to end.
        confirmQuit();
        FAIL() << "Yes ends the program";
    } catch (const pc::Terminated& end) {
        EXPECT_EQ(end.exitCode, 166);
    }
    EXPECT_EQ(block::quitFlag, 1);
}

TEST_F(Boxes, ViewerStartFailedTextsDependOnTheCode) {
    answerLater({' '});
    // The code picks the second line and its column: 8 is too little memory, 5 is access denied.
    showBox(boxes::viewerStartFailed(8));
    EXPECT_TRUE(test::textAt(shot, "     Shell to child failed", 189, 217, 4));
    EXPECT_TRUE(test::textAt(shot, "Insufficient memory to run child", 189, 230, 4));
    answerLater({' '});
    showBox(boxes::viewerStartFailed(5));
    EXPECT_TRUE(test::textAt(shot, "Access to child program denied", 193, 230, 4));
}

} // namespace
} // namespace kav
