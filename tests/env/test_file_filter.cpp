// The File Filter: cleaning an edited name, the dialog's layout, switches, name editing,
// OK with its rescan, Cancel, and the focus kept between openings.
#include <gtest/gtest.h>

#include "browser_machine.h"
#include "env/browser/file_filter.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/startup.h"

namespace kav {
namespace {

using test::charKey;
using test::Names;
using test::pixel;

// Opens the real dialog with keys, mouse states or screenshots arranged beforehand, because
// openFileFilter returns only once the dialog is closed. Results are then read from the include
// switches, the name patterns, the browser's list and filterFocus. Focus numbers run through the
// rows in pairs: row r has its switch at 2r - 1 and its name field at 2r, so row 3 has 5 and 6.
// The fixture draws the main screen and fills the list first, since OK scans again and Cancel must
// bring both back.
constexpr uint16_t kEsc = 0x011B;

TEST(CleanFilterName, DropsTheExtensionAndTrailingBlanks) {
    // The name is cut at the dot before trailing blanks are dropped, so "ab  .x  " gives "ab"; if
    // nothing is left, as with ".gif", the result is a star.
    const std::pair<const char*, const char*> cases[] = {
        {"A*      ", "A*"},  {"x.y     ", "x"},        {"        ", "*"},  {".gif    ", "*"},
        {"a b     ", "a b"}, {"abcdefgh", "abcdefgh"}, {"ab  .x  ", "ab"},
    };
    for (const auto& [edited, expected] : cases) {
        char name[13];
        cleanFilterName(edited, 8, name);
        EXPECT_STREQ(name, expected) << "'" << edited << "'";
    }
    char name[13];
    // The explicit length keeps the zeros in the string. The one between the letters counts as a
    // space, and the trailing ones are dropped like blanks.
    cleanFilterName(std::string("a\0b\0\0\0\0\0", 8).c_str(), 8, name);
    EXPECT_STREQ(name, "a b") << "a zero byte inside becomes a space";
}

struct Filter : test::BrowserMachine {
    void SetUp() override {
        BrowserMachine::SetUp();
        // The focus outlives the dialog, so without this a test could start on the element where
        // the last one stopped.
        resetFileFilterModule();
        drawMainScreen();
        // These three calls go in this order: empty the list, fill it from the directory, then
        // prepare it for display.
        resetBrowserList(true);
        scanDirectory();
        setUpList();
    }
    // Slots have a fixed size, and the name in a slot ends at its first zero byte.
    static std::string pattern(int slot) {
        return reinterpret_cast<const char*>(block::bytes(pb::filterPatterns) +
                                             slot * pb::filterPatternSize);
    }
    // The keys must end with one that closes the dialog, such as Esc, o or c.
    static void run(std::vector<uint16_t> keys) {
        test::feedKeys(keys, 10);
        openFileFilter();
        // Keeps the pointer out of later pixel comparisons.
        hideCursor();
    }
};

TEST_F(Filter, DialogShowsItsRowsButtonsAndFocus) {
    std::vector<uint8_t> shot;
    // The picture has to be taken from a tick callback while the dialog is open; the same callback
    // then sends the Esc that lets openFileFilter return.
    test::atTick(30, [&shot] {
        hideCursor();
        shot = test::screen();
        test::pushKey(kEsc);
    });
    openFileFilter();
    // Shows that the callback ran, before the vector is indexed.
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(test::textAt(shot, "File Filter", 273, 150, 4));
    EXPECT_TRUE(test::textAt(shot, ".GIF", 361, 172, 1));
    // Rows are 29 pixels apart, so the eighth label is at 172 + 203 = 375.
    EXPECT_TRUE(test::textAt(shot, ".SEC", 361, 172 + 29 * 7, 1));
    EXPECT_TRUE(test::textAt(shot, "+", 267, 171, 1));
    EXPECT_TRUE(test::textAt(shot, "*", 345, 171, 15)) << "name part right-aligned to 352";
    EXPECT_TRUE(test::textAt(shot, "K", 281, 404, 1));
    EXPECT_TRUE(test::textAt(shot, "O", 273, 404, 4));
    EXPECT_TRUE(test::textAt(shot, "C", 319, 404, 4));
    EXPECT_EQ(shot[167 * 640 + 256], 4) << "focus frame around the first switch";
    EXPECT_EQ(shot[180 * 640 + 300], 1) << "name field filled with colour 1";
}

TEST_F(Filter, AllRowsOffListsOnlyDrivesParentAndDirectories) {
    folder("SUB/DIR");
    file("SUB/a.gif");
    file("SUB/b.tif");
    ASSERT_EQ(pc::dos::changeDirectory("\\SUB"), 0);
    std::vector<uint16_t> keys;
    for (int row = 0; row < 8; ++row) {
        // Enter flips the switch that has the focus. After the eighth row the letter o stands in
        // for Down and presses OK.
        keys.push_back(keys::Enter);
        keys.push_back(row < 7 ? keys::Down : charKey('o'));
    }
    run(keys);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(block::bytes(pb::filterInclude)[slot], 0) << slot;
    EXPECT_EQ(names(), (Names{"C:", "..", "DIR"}));
    // Still the switch of row 8, 2 * 8 - 1: choosing OK by its letter does not move the focus.
    EXPECT_EQ(filterFocus, 15);
}

TEST_F(Filter, NamePartsAreTypedAndCleaned) {
    file("apple.gif");
    file("berry.gif");
    file("x.jpg");
    file("xy.jpg");
    // GIF row: A*; JPG row: x.y, which keeps x.
    run({keys::Right, keys::Enter, keys::Delete, charKey('A'), charKey('*'), keys::Enter,
         keys::Down, keys::Enter, keys::Delete, charKey('x'), charKey('.'), charKey('y'),
         keys::Enter, charKey('o')});
    // Only the part before the dot can be edited; the row's own extension is put back after it.
    EXPECT_EQ(pattern(0), "A*.gif");
    EXPECT_EQ(pattern(1), "x.jpg");
    EXPECT_EQ(pattern(2), "*.jif");
    // "x" without a star matches that name alone, so xy.jpg is left out, and A* leaves out
    // berry.gif.
    EXPECT_EQ(names(), (Names{"C:", "apple    gif", "x        jpg"}));
    EXPECT_EQ(block::listSelectedIndex, 1);
    EXPECT_EQ(block::listBarRow, 1);
}

TEST_F(Filter, ClearedNameBecomesAStar) {
    setPattern(0, "B*.gif");
    // Editing starts before the first character, so it takes two Deletes to clear "B*".
    run({keys::Right, keys::Enter, keys::Delete, keys::Delete, keys::Enter, charKey('o')});
    EXPECT_EQ(pattern(0), "*.gif");
}

TEST_F(Filter, CancelLeavesTheFilterTheListAndTheScreenAsTheyWere) {
    file("a.gif");
    // The fixture scanned before a.gif existed, so the list is built again to give Cancel
    // something to preserve.
    resetBrowserList(true);
    scanDirectory();
    setUpList();
    hideCursor();
    auto screenBefore = test::screen();
    Names listBefore = names();
    // 113 bytes: eight patterns of 13 and the nine bytes that follow them.
    std::vector<uint8_t> patternsBefore(block::bytes(pb::filterPatterns),
                                        block::bytes(pb::filterPatterns) + 8 * 13 + 8 + 1);
    // Flips a switch and finishes a name edit before cancelling, so changes already accepted
    // inside the dialog must be undone too.
    run({keys::Enter, keys::Right, keys::Enter, charKey('Z'), keys::Enter, charKey('c')});
    std::vector<uint8_t> patternsAfter(block::bytes(pb::filterPatterns),
                                       block::bytes(pb::filterPatterns) + 8 * 13 + 8 + 1);
    EXPECT_EQ(patternsAfter, patternsBefore);
    EXPECT_EQ(names(), listBefore);
    EXPECT_EQ(test::screen(), screenBefore);
}

TEST_F(Filter, FocusIsKeptWhenTheDialogOpensAgain) {
    run({keys::Down, keys::Down, keys::Right, kEsc});
    // Two Downs lead from switch 1 to switch 5, and Right goes to the name field beside it.
    EXPECT_EQ(filterFocus, 6);
    std::vector<uint8_t> shot;
    test::atTick(30, [&shot] {
        hideCursor();
        shot = test::screen();
        test::pushKey(kEsc);
    });
    openFileFilter();
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(shot[(224 - 1) * 640 + 300], 4) << "frame around the name field of row 3";
    EXPECT_EQ(shot[167 * 640 + 256], 7) << "no frame on the first switch";
}

TEST_F(Filter, ClicksMoveTheFocusAndDoubleClicksAct) {
    auto pressAt = [](int tick, uint16_t x, uint16_t y) {
        // Captured by value because the callback runs long after pressAt has returned.
        test::atTick(tick, [x, y] {
            block::mouseX = x;
            block::mouseY = y;
            block::mouseButtons = 1;
        });
        // The button is released one tick later, so that the next press counts as a new click.
        test::atTick(tick + 1, [] { block::mouseButtons = 0; });
    };
    const uint16_t tifSwitchY = 166 + 29 * 3 + 8, jpgNameY = 166 + 29 + 10;
    pressAt(20, 270, tifSwitchY); // a click: the focus moves to TIF's switch
    // Twenty ticks after the first click, too late to pair with it; the press at tick 42 completes
    // the double click.
    pressAt(40, 270, tifSwitchY); // a double click on it: the switch flips
    pressAt(42, 270, tifSwitchY);
    // On another element the first click of the pair focuses it; the double click then
    // edits the name.
    pressAt(80, 320, jpgNameY);
    pressAt(82, 320, jpgNameY);
    test::atTick(100, [] { test::pushKey(charKey('q')); });
    test::atTick(115, [] { test::pushKey(keys::Enter); });
    test::atTick(130, [] { test::pushKey(charKey('o')); });
    openFileFilter();
    EXPECT_EQ(block::bytes(pb::filterInclude)[3], 0);
    EXPECT_EQ(filterFocus, 4);
    // The star is still there because typing inserts before it.
    EXPECT_EQ(pattern(1), "q*.jpg");
}

TEST_F(Filter, FocusMovesFollowTheKeyTable) {
    // Switch 8 Down: OK; OK Right: Cancel; Cancel Up: name field of row 8; Up from row 1
    // does nothing.
    run({keys::PageDown, charKey('2'), charKey('2'), charKey('2'), charKey('2'), charKey('2'),
         charKey('2'), charKey('2'), keys::Down, keys::Right, keys::Up, kEsc});
    EXPECT_EQ(filterFocus, 16);
    // Starts from 16, the name field of row 8. Seven moves up reach 2, the eighth changes nothing,
    // and 4 goes left to switch 1.
    run({charKey('8'), charKey('8'), charKey('8'), charKey('8'), charKey('8'), charKey('8'),
         charKey('8'), charKey('8'), charKey('4'), kEsc});
    EXPECT_EQ(filterFocus, 1);
}

} // namespace
} // namespace kav
