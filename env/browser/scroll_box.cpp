// env/browser/scroll_box.cpp — the scroll box: drawing, movement, mouse and keys.
#include "env/browser/scroll_box.h"

#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/buttons.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/layout.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"

namespace kav {

// Keeps a window of rows over the browser list, with a selection bar and a thumb, and turns keys
// and mouse presses into movement. The state lives mostly in the block: a 1-based selected index,
// a 1-based bar row and the byte offset of the first visible entry. They must satisfy index =
// first visible + bar row - 1, so each movement changes them together. Drawing reads the same
// fields, so the old bar or thumb is erased before they change and redrawn after. Keys move the
// selection and the thumb follows; a drag moves the thumb and the selection follows.
void (*viewSelectedFile)() = nullptr;
// Called by refreshSelection when the selected index differs from the one last shown; may stay
// null.
void (*showSelection)() = nullptr;

namespace {

// Geometry of the main list, from its box.
constexpr Rect kBox = layout::listBox;
constexpr uint16_t kTrackTop = layout::listGroove.y1, kTrackBottom = layout::listGroove.y2;
// kThumbSize is the distance from the top edge to the bottom edge, so the thumb covers 13 pixel
// rows.
constexpr uint16_t kThumbX1 = kBox.x2 - 15, kThumbX2 = kBox.x2 - 3, kThumbSize = 12;
constexpr uint16_t kGrooveX1 = layout::listGroove.x1, kGrooveX2 = layout::listGroove.x2;
// The bar's edges lie just outside the row area on the left, right and top, but its bottom edge is
// the last pixel line of the row. Clearing a row therefore wipes the bottom edge alone;
// drawBar(true) has to remove the others.
constexpr uint16_t kBarX1 = kBox.x1 + 10, kBarX2 = kBox.x2 - 21, kBarTop = kBox.y1 + 13,
                   kBarHeight = 14;
constexpr uint16_t kRowX1 = kBox.x1 + 11, kRowX2 = kBox.x2 - 22, kRowTop = kBox.y1 + 15,
                   kRowBottom = kBox.y1 + 26;
constexpr uint16_t kFirstTextY = 165, kRowHeight = 14, kTextColumn = 5;
// The leading space and the 12 characters of the display field, the first 13 bytes of an entry.
constexpr uint16_t kCharactersPerRow = 13;

constexpr WordField thumbPos{pb::thumbPos};
constexpr ByteField dragging{pb::dragging};

// Distance from the thumb's top to the pointer when a drag began; it keeps the thumb from jumping
// to the pointer.
uint16_t grabOffset = 0;
// The index whose description was shown last; 0 forces the next refresh.
uint16_t shownIndex = 0;

uint16_t entryCount() {
    return browserList.entryCount;
}

void raisedEdges(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t light, uint8_t dark) {
    drawLine(x1, y1, x2, y1, light);
    drawLine(x1, y1, x1, y2, light);
    drawLine(x1, y2, x2, y2, dark);
    drawLine(x2, y1, x2, y2, dark);
}

// Works from the current thumbPos, so it must run before that changes. The groove is repainted
// from the thumb's top down to the track's end.
void eraseThumb() {
    uint16_t top = uint16_t(kTrackTop + thumbPos);
    fillRect(kThumbX1, top, kThumbX2, uint16_t(top + kThumbSize), colour::Grey);
    fillRect(kGrooveX1, top, kGrooveX2, kTrackBottom, colour::DarkGrey);
}

// The thumb at the position the selection gives, when that moved it.
void followSelection() {
    uint16_t position = thumbPosition();
    if (position == thumbPos)
        return;
    eraseThumb();
    thumbPos = position;
    drawThumb();
}

// Moves the bar on the screen and in the block, but not the selected index, which the caller must
// change by the same number of rows.
void moveBar(uint16_t row) {
    drawBar(true);
    block::listBarRow = row;
    drawBar(false);
}

// Takes a 1-based index: 1 gives offset 0, and 5 gives 4 * 19 = 76.
void setTop(uint16_t firstIndex) {
    block::listTopOffset = uint16_t((firstIndex - 1) * kEntrySize);
}

// The focus a Right key (or keypad 6) gives, by the bar's row.
uint8_t focusRight(uint16_t row, bool keypad) {
    if (row <= 9)
        return focus::Editor;
    if (keypad)
        return row <= 14 ? focus::Colours16M : focus::ColourMode;
    if (row <= 13)
        return 6; // 640x350
    return row == 14 ? focus::Colours16 : focus::ShowThumbnail;
}

// The bar moves down until it reaches the last row; from then on it stays there and the list moves
// under it by one entry.
void scrollDown() {
    if (block::listSelectedIndex == entryCount())
        return;
    block::listSelectedIndex = uint16_t(block::listSelectedIndex + 1);
    if (block::listBarRow < kVisibleRows) {
        moveBar(uint16_t(block::listBarRow + 1));
        return;
    }
    block::listTopOffset = uint16_t(block::listTopOffset + kEntrySize);
    drawRows();
    // drawRows has just painted over the bar's bottom edge, so the bar is drawn again though its
    // row is the same.
    drawBar(false);
}

void scrollUp() {
    if (block::listSelectedIndex == 1)
        return;
    block::listSelectedIndex = uint16_t(block::listSelectedIndex - 1);
    if (block::listBarRow > 1) {
        moveBar(uint16_t(block::listBarRow - 1));
        return;
    }
    block::listTopOffset = uint16_t(block::listTopOffset - kEntrySize);
    drawRows();
    drawBar(false);
}

void scrollHome() {
    if (block::listSelectedIndex == 1)
        return;
    drawBar(true);
    if (firstVisibleIndex() != 1) {
        block::listTopOffset = 0;
        drawRows();
    }
    block::listSelectedIndex = 1;
    block::listBarRow = 1;
    drawBar(false);
}

void scrollEnd() {
    drawBar(true);
    // Scrolls when more entries than one window remain from the first visible one. With 40 entries
    // and 16 rows the first visible becomes 25, and the bar goes to row 16.
    if (entryCount() - firstVisibleIndex() + 1 > kVisibleRows) {
        setTop(uint16_t(entryCount() - kVisibleRows + 1));
        drawRows();
    }
    block::listSelectedIndex = entryCount();
    block::listBarRow = entryCount() < kVisibleRows ? entryCount() : kVisibleRows;
    drawBar(false);
}

// Moves a whole window while more than a window of entries lies below, keeping the bar's row;
// otherwise it goes to the last entry. With 40 entries, 16 rows and the first visible at 1, 24 lie
// below, so the first becomes 17. Next time 8 lie below, so it becomes 25 and entry 40 is
// selected.
void scrollPageDown() {
    if (block::listSelectedIndex == entryCount())
        return;
    uint16_t first = firstVisibleIndex();
    uint16_t lastVisible = uint16_t(first + kVisibleRows - 1);
    uint16_t below = lastVisible < entryCount() ? uint16_t(entryCount() - lastVisible) : 0;
    drawBar(true);
    if (below > kVisibleRows) {
        block::listTopOffset = uint16_t(block::listTopOffset + kVisibleRows * kEntrySize);
        block::listSelectedIndex = uint16_t(block::listSelectedIndex + kVisibleRows);
        drawRows();
    } else if (below >= 1) {
        setTop(uint16_t(entryCount() - kVisibleRows + 1));
        block::listSelectedIndex = entryCount();
        block::listBarRow = kVisibleRows;
        drawRows();
    } else {
        block::listSelectedIndex = entryCount();
        block::listBarRow = uint16_t(entryCount() - first + 1);
    }
    drawBar(false);
}

// The mirror of scrollPageDown: from first visible 25, with 16 rows, it goes to 9, and from there,
// with just 8 entries above, to entry 1.
void scrollPageUp() {
    if (block::listSelectedIndex == 1)
        return;
    uint16_t first = firstVisibleIndex();
    drawBar(true);
    if (first == 1) {
        block::listSelectedIndex = 1;
        block::listBarRow = 1;
    } else if (first - 1 > kVisibleRows) {
        block::listTopOffset = uint16_t(block::listTopOffset - kVisibleRows * kEntrySize);
        block::listSelectedIndex = uint16_t(block::listSelectedIndex - kVisibleRows);
        drawRows();
    } else {
        block::listTopOffset = 0;
        block::listSelectedIndex = 1;
        block::listBarRow = 1;
        drawRows();
    }
    drawBar(false);
}

// The row of a mouse y in the window (may be outside 1 ... 16).
// The rows lie far below y 79, so the division never meets a negative number.
int rowOfY(uint16_t y) {
    // Row 1 covers y 163 to 176: (163 - 79) / 14 = 6, less 5 is 1. Row 16 ends at 386.
    return y < 79 ? 0 : (y - 79) / kRowHeight - 5;
}

// Sets the shared text request for the list's font, runs draw and puts the caller's settings back.
// It takes a plain function pointer, so the lambdas passed in cannot capture anything.
void withListText(void (*draw)()) {
    TextRequest& request = textRequest();
    const Font* font = request.font;
    uint8_t units = request.columnUnits, full = request.fullColour;
    int8_t spacing = request.letterSpacing;
    request.font = &fixedFont;
    request.columnUnits = 1;
    request.fullColour = 1;
    request.letterSpacing = 0;
    draw();
    request.font = font;
    request.columnUnits = units;
    request.fullColour = full;
    request.letterSpacing = spacing;
}

// The name of the entry on window row `row` (1-based), when there is one, in the list's
// colour over whatever the row shows; text is transparent, so only glyph pixels change.
// Runs inside withListText.
void drawRowText(uint16_t row) {
    uint16_t index = uint16_t(firstVisibleIndex() + row - 1);
    if (index > entryCount())
        return;
    const char* text = reinterpret_cast<const char*>(&browserEntry(index));
    drawTextAt(text, kCharactersPerRow, kTextColumn, uint16_t(kFirstTextY + kRowHeight * (row - 1)),
               colour::Blue);
}

} // namespace

// Offset 0 gives entry 1, and 38 gives entry 3; entry 0, the blank one, is not shown.
uint16_t firstVisibleIndex() {
    return uint16_t(block::listTopOffset / kEntrySize + 1);
}

uint16_t thumbPosition() {
    uint16_t selected = block::listSelectedIndex;
    // Without this, the first of 4 entries would put the thumb a quarter of the way down.
    if (selected <= 1 || entryCount() == 0)
        return 0;
    // Rounded down to whole percents before scaling: entry 50 of 300 gives 16, and with a track
    // length of 200 the thumb stands at 32. The last entry gives 100, the end of the track.
    uint32_t percent = uint32_t(selected) * 100 / entryCount();
    return uint16_t(percent * block::trackLength / 100);
}

// Common entry for the six movements. An empty list is left alone, so the movement functions can
// rely on at least one entry; the thumb is brought into line afterwards.
void scrollAction(uint8_t code) {
    if (entryCount() == 0)
        return;
    switch (code) {
    case ScrollDown:
        scrollDown();
        break;
    case ScrollUp:
        scrollUp();
        break;
    case ScrollHome:
        scrollHome();
        break;
    case ScrollEnd:
        scrollEnd();
        break;
    case ScrollPageDown:
        scrollPageDown();
        break;
    case ScrollPageUp:
        scrollPageUp();
        break;
    default:
        return;
    }
    followSelection();
}

void selectRow(uint16_t y) {
    if (entryCount() == 0)
        return;
    int row = rowOfY(y);
    if (row < 1 || row > kVisibleRows)
        return;
    uint16_t first = firstVisibleIndex();
    // A click below the last entry selects that entry: with 5 entries from the top, row 9 becomes
    // row 5.
    if (first + row - 1 > entryCount())
        row = entryCount() - first + 1;
    if (row == block::listBarRow)
        return;
    // Index and bar row change by the same amount: from index 20 on row 4, a click on row 7 gives
    // 23.
    block::listSelectedIndex = uint16_t(block::listSelectedIndex + row - block::listBarRow);
    moveBar(uint16_t(row));
    followSelection();
}

// Handles a press on the track and each later call while the button is held. Above or below the
// thumb it pages; on the thumb it starts a drag, which goes on until listButtonReleased clears the
// flag.
void trackPress(uint16_t y) {
    uint16_t thumbTop = uint16_t(kTrackTop + thumbPos);
    if (dragging != 1) {
        if (y < kTrackTop || y > kTrackBottom)
            return;
        if (y < thumbTop) {
            // While the button stays down, paging keeps its direction. If the thumb has passed the
            // pointer, the opposite side does nothing, so the list does not swing back and forth.
            if (block::pageDownHeld != 1) {
                block::pageUpHeld = 1;
                scrollAction(ScrollPageUp);
                waitRetrace(7);
            }
            return;
        }
        if (y > thumbTop + kThumbSize) {
            if (block::pageUpHeld != 1) {
                block::pageDownHeld = 1;
                scrollAction(ScrollPageDown);
                waitRetrace(7);
            }
            return;
        }
        // Paging has brought the thumb under the pointer; that must not turn into a drag before
        // the button is released.
        if (block::pageUpHeld == 1 || block::pageDownHeld == 1)
            return;
        dragging = 1;
        grabOffset = uint16_t(y - thumbTop);
    }
    // Signed, because the pointer may be above the track during a drag and the difference may fall
    // below zero; the result is then held within the thumb's travel.
    int top = int(y) - grabOffset;
    int highest = kTrackTop, lowest = kTrackTop + block::trackLength;
    top = top < highest ? highest : top > lowest ? lowest : top;
    if (top == thumbTop)
        return;
    eraseThumb();
    thumbPos = uint16_t(top - kTrackTop);
    drawThumb();
    // The selection follows the thumb here. followSelection is not called, since its whole
    // percents would pull the thumb away from the pointer.
    thumbToIndex();
}

void thumbToIndex() {
    if (entryCount() == 0 || block::trackLength == 0)
        return;
    // Maps position 0 to entry 1 and the end of the track to the last entry. With 101 entries, a
    // track of 200 and thumbPos 50, it gives 100 * 50 / 200 + 1 = 26. The product needs 32 bits.
    uint16_t index = uint16_t(uint32_t(entryCount() - 1) * thumbPos / block::trackLength + 1);
    uint16_t selected = block::listSelectedIndex;
    if (index == selected)
        return;
    // The bar takes up as much of the move as the window allows, and the list scrolls by the rest.
    // From index 10 on row 10 to index 26, row 26 is cut to 16 and the offset becomes 10 entries,
    // making 11 the first visible.
    int row = block::listBarRow;
    if (index > selected) {
        row += index - selected;
        if (row > kVisibleRows)
            row = kVisibleRows;
    } else {
        row -= selected - index;
        if (row < 1)
            row = 1;
    }
    drawBar(true);
    uint16_t oldTop = block::listTopOffset;
    block::listSelectedIndex = index;
    block::listBarRow = uint16_t(row);
    block::listTopOffset = uint16_t((index - row) * kEntrySize);
    if (block::listTopOffset != oldTop)
        drawRows();
    drawBar(false);
}

// A file goes to the viewSelectedFile hook, if one is set. A drive, the parent or a sub-directory
// is opened and the list read again; if the change of directory fails, the list and screen stay as
// they are.
void openSelected() {
    if (entryCount() == 0)
        return;
    if (block::listSelectedIndex > browserList.lastDirIndex) {
        if (viewSelectedFile)
            viewSelectedFile();
        return;
    }
    if (!openDirectoryEntry(block::listSelectedIndex))
        return;
    uint16_t oldRow = block::listBarRow;
    drawBar(true);
    resetBrowserList(true);
    scanDirectory();
    // The old bar row becomes the selected index in the new list, shown from its first entry. If
    // the list is shorter, the last entry is taken: row 12 in a list of 5 becomes 5, and an empty
    // list gives 1.
    block::listSelectedIndex = oldRow;
    block::listTopOffset = 0;
    if (block::listSelectedIndex > entryCount()) {
        uint16_t last = entryCount() == 0 ? 1 : entryCount();
        block::listSelectedIndex = last;
        block::listBarRow = last;
    }
    drawRows();
    drawBar(false);
    followSelection();
    drawPathLine();
    // The index may be the same as before while the entry behind it is another one, so the
    // description has to be forced.
    forgetShownSelection();
    refreshSelection();
}

void drawFrame() {
    drawScrollBoxFrame();
    // The travel of the thumb's top edge, not the height of the track; thumbPos runs from 0 to
    // this value.
    block::trackLength = uint16_t(kTrackBottom - kTrackTop - kThumbSize);
    drawThumb();
}

void clearRows() {
    for (uint16_t k = 0; k < kVisibleRows; ++k)
        fillRect(kRowX1, uint16_t(kRowTop + kRowHeight * k), kRowX2,
                 uint16_t(kRowBottom + kRowHeight * k), colour::Grey);
}

void drawRows() {
    withListText([] {
        for (uint16_t k = 0; k < kVisibleRows; ++k) {
            uint16_t y = uint16_t(kRowTop + kRowHeight * k);
            fillRect(kRowX1, y, kRowX2, uint16_t(kRowBottom + kRowHeight * k), colour::Grey);
            drawRowText(uint16_t(k + 1));
        }
    });
}

// Takes the row from the block, so to move the bar, erase first, then change listBarRow, then
// draw. Erasing paints the four edges grey.
void drawBar(bool erase) {
    uint16_t top = uint16_t(kBarTop + kRowHeight * (block::listBarRow - 1));
    uint16_t bottom = uint16_t(top + kBarHeight - 1);
    if (erase)
        raisedEdges(kBarX1, top, kBarX2, bottom, colour::Grey, colour::Grey);
    else
        raisedEdges(kBarX1, top, kBarX2, bottom, colour::White, colour::DarkGrey);
    // The bar's bottom edge runs along the last pixel row of the text, where an underscore
    // lies: the name goes back over the edges, glyph pixels only, so that the bar neither
    // hides it nor wipes it out when it moves on.
    withListText([] { drawRowText(block::listBarRow); });
}

void drawThumb() {
    uint16_t top = uint16_t(kTrackTop + thumbPos);
    uint16_t bottom = uint16_t(top + kThumbSize);
    fillRect(kThumbX1, top, kThumbX2, bottom, colour::Grey);
    raisedEdges(kThumbX1, top, kThumbX2, bottom, colour::White, colour::DarkGrey);
}

// Reads the directory and checks the stored position but draws nothing. The buffers must exist
// before the list is reset and filled.
void loadList() {
    allocateBrowserBuffers();
    resetBrowserList(false);
    scanDirectory();
    // A stored position beyond a list that has shrunk since goes back to the top.
    if (block::listSelectedIndex > entryCount() || block::listSelectedIndex == 0 ||
        block::listBarRow == 0 || block::listBarRow > kVisibleRows ||
        block::listBarRow > block::listSelectedIndex) {
        block::listSelectedIndex = 1;
        block::listBarRow = 1;
        block::listTopOffset = 0;
    } else {
        // The offset is worked out from index and row, not taken as stored: index 20 on row 4
        // makes 17 the first visible. A row greater than the index would give a first entry below
        // 1, which is why that case was sent to the top.
        setTop(uint16_t(block::listSelectedIndex - block::listBarRow + 1));
    }
}

// Expects the list and the selection to be ready. trackLength must be set before thumbPosition
// uses it, and the whole track is repainted so that no earlier thumb remains.
void setUpList() {
    block::trackLength = uint16_t(kTrackBottom - kTrackTop - kThumbSize);
    fillRect(kThumbX1, kTrackTop, kThumbX2, uint16_t(kTrackBottom), colour::Grey);
    fillRect(kGrooveX1, kTrackTop, kGrooveX2, kTrackBottom, colour::DarkGrey);
    thumbPos = thumbPosition();
    drawThumb();
    drawRows();
    drawBar(false);
}

// Keeps the position if the list has not shrunk, and goes to the first entry if it has.
void rescanAndRedraw() {
    uint16_t oldCount = entryCount();
    resetBrowserList(false);
    scanDirectory();
    clearRows();
    if (entryCount() < oldCount) {
        if (entryCount() == 0) {
            // Set by hand, because scrollAction returns at once on an empty list. With entries
            // left, the old values must stay, since scrollHome needs the old row to erase the bar.
            block::listSelectedIndex = 1;
            block::listBarRow = 1;
            block::listTopOffset = 0;
        }
        scrollAction(ScrollHome);
    }
    drawRows();
    drawBar(false);
}

void listPress(uint16_t x, uint16_t y) {
    // Tested first, so that a drag goes on when the pointer leaves the track for the arrows or the
    // names.
    if (dragging == 1) {
        trackPress(y);
    } else if (y >= 149 && y <= 160) {
        if (entryCount() != 0) {
            scrollAction(ScrollUp);
            // Holds repeated calls to one step per retrace.
            waitRetrace(1);
        }
    } else if (y >= 389 && y <= 400) {
        if (entryCount() != 0) {
            scrollAction(ScrollDown);
            waitRetrace(1);
        }
    } else if (y >= 161 && y <= 388 && (x < 39 || x > 149)) {
        trackPress(y);
    } else if (y >= 161 && y <= 388) {
        selectRow(y);
    }
    showCursor();
}

void listDoubleClick(uint16_t y) {
    // Opens just the entry under the bar; a double click on another row, or on the empty space
    // below the last entry, opens nothing.
    if (rowOfY(y) == int(block::listBarRow))
        openSelected();
    showCursor();
}

// Ends both drag and paging. Without clearing the two paging flags, the next press could not start
// a drag or page the other way.
void listButtonReleased() {
    if (dragging == 1)
        drawThumb();
    dragging = 0;
    block::pageUpHeld = 0;
    block::pageDownHeld = 0;
    showCursor();
}

bool listDragging() {
    return dragging == 1;
}

void listKey(uint16_t key) {
    uint8_t character = keyCharacter(key);
    uint8_t code = 0;
    if (key == keys::Down || character == '2')
        code = ScrollDown;
    else if (key == keys::Up || character == '8')
        code = ScrollUp;
    else if (key == keys::Home || character == '7')
        code = ScrollHome;
    else if (key == keys::End || character == '1')
        code = ScrollEnd;
    else if (key == keys::PageDown || character == '3')
        code = ScrollPageDown;
    else if (key == keys::PageUp || character == '9')
        code = ScrollPageUp;
    if (code != 0) {
        scrollAction(code);
        // Drops keys that piled up while the list was being drawn, so it does not run on after the
        // key is released.
        flushKeyboard();
    } else if (key == keys::Enter) {
        openSelected();
    } else if (key == keys::Right || character == '6') {
        leaveList();
        // The second argument is true when the digit 6 brought us here, which picks other targets
        // than the Right key on rows 10 and below.
        setFocus(focusRight(block::listBarRow, key != keys::Right));
    }
    showCursor();
}

// Compares indexes, not entries, so code that replaces the list must call forgetShownSelection
// first.
void refreshSelection() {
    if (shownIndex == block::listSelectedIndex)
        return;
    shownIndex = block::listSelectedIndex;
    if (showSelection)
        showSelection();
}

void forgetShownSelection() {
    shownIndex = 0;
}

// Clears just the two variables held here; thumbPos and dragging are fields of the block, and the
// two hooks keep their values.
void resetScrollBoxModule() {
    grabOffset = 0;
    shownIndex = 0;
}

} // namespace kav
