// The text input field: insert and overwrite, the editing keys, the keys handed back,
// the cursor colours, the indicator and the cells on the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "browser_machine.h"
#include "env/browser/text_input_field.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"

namespace kav {
namespace {

using test::pixel;

// Drives an eight-cell input field through queued keys and checks its text, cursor, mode and
// pixels. The fixture opens the field in insert mode with blank cells; a test then queues keys and
// calls the field's key loop, which works through them until it meets one it hands back. Text,
// cursor position, mode and lock are globals that carry over between calls within a test, so later
// steps build on earlier ones.
constexpr uint16_t kF2 = 0x3C00, kTab = 0x0F09, kEsc = 0x011B;

struct Field : test::EnvMachine {
    void SetUp() override {
        EnvMachine::SetUp();
        initMouse();
        setPalette();
        fillRect(0, 0, 639, 479, 7);
        textField = TextField{291, 169, 67, 17, 171, 8, 15, IndicatorPlace::Main};
        fieldLock = 0;
        openField();
        setInsertMode();
        std::memset(editText, ' ', sizeof editText);
        // The fill above also covered this byte, so the terminator has to be put back after it.
        editText[kMaxFieldCapacity] = 0;
        // The cells were filled behind the field's back; this brings the screen in line with them.
        redrawCells(1);
    }

