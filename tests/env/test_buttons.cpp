// The button table's hit test, focus frame, the focus-move table and the button keys.
#include <gtest/gtest.h>

#include "env/buttons.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/label_pictures.h"
#include "env_machine.h"

namespace kav {
namespace {

using test::pixel;

// The tests draw the main screen, call the hit test, focus and key functions, and read the results
// from single pixels and the shared `block` variables. The screen is drawn before the two focus
// variables are cleared, so each test starts with no button focused and the list without the
// keyboard, while the list's lamp is still drawn green. Colours are palette indices: a focus frame
// or a lamp is recognised by the number at one known point.
struct Buttons : test::EnvMachine {
    void SetUp() override {
        EnvMachine::SetUp();
        drawMainScreen();
        block::listHasFocus = 0;
        block::focusNumber = 0;
    }
};

// The hit area reaches past the face on each side. View, for example, is 68 wide at x 470: 467 and
// 541 hit it, 466 misses. The miss must be -1, so no neighbour's area may cover that point either.
TEST_F(Buttons, HitTestReachesThreePixelsLeftButNotFour) {
    for (int record = 0; record < kButtonCount; ++record) {
        const ButtonRecord& b = buttonTable[record];
        uint16_t middle = uint16_t(b.y + b.height / 2);
        // Records 20 and 21 lie on the face of 19, and 27 on that of 26, so a point there gives
        // the lowest record of the group.
        int expected = (record == 20 || record == 21) ? 19 : record == 27 ? 26 : record;
        EXPECT_EQ(hitButton(b.x - 3, middle), expected) << record;
        EXPECT_EQ(hitButton(b.x - 4, middle), -1) << record;
        EXPECT_EQ(hitButton(b.x + b.width + 3, middle), expected) << record;
        EXPECT_EQ(hitButton(b.x + 10, b.y - 2), expected) << record;
        EXPECT_EQ(hitButton(b.x + 10, b.y + b.height + 2), expected) << record;
    }
}

TEST_F(Buttons, SharedFacesGiveTheirOneFocusNumber) {
    EXPECT_EQ(focusOfRecord(19), focus::ColourMode);
    EXPECT_EQ(focusOfRecord(20), focus::ColourMode);
    EXPECT_EQ(focusOfRecord(21), focus::ColourMode);
    EXPECT_EQ(focusOfRecord(26), focus::Dither);
    EXPECT_EQ(focusOfRecord(27), focus::Dither);
    // A record without a button gives 0, the same number that `block::focusNumber` holds when
    // nothing is focused.
    EXPECT_EQ(focusOfRecord(29), 0);
    EXPECT_EQ(focusOfRecord(-1), 0);
    EXPECT_EQ(focusOfRecord(22), focus::View);
}

// The frame stands outside the face: for the button at 310, 279 its top left is 3 left and 2 up,
// at 307, 277, and its bottom right is at 384, 297. One pixel further left is background again.
TEST_F(Buttons, FocusFrameIsThirteenOnTheBackgroundAndFourOnGreyPanels) {
    setFocus(2); // 320x200 at 310, 279, 70 x 15
    EXPECT_EQ(pixel(307, 277), 13);
    EXPECT_EQ(pixel(384, 297), 13);
    EXPECT_EQ(pixel(340, 277), 13);
    EXPECT_EQ(pixel(306, 277), 8);
    setFocus(1); // Editor on the description panel
    // Moving the focus must also erase the old frame in the colour beneath it: 8 on the background
    // here, 7 on the grey panel below.
    EXPECT_EQ(pixel(307, 277), 8);
    EXPECT_EQ(pixel(207, 252), 4);
    EXPECT_EQ(pixel(262, 270), 4);
    setFocus(17);
    EXPECT_EQ(pixel(207, 252), 7);
    EXPECT_EQ(pixel(200, 393), 4);
    EXPECT_EQ(block::focusNumber, 17);
}

TEST_F(Buttons, GivingAButtonTheFocusTakesTheKeyboardFromTheList) {
    giveListKeyboard();
    EXPECT_EQ(block::listHasFocus, 1);
    EXPECT_EQ(pixel(130, 155), 2);
    setFocus(23);
    EXPECT_EQ(block::listHasFocus, 0);
    EXPECT_EQ(pixel(130, 155), 4);
}

// The focus moves, as the cursor keys give them: left, right, up, down (-1: the list).
struct Move {
    uint8_t from;
    // 0 means that the key leaves the focus where it is.
    int left, right, up, down;
};
constexpr int List = -1;
// The table isn't symmetric, so no entry can be derived from its opposite: right from 11 gives 9,
// but left from 9 gives 8. The numbers 20, 21 and 28 have no row, and no move leads to them.
const Move moves[] = {
    {1, List, 2, 0, 2},    {2, 1, 3, 1, 6},       {3, 2, 4, 0, 7},      {4, 3, 5, 0, 8},
    {5, 4, 0, 0, 9},       {6, 1, 7, 2, 12},      {7, 6, 8, 3, 10},     {8, 7, 9, 4, 11},
    {9, 8, 0, 5, 16},      {10, 6, 11, 7, 13},    {11, 10, 9, 8, 14},   {12, 17, 13, 6, 25},
    {13, 12, 14, 10, 27},  {14, 13, 15, 11, 27},  {15, 14, 16, 11, 26}, {16, 15, 0, 9, 29},
    {17, List, 25, 1, 18}, {18, List, 19, 17, 0}, {19, 18, 22, 25, 0},  {22, 19, 23, 27, 0},
    {23, 22, 24, 26, 0},   {24, 23, 0, 29, 0},    {25, 17, 27, 12, 19}, {26, 27, 29, 15, 23},
    {27, 25, 26, 13, 22},  {29, 26, 0, 16, 24},
};

TEST_F(Buttons, CursorKeysAndTheirDigitsWalkTheWholeFocusMoveTable) {
    const uint16_t arrows[4] = {keys::Left, keys::Right, keys::Up, keys::Down};
    const char digits[4] = {'4', '6', '8', '2'};
    for (const Move& move : moves) {
        const int expected[4] = {move.left, move.right, move.up, move.down};
        for (int d = 0; d < 4; ++d) {
            // The digit is passed as a bare character code with a zero high byte, and must act
            // exactly like its arrow key.
            for (uint16_t key : {arrows[d], uint16_t(uint8_t(digits[d]))}) {
                // The focus is set afresh for each key, because the key before may have moved it.
                setFocus(move.from);
                ASSERT_EQ(block::focusNumber, move.from);
                EXPECT_FALSE(handleButtonKey(key));
                if (expected[d] == List) {
                    EXPECT_EQ(block::listHasFocus, 1) << int(move.from) << " dir " << d;
                    EXPECT_EQ(block::focusNumber, 0);
                    EXPECT_EQ(pixel(130, 155), 2);
                    leaveList();
                } else {
                    // For an entry of 0 the expected focus is the starting one: right from 5 stays
                    // on 5.
                    int stays = expected[d] == 0 ? move.from : expected[d];
                    EXPECT_EQ(block::focusNumber, stays) << int(move.from) << " dir " << d;
                    EXPECT_EQ(block::listHasFocus, 0);
                }
            }
        }
    }
}

TEST_F(Buttons, JumpKeysFocusTheirButtons) {
    struct Jump {
        uint16_t key;
        uint8_t focusNumber;
    };
    // Unlike the arrows, these keys and their digits can differ: Home goes to 2 but '7' to 16,
    // PageUp to 5 but '9' to 12. In 0x4737 the low byte is the character '7' and the high byte the
    // scan code, and the character must win.
    const Jump jumps[] = {{keys::Home, 2},
                          {'7', 16},
                          {keys::PageUp, 5},
                          {'9', 12},
                          {keys::End, 19},
                          {'1', 19},
                          {keys::PageDown, 24},
                          {'3', 24},
                          {0x4737 /* keypad 7 with Num Lock */, 16}};
    for (const Jump& jump : jumps) {
        // No jump leads to 8, so a key that did nothing would fail the check.
        setFocus(8);
        handleButtonKey(jump.key);
        EXPECT_EQ(block::focusNumber, jump.focusNumber) << std::hex << jump.key;
    }
}

TEST_F(Buttons, ArrowsDoNothingWithoutAFocus) {
    block::focusNumber = 0;
    for (uint16_t key : {keys::Left, keys::Right, keys::Up, keys::Down}) {
        handleButtonKey(key);
        EXPECT_EQ(block::focusNumber, 0);
        EXPECT_EQ(block::listHasFocus, 0);
    }
}

TEST_F(Buttons, MainScreenShowsFacesBevelsAndLamp) {
    // View at 470, 410, 68 x 50: grey face, light bevel above, dark bevel below.
    EXPECT_EQ(pixel(471, 455), 7);
    EXPECT_EQ(pixel(470, 410), 15);
    EXPECT_EQ(pixel(468, 430), 15);
    EXPECT_EQ(pixel(500, 462), 0);
    EXPECT_EQ(pixel(541, 430), 0);
    EXPECT_EQ(pixel(5, 5), 8);
    // A fresh block gives the list the keyboard: the lamp is green.
    EXPECT_EQ(pixel(121, 153), 2);
    EXPECT_EQ(pixel(140, 158), 2);
    // The selected resolution (640x480, record 7) is drawn pressed in.
    EXPECT_EQ(pixel(466, 301), 0);
    // The bottom right is light and the top left dark, the reverse of the raised View button
    // above.
    EXPECT_EQ(pixel(537, 316), 15);
}

// True when the label picture of `record` stands at its face's label place moved by dx, dy.
bool labelShown(const std::vector<uint8_t>& shot, int record, int dx, int dy) {
    const uint8_t* picture = labelPictures[record];
    // The picture carries its own size, width in byte 0 and height in byte 2; decoding gives one
    // byte per pixel, row by row.
    int width = picture[0], height = picture[2];
    std::vector<uint8_t> pixels(size_t(width * height));
    decodeLabelPicture(picture, pixels.data());
    const ButtonRecord& b = buttonTable[record];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (shot[(b.y + b.labelDy + dy + y) * 640 + b.x + b.labelDx + dx + x] !=
                pixels[size_t(y * width + x)])
                return false;
    return true;
}

TEST_F(Buttons, PressFeedbackShowsTheFacePressedThenRaisedWithTheNewLabel) {
    // Colour mode 0 makes the shared face show label 19, and mode 1 label 20, whichever of the
    // records is drawn.
    block::colourMode = 0;
    drawButtonRaised(21);
    EXPECT_TRUE(labelShown(test::screen(), 19, 0, 0));
    std::vector<uint8_t> pressed;
    // The picture has to be arranged before the call, since `pressFeedback` returns only when the
    // face is raised again. At tick 2 the face must still carry the old label, moved one pixel
    // right and down.
    test::atTick(2, [&] { pressed = test::screen(); });
    pressFeedback(21, 24, [] { block::colourMode = 1; });
    // An empty picture would be indexed out of bounds below, so the test stops here if the tick
    // never came.
    ASSERT_FALSE(pressed.empty());
    EXPECT_EQ(pressed[410 * 640 + 390], 0); // sunken bevel: dark top left
    EXPECT_TRUE(labelShown(pressed, 19, 1, 1));
    auto after = test::screen();
    EXPECT_EQ(after[410 * 640 + 390], 15);
    EXPECT_TRUE(labelShown(after, 20, 0, 0));
}

} // namespace
} // namespace kav
