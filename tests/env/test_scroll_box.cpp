// The scroll box: thumb position, the movement actions, mouse selection, the track with
// page scrolling and dragging, the list's keys and opening a directory.
#include <gtest/gtest.h>

#include <cstdio>

#include "browser_machine.h"
#include "env/buttons.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"

namespace kav {
namespace {

using test::pixel;

// Drives the list box of the file browser by keys, scroll actions, row clicks and track presses,
// then checks the selection left in the shared block and the pixels left on the screen. A test
// builds a list with makeList or scans real folders, places the bar with select, acts and compares
// with expectState. The three numbers compared there hang together: first visible entry = selected
// index - bar row + 1, in a window of 16 rows. Track presses share a state, a drag or a paging
// direction, that lasts until listButtonReleased.
struct ScrollBox : test::BrowserMachine {
    void SetUp() override {
        BrowserMachine::SetUp();
        setPalette();
        fillRect(0, 0, 639, 479, 8);
        drawFrame();
    }

    // A list of `count` entries named E1, E2, ... with the selection on entry 1.
    void makeList(uint16_t count) {
        resetBrowserList(true);
        for (uint16_t i = 1; i <= count; ++i) {
            BrowserEntry& entry = browserEntry(i);
            // Spaces go in first and the name is copied over them without its zero byte, so a
            // short name stays padded and the terminator field ends the text.
            std::memset(&entry, ' ', 14);
            entry.terminator = 0;
            char name[13];
            std::snprintf(name, sizeof name, "E%u", i);
            std::memcpy(entry.displayName, name, std::strlen(name));
        }
        browserList.entryCount = browserList.lastDirIndex = count;
        // An empty list also gets index 1 and row 1, the state that the empty-list test expects to
        // survive.
        select(1, 1);
    }
    void select(uint16_t index, uint16_t row) {
        block::listSelectedIndex = index;
        block::listBarRow = row;
        // The offset counts the bytes of the entries above the window: index 40 on row 5 skips 35
        // entries, so entry 36 is the first visible. The index must not be smaller than the row,
        // or the unsigned value wraps.
        block::listTopOffset = uint16_t((index - row) * kEntrySize);
        setUpList();
    }
    // Gives a mouse y five pixels into a row 14 pixels high: 168 for row 1, 294 for row 10.
    static uint16_t rowY(int row) { return uint16_t(163 + 14 * (row - 1) + 5); }
    static void expectState(uint16_t index, uint16_t row, uint16_t first) {
        EXPECT_EQ(block::listSelectedIndex, index);
        EXPECT_EQ(block::listBarRow, row);
        EXPECT_EQ(firstVisibleIndex(), first);
    }
    // The bar is recognised by its raised frame, light (15) on the left and top edges and dark (8)
    // on the right and bottom ones. For row 5 the top edge is at 163 + 56 = 219.
    static void expectBarOn(int row) {
        int top = 163 + 14 * (row - 1);
        EXPECT_EQ(pixel(40, top), 15);
        EXPECT_EQ(pixel(100, top), 15);
        EXPECT_EQ(pixel(149, top + 13), 8);
        EXPECT_EQ(pixel(40, top + 6), 15);
        EXPECT_EQ(pixel(149, top + 6), 8);
    }
};

TEST_F(ScrollBox, ThumbPositionFollowsTheSelection) {
    struct Case {
        uint16_t index, count, position;
    };
    // The values agree with a whole percentage taken first: entry 3 of 7 is 42 percent, and 42 *
    // 214 / 100 is 89, where the plain proportion 3 * 214 / 7 would be 91. Entry 1 is a case of
    // its own, since 1 percent of 214 would already be 2.
    const Case cases[] = {{1, 1, 0},      {1, 100, 0}, {2, 2, 214},
                          {50, 100, 107}, {3, 7, 89},  {100, 100, 214}};
    for (const Case& c : cases) {
        browserList.entryCount = c.count;
        block::listSelectedIndex = c.index;
        EXPECT_EQ(thumbPosition(), c.position) << c.index << " of " << c.count;
    }
}

TEST_F(ScrollBox, RowsShowTheEntriesAndTheBarSitsOnItsRow) {
    makeList(20);
    auto shot = test::screen();
    EXPECT_TRUE(test::textAt(shot, "E1", 48, 165, 1));
    EXPECT_TRUE(test::textAt(shot, "E16", 48, 165 + 14 * 15, 1));
    expectBarOn(1);
    EXPECT_EQ(pixel(155, 162), 15) << "thumb at the top of the track";
    // Together with the light corner at (155, 162) this makes the thumb 13 pixels wide and 13
    // high.
    EXPECT_EQ(pixel(167, 174), 8);
}

// The underscore of "E_n" lies in the last pixel row of the text, the row of the bar's
// bottom edge: pixels 57 ... 63 of the second character, y 176 on row 1.
void expectUnderscore(int row, const char* when) {
    int y = 176 + 14 * (row - 1);
    for (int x = 57; x <= 63; ++x)
        EXPECT_EQ(pixel(x, y), 1) << "row " << row << " x " << x << " " << when;
}

TEST_F(ScrollBox, NamesKeepTheirUnderscoresUnderTheBarAndAfterItLeaves) {
    makeList(3);
    for (uint16_t i = 1; i <= 3; ++i)
        browserEntry(i).displayName[1] = '_';
    // The names changed after makeList had drawn them, so the list has to be drawn again.
    setUpList();
    expectUnderscore(1, "on the bar");
    EXPECT_EQ(pixel(56, 176), 8) << "the bar's bottom edge beside the underscore";
    EXPECT_EQ(pixel(100, 176), 8);
    scrollAction(ScrollDown);
    expectUnderscore(1, "after the bar left");
    EXPECT_EQ(pixel(56, 176), 7) << "the old bar's edge erased";
    EXPECT_EQ(pixel(100, 176), 7);
    expectUnderscore(2, "on the bar");
    EXPECT_EQ(pixel(100, 190), 8);
    selectRow(rowY(3));
    expectUnderscore(2, "after the bar left");
    expectUnderscore(3, "on the bar");
    scrollAction(ScrollHome);
    expectUnderscore(3, "after Home");
    expectUnderscore(1, "on the bar again");
}

// Whatever moves the bar, the rows end as drawing them and the bar afresh gives: no name
// keeps a trace of the bar having passed, and nothing else on the screen changes.
TEST_F(ScrollBox, EveryMoveLeavesTheRowsAsAFreshDrawing) {
    makeList(40);
    for (uint16_t i = 1; i <= 40; ++i)
        browserEntry(i).displayName[1] = '_';
    setUpList();
    const uint8_t moves[] = {ScrollDown,   ScrollDown,     ScrollEnd,    ScrollUp,
                             ScrollPageUp, ScrollPageDown, ScrollPageUp, ScrollHome};
    auto expectFresh = [](const char* what) {
        // The mouse cursor must be off before the first shot, or the two pictures could differ by
        // the cursor alone. The fresh drawing then stays on the screen as the start of the next
        // move, so a trace is blamed on the move that left it.
        hideCursor();
        auto moved = test::screen();
        drawRows();
        drawBar(false);
        EXPECT_EQ(test::screen(), moved) << what;
    };
    for (uint8_t code : moves) {
        scrollAction(code);
        // The temporary string lives until the end of the full expression, so the pointer stays
        // valid during the whole call.
        expectFresh(("scroll action " + std::to_string(code)).c_str());
    }
    selectRow(rowY(9));
    expectFresh("a row clicked");
    trackPress(uint16_t(162 + thumbPosition() + 5)); // grab the thumb, drag it a little
    trackPress(240);
    listButtonReleased();
    // The thumb was grabbed 5 pixels below its top, so y 240 puts it at 240 - 162 - 5 = 73. That
    // is 73 / 214 of 40 entries, about 13.6, and entry 14 is expected. It is within the first 16
    // entries, so the window does not scroll.
    expectState(14, 14, 1);
    expectFresh("the thumb dragged");
}

TEST_F(ScrollBox, EndOnAShortListPutsTheBarOnTheLastEntry) {
    makeList(5);
    scrollAction(ScrollEnd);
    expectState(5, 5, 1);
    expectBarOn(5);
    EXPECT_EQ(pixel(40, 163), 7) << "the old bar is erased";
    EXPECT_EQ(pixel(155, 162 + 214), 15) << "thumb at the end of the track";
}

TEST_F(ScrollBox, EndFromTheLastRowScrollsToTheEnd) {
    makeList(40);
    select(16, 16);
    scrollAction(ScrollEnd);
    // The last page of 40 entries begins at 40 - 16 + 1 = 25.
    expectState(40, 16, 25);
    EXPECT_TRUE(test::textAt(test::screen(), "E40", 48, 165 + 14 * 15, 1));
}

TEST_F(ScrollBox, PageDownWithExactlySixteenBelowShowsTheLastPage) {
    makeList(32);
    // Entries 1 to 16 are visible and exactly 16 lie below. The bar then goes to the very last
    // entry instead of keeping its row, unlike a page with more entries below.
    scrollAction(ScrollPageDown);
    expectState(32, 16, 17);
    EXPECT_TRUE(test::textAt(test::screen(), "E17", 48, 165, 1));
}

TEST_F(ScrollBox, PagingMovesByOnePageAndStopsAtTheEnds) {
    makeList(50);
    select(3, 3);
    scrollAction(ScrollPageDown); // 34 below: one page
    expectState(19, 3, 17);
    scrollAction(ScrollPageUp); // 16 above: back to the top
    expectState(1, 1, 1);
    select(40, 5); // first visible 36: 35 above
    scrollAction(ScrollPageUp);
    expectState(24, 5, 20);
    // The window starts at entry 36 and has room up to 51, so entry 50 stands on row 15 and no
    // scrolling is needed.
    select(49, 14); // the last entry is visible: the bar moves to it
    scrollAction(ScrollPageDown);
    expectState(50, 15, 36);
}

TEST_F(ScrollBox, DownAndUpScrollOneLineAtTheEdgesOfTheWindow) {
    makeList(20);
    select(16, 16);
    // The bar is already on the lowest row, so it stays there and the list moves up by one entry.
    scrollAction(ScrollDown);
    expectState(17, 16, 2);
    select(2, 1);
    scrollAction(ScrollUp);
    expectState(1, 1, 1);
    scrollAction(ScrollUp);
    expectState(1, 1, 1);
}

TEST_F(ScrollBox, EmptyListIgnoresKeysBorderScrollingAndClicks) {
    makeList(0);
    auto before = test::screen();
    for (uint8_t code = 1; code <= 6; ++code)
        scrollAction(code);
    selectRow(rowY(3));
    listPress(100, 150); // top strip
    listPress(100, 395); // bottom strip
    listPress(100, rowY(2));
    openSelected();
    // A cursor drawn by one of the calls above must not count as a change of the list.
    hideCursor();
    expectState(1, 1, 1);
    EXPECT_EQ(test::screen(), before);
}

TEST_F(ScrollBox, ClickBelowTheLastEntrySelectsTheLastEntry) {
    makeList(5);
    // Row 10 lies inside the box but has no entry; the click is taken as one on entry 5.
    selectRow(rowY(10));
    expectState(5, 5, 1);
    selectRow(rowY(2));
    expectState(2, 2, 1);
    selectRow(161); // above row 1
    expectState(2, 2, 1);
}

TEST_F(ScrollBox, BorderStripsScrollOneEntryPerPress) {
    makeList(20);
    listPress(100, 395);
    // A second press without a release in between still counts, unlike the paging of the track,
    // which keeps its direction until the release.
    listPress(100, 395);
    expectState(3, 3, 1);
    listPress(100, 152);
    expectState(2, 2, 1);
}

TEST_F(ScrollBox, DraggingTheThumbToBothEndsSelectsTheLastAndTheFirstEntry) {
    makeList(100);
    trackPress(167); // on the thumb at the top: a drag with grab offset 5
    EXPECT_EQ(block::listSelectedIndex, 1);
    // The wanted position, 479 - 162 - 5 = 312, is beyond the end of the track at 214, so it is
    // held there and the last entry is selected.
    listPress(160, 479); // far below, still dragging
    expectState(100, 16, 85);
    EXPECT_EQ(pixel(155, 162 + 214), 15);
    listPress(60, 100); // far above, over the rows: the drag goes on
    expectState(1, 1, 1);
    listButtonReleased();
    // The thumb covers y 162 to 174 now, so 300 is below it. The page moves by 16 entries and the
    // bar keeps row 1.
    listPress(160, 300); // no longer dragging: a page click below the thumb
    expectState(17, 1, 17);
}

TEST_F(ScrollBox, HeldPageScrollDoesNotReverseWithinOnePress) {
    makeList(100);
    select(50, 1);
    uint16_t thumbTop = uint16_t(162 + thumbPosition());
    // Entry 50 of 100 puts the thumb at 107, its top at y 269; y 309 is clear of its 13 rows.
    trackPress(uint16_t(thumbTop + 40)); // below the thumb: page down
    expectState(66, 1, 66);
    // The first press fixed the direction as down. Without this rule a held button would page back
    // and forth once the thumb has passed the mouse.
    trackPress(163); // above the thumb in the same press: ignored
    expectState(66, 1, 66);
    listButtonReleased();
    trackPress(163);
    expectState(50, 1, 50);
}

TEST_F(ScrollBox, MovementKeysFlushTheTypeAhead) {
    makeList(20);
    test::pushKey(keys::Down);
    test::pushKey(keys::Down);
    test::pushKey(keys::Down);
    // One key is read here and two are still queued; the list moves by one entry and the others
    // must be thrown away.
    listKey(readKey());
    expectState(2, 2, 1);
    EXPECT_FALSE(keyWaiting());
    listKey(uint16_t(0x4F31)); // keypad 1 with Num Lock: End
    expectState(20, 16, 5);
}

TEST_F(ScrollBox, RightAndKeypadSixGiveTheFocusByTheBarRow) {
    struct Case {
        uint16_t row, key;
        uint8_t focus;
    };
    const uint16_t right = keys::Right, keypad6 = 0x4D36;
    const Case cases[] = {{1, right, 1},     {9, right, 1},     {10, right, 6},
                          {13, right, 6},    {14, right, 12},   {15, right, 17},
                          {16, right, 17},   {9, keypad6, 1},   {10, keypad6, 16},
                          {14, keypad6, 16}, {15, keypad6, 22}, {16, keypad6, 22}};
    makeList(30);
    for (const Case& c : cases) {
        select(c.row, c.row);
        // The previous case took the keyboard away from the list, so both fields are put back
        // before each key.
        block::focusNumber = 0;
        block::listHasFocus = 1;
        listKey(c.key);
        EXPECT_EQ(block::focusNumber, c.focus) << "row " << c.row << " key " << c.key;
        EXPECT_EQ(block::listHasFocus, 0);
        EXPECT_EQ(pixel(125, 155), 4) << "the lamp turns red";
    }
}

TEST_F(ScrollBox, OpeningADirectoryFromRowTwelveLandsOnTheLastOfFiveEntries) {
    for (int i = 0; i < 15; ++i)
        folder("D" + std::to_string(10 + i));
    for (const char* sub : {"S1", "S2", "S3"})
        folder(std::string("D20/") + sub);
    resetBrowserList(true);
    scanDirectory();
    select(12, 12);
    // One entry comes before the folders, so D10 is entry 2 and D20 is entry 12. The name is
    // padded, hence the comparison of three characters.
    ASSERT_EQ(std::string(browserEntry(12).displayName, 3), "D20");
    listKey(keys::Enter);
    // The bar was on row 12 but the new list has five entries, so the row is cut down to 5.
    expectState(5, 5, 1);
    EXPECT_EQ(browserList.entryCount, 5);
    auto shot = test::screen();
    EXPECT_TRUE(test::textAt(shot, "..", 48, 165 + 14, 1));
    EXPECT_TRUE(test::textAt(shot, "S3", 48, 165 + 14 * 4, 1));
    EXPECT_TRUE(test::textAt(shot, "D20", 64, 137, 7)) << "the path line";
    expectBarOn(5);
}

TEST_F(ScrollBox, DoubleClickOpensOnlyOnTheBarRow) {
    folder("ONE/TWO");
    resetBrowserList(true);
    scanDirectory();
    select(2, 2);
    listDoubleClick(rowY(1));
    EXPECT_EQ(browserList.entryCount, 2) << "not the bar's row: nothing opens";
    listDoubleClick(rowY(2));
    char directory[64] = {};
    // Drive 0 means the current drive. DOS gives the path without the drive letter and the leading
    // backslash, in up to 64 bytes.
    pc::dos::getCurrentDirectory(0, directory);
    EXPECT_STREQ(directory, "ONE");
}

TEST_F(ScrollBox, RescanKeepsThePositionUnlessTheListGotShorter) {
    for (int i = 0; i < 20; ++i)
        file("p" + std::to_string(10 + i) + ".gif");
    resetBrowserList(true);
    scanDirectory();
    select(18, 10);
    file("p99.gif");
    rescanAndRedraw();
    expectState(18, 10, 9);
    std::filesystem::remove(root / "p99.gif");
    // Two files go, so the list shrinks from 22 entries to 20. Index 18 would still exist, yet a
    // shorter list sends the bar back to the first entry.
    std::filesystem::remove(root / "p10.gif");
    rescanAndRedraw();
    expectState(1, 1, 1);
    EXPECT_TRUE(test::textAt(test::screen(), "p11", 48, 165 + 14, 1));
    expectBarOn(1);
}

TEST_F(ScrollBox, LoadingKeepsTheStoredPositionInsideTheList) {
    for (int i = 0; i < 9; ++i)
        file("p" + std::to_string(i) + ".gif");
    block::listSelectedIndex = 8;
    block::listBarRow = 3;
    loadList();
    // The test stored an index and a row but no top offset; loadList has to work out the first
    // visible entry, 8 - 3 + 1 = 6.
    expectState(8, 3, 6);
    block::listSelectedIndex = 40; // stored before files went away
    block::listBarRow = 16;
    loadList();
    expectState(1, 1, 1);
}

TEST_F(ScrollBox, SelectionFeedbackRunsOncePerChange) {
    // A static variable can be used by the lambda without a capture. It is set to 0 again because
    // its initialiser runs once per process, even if the test is repeated.
    static int calls = 0;
    calls = 0;
    showSelection = [] { ++calls; };
    makeList(10);
    refreshSelection();
    refreshSelection();
    EXPECT_EQ(calls, 1);
    scrollAction(ScrollDown);
    refreshSelection();
    EXPECT_EQ(calls, 2);
    // The hook outlives the test, so it is cleared to keep it out of the tests that follow.
    showSelection = nullptr;
}

} // namespace
} // namespace kav