    // The keys one after another; every key but the last is one the field keeps.
    static uint16_t keys(std::initializer_list<uint16_t> list) {
        // A handed-back key in the middle would end the call with the rest still queued. Lists of
        // kept keys therefore end in a character or Esc. Despite this function's name, keys::Home
        // still means the key code, as a name before :: is never looked up as a function.
        std::vector<uint16_t> all(list);
        test::pushKey(all.front());
        test::feedKeys(std::vector<uint16_t>(all.begin() + 1, all.end()), 3);
        return fieldKey();
    }
    static uint16_t type(const char* text) {
        uint16_t key = 0;
        for (const char* c = text; *c; ++c)
            key = keys({test::charKey(*c)});
        return key;
    }
    // Built with a length, so a zero byte in a cell does not cut the text short.
    static std::string text() { return std::string(editText, textField.capacity); }
    // Cell 1 is probed at (298, 183) and cell 3 at (314, 183). Row 183 lies just below a 12-row
    // glyph starting at 171, so letters do not disturb the colour.
    static int cursorColour(int cell) { return pixel(291 + 8 * (cell - 1) + 7, 171 + 12); }
};

TEST_F(Field, InsertShiftsTheRestRightAndRefusesAFullField) {
    type("abc");
    EXPECT_EQ(text(), "abc     ");
    EXPECT_EQ(cursorPos, 4);
    keys({keys::Home, test::charKey('x')});
    EXPECT_EQ(text(), "xabc    ");
    EXPECT_EQ(cursorPos, 2);
    // The four digits go in from cell 2 and push "abc" to cells 6 to 8, which fills the field.
    type("1234");
    EXPECT_EQ(text(), "x1234abc");
    EXPECT_EQ(cursorPos, 6);
    type("9");
    EXPECT_EQ(text(), "x1234abc") << "a full field takes nothing in insert mode";
}

TEST_F(Field, OverwriteReplacesTheCursorCellAndStopsOnTheLastCell) {
    type("abcdefgh");
    EXPECT_EQ(cursorPos, 8);
    keys({keys::Insert, keys::Home, test::charKey('X')});
    EXPECT_EQ(insertMode, 0);
    EXPECT_EQ(text(), "Xbcdefgh");
    // On a full field End stops on cell 8, so 'Y' replaces the 'h'.
    keys({keys::End, test::charKey('Y')});
    EXPECT_EQ(text(), "XbcdefgY");
    EXPECT_EQ(cursorPos, 8);
}

TEST_F(Field, CursorColourAndIndicatorFollowTheMode) {
    EXPECT_EQ(cursorColour(1), 15);
    EXPECT_TRUE(test::textAt(test::screen(), "INS", 391, 401, 1));
    keys({keys::Insert, kEsc});
    EXPECT_EQ(cursorColour(1), 12);
    EXPECT_TRUE(test::textAt(test::screen(), "OVR", 391, 401, 1));
    EXPECT_EQ(pixel(390, 400), 7);
}

TEST_F(Field, CellsShowTheTextAndOnlyChangedCellsAreDrawn) {
    type("ab");
    auto shot = test::screen();
    EXPECT_TRUE(test::textAt(shot, "ab", 294, 171, 15));
    EXPECT_EQ(pixel(294 + 16 + 4, 175), 1) << "blank cells stay background";
    EXPECT_EQ(cursorColour(3), 15);
    EXPECT_EQ(cursorColour(2), 1) << "the cursor left its old cell";
    // A cell that did not change is not drawn again: paint one and see it stay.
    fillRect(294, 171, 296, 172, 4);
    // 'c' goes into cell 3 and the cursor moves on to cell 4. Cell 1 is not involved, so the paint
    // on its corner must survive.
    type("c");
    EXPECT_EQ(pixel(294, 171), 4);
    EXPECT_TRUE(test::textAt(test::screen(), "c", 310, 171, 15));
}

TEST_F(Field, BackspaceAndDeleteRemoveCells) {
    type("abcd");
    keys({keys::Home, keys::Backspace, kEsc});
    EXPECT_EQ(text(), "abcd    ") << "Backspace on cell 1 does nothing";
    // Right is handed back, so each press needs its own call. Two of them put the cursor on cell
    // 3, and Backspace then removes the 'b' in cell 2.
    keys({keys::Right});
    keys({keys::Right});
    keys({keys::Backspace, kEsc});
    EXPECT_EQ(text(), "acd     ");
    EXPECT_EQ(cursorPos, 2);
    keys({keys::Delete, kEsc});
    EXPECT_EQ(text(), "ad      ");
    // Typed from cell 2, this gives "a123456d", a full field with the cursor on cell 8.
    type("123456");
    keys({keys::End, keys::Delete, kEsc});
    EXPECT_EQ(cursorPos, 8);
    EXPECT_EQ(text(), "a123456 ") << "Delete on cell 8 leaves a space";
}

TEST_F(Field, EndGoesAfterTheLastNonBlankCell) {
    keys({keys::End, kEsc});
    EXPECT_EQ(cursorPos, 1) << "an empty field";
    type("ab");
    keys({keys::Home, keys::End, kEsc});
    EXPECT_EQ(cursorPos, 3);
    type("cdefgh");
    keys({keys::Home, keys::End, kEsc});
    EXPECT_EQ(cursorPos, 8);
}

TEST_F(Field, TabReturnsWithTheCursorOnCellOne) {
    type("xyz");
    EXPECT_EQ(keys({kTab}), kTab);
    EXPECT_EQ(cursorPos, 1);
    type("w");
    // 'w' lands in front of the old text, which shows that Tab really moved the insertion point.
    EXPECT_EQ(text(), "wxyz    ");
}

TEST_F(Field, FunctionKeyEntersABlankZeroByte) {
    type("ab");
    // The low byte of kF2 is 0, and that byte is inserted as a character, moving "ab" one cell
    // right.
    EXPECT_EQ(keys({keys::Home, kF2}), kF2);
    EXPECT_EQ(std::string(editText, 3), std::string("\0ab", 3));
    EXPECT_EQ(cursorPos, 2);
}

TEST_F(Field, KeysHandedBackAndTheLock) {
    const uint16_t returned[] = {kEsc,     keys::Enter, keys::F1,   0x0008,
                                 keys::Up, keys::Down,  keys::Left, keys::Right};
    // Left comes before Right, so the cursor stays on cell 1 and then goes to cell 2. F1 is handed
    // back without entering anything, unlike kF2.
    for (uint16_t key : returned)
        EXPECT_EQ(keys({key}), key) << key;
    EXPECT_EQ(text(), "        ");
    EXPECT_EQ(cursorPos, 2) << "Left stopped at cell 1, Right moved to cell 2";
    keys({keys::Home, kEsc});
    type("abc");
    fieldLock = 1;
    keys({keys::Left});
    EXPECT_EQ(cursorPos, 4) << "Left moves nothing while the caller's focus is elsewhere";
    fieldLock = 0;
    keys({keys::Left});
    EXPECT_EQ(cursorPos, 3);
    // PageUp and PageDown are kept without effect: the call goes on to 'q', which is inserted at
    // cell 3 before the 'c'.
    EXPECT_EQ(keys({keys::PageUp, keys::PageDown, test::charKey('q')}), test::charKey('q'));
    EXPECT_EQ(text(), "abqc    ");
}

} // namespace
} // namespace kav
