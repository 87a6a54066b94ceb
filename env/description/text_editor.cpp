// env/description/text_editor.cpp — the editor's screen, key loop and closing.
#include "env/description/text_editor.h"

#include <cstring>

#include "env/buttons.h"
#include "env/description/description_files.h"
#include "env/description/pasteboards.h"
#include "env/description/text_editing.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/layout.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"
#include "pc/hardware/clock.h"

namespace kav {

namespace {

// Runs the editor as a loop that holds the program until F10 or Esc. Opening draws the key window
// and takes a working copy of descriptionText; a key changes editorText, and its difference from
// shownText is drawn. Closing hands the working copy to saveDescription or loads the file's text
// again. The cursor is drawn apart from the cells, so it is taken off before a key is applied and
// put back after it.
constexpr uint16_t kIndicatorColumn = 65, kIndicatorY = 256;

// The text as it is on the screen, so that a key redraws only the cells it changed.
uint8_t shownText[kTextBytes];

// Has to agree with drawDescriptionLines, which draws the same text outside the editor: column 1
// is text column 27, x 216. The same holds for cellY, where row 2 is y 180.
uint16_t cellX(int column) {
    return uint16_t(8 * (26 + column));
}
uint16_t cellY(int row) {
    return uint16_t(166 + 14 * (row - 1));
}

// The cursor: a line under the cell, green in insert mode and light red in overwrite
// mode; erased in the text area's blue.
void drawCursor(bool on) {
    // Cells are cleared over 12 pixel rows and lines are 14 apart, so the cursor lies between
    // them: y 178 for row 1, with row 2 starting at 180.
    uint16_t x = cellX(cursorColumn), y = uint16_t(cellY(cursorRow) + 12);
    uint8_t shade = !on ? colour::Blue : editorInsertMode ? colour::LightGreen : colour::LightRed;
    drawLine(x, y, uint16_t(x + 7), y, shade);
}

void eraseModeIndicator() {
    // Covers the nine characters from column 65, x 520 to 591, whichever mode was shown.
    fillRect(516, 256, 602, 268, colour::Grey);
}

void drawModeIndicator() {
    eraseModeIndicator();
    useFixedColumns();
    drawTextAt(editorInsertMode ? " Insert  " : "Overwrite", 9, kIndicatorColumn, kIndicatorY,
               colour::Red);
}

void drawIndicatorLamp(uint8_t shade) {
    const Rect& lamp = layout::descriptionLamp;
    fillRect(lamp.x1 + 1, lamp.y1 + 1, lamp.x2 - 1, lamp.y2 - 1, shade);
}

// Every cell whose character differs from the screen's: cleared and drawn again.
void redrawChangedCells() {
    useFixedColumns();
    for (int i = 0; i < kDescriptionCells; ++i) {
        if (editorText[i] == shownText[i])
            continue;
        int row = i / kDescriptionColumns + 1, column = i % kDescriptionColumns + 1;
        uint16_t x = cellX(column), y = cellY(row);
        fillRect(x, y, uint16_t(x + 7), uint16_t(y + 11), colour::Blue);
        if (editorText[i] != 0)
            drawTextAt(reinterpret_cast<const char*>(editorText + i), 1, uint16_t(26 + column), y,
                       colour::White);
    }
    std::memcpy(shownText, editorText, kTextBytes);
}

void drawKeyWindow() {
    fillRect(230, 285, 580, 430, colour::Grey);
    drawLine(230, 285, 580, 285, colour::Black);
    drawLine(230, 285, 230, 430, colour::Black);
    drawLine(230, 430, 580, 430, colour::White);
    drawLine(580, 285, 580, 430, colour::White);
    struct Legend {
        const char* text;
        uint16_t column, y;
    };
    static const Legend legend[] = {
        {"F1", 34, 300},  {"Copy1", 37, 300},
        {"F5", 54, 300},  {"Paste1", 57, 300},
        {"F2", 34, 319},  {"Copy2", 37, 319},
        {"F6", 54, 319},  {"Paste2", 57, 319},
        {"F3", 34, 338},  {"Copy3", 37, 338},
        {"F7", 54, 338},  {"Paste3", 57, 338},
        {"F4", 34, 357},  {"Copy4", 37, 357},
        {"F8", 54, 357},  {"Paste4", 57, 357},
        {"F9", 34, 382},  {"Undo Paste", 37, 382},
        {"F10", 54, 382}, {"Save & finish", 58, 382},
        {"Esc", 34, 407}, {"Finish without saving", 38, 407},
    };
    useFixedColumns();
    for (const Legend& item : legend)
        drawTextAt(item.text, item.column, item.y, colour::Red);
    // The marks follow pasteboards that outlast the editor: one filled before an earlier closing
    // shows no "Empty" here.
    for (int n = 1; n <= kPasteboards; ++n)
        if (!pasteboardFilled[n - 1])
            drawTextAt("Empty", 45, pasteboardRow(n), colour::Blue);
}

void open() {
    hideCursor();
    // Saved before the window is painted, as close brings this area back with restoreArea.
    saveArea(23, 275, 78, 465);
    fillRect(185, 275, 625, 465, colour::DarkGrey);
    drawIndicatorLamp(colour::Green);
    // Mode and position must be set before drawCursor, which reads both.
    editorInsertMode = true;
    cursorRow = cursorColumn = 1;
    drawCursor(true);
    useFixedColumns();
    drawTextAt(" Insert  ", 9, kIndicatorColumn, kIndicatorY, colour::Red);
    drawKeyWindow();
    drawButtonPressed(records::Editor);
    waitRetrace(12);
    std::memcpy(editorText, descriptionText, kTextBytes);
    editorText[kDescriptionCells] = 0;
    // The panel already shows this text, so the first key draws only its own changes.
    std::memcpy(shownText, editorText, kTextBytes);
}

// One key of the loop; false when it closes the editor (F10 or Esc, with `save` set for
// F10).
bool editorKey(uint16_t key, bool& save) {
    uint8_t scan = uint8_t(key >> 8);
    uint8_t character = keyCharacter(key);
    if (key == keys::F10 || character == keys::Escape) {
        save = key == keys::F10;
        return false;
    }
    // drawCursor works from the current position and mode, so erasing must come before the key can
    // move the cursor; afterwards the old line would stay on the screen.
    drawCursor(false);
    // Function keys carry a scan code and no character: F1 to F4 are 3Bh to 3Eh, so F3 gives 3Dh -
    // 3Bh + 1 = 3.
    if (character == 0 && scan >= 0x3B && scan <= 0x3E) {
        copyToPasteboard(scan - 0x3B + 1);
    } else if (character == 0 && scan >= 0x3F && scan <= 0x42) {
        // The result needs no test: when nothing was pasted, the comparison below finds no changed
        // cell.
        pasteFromPasteboard(scan - 0x3F + 1);
    } else if (character == 0 && scan == 0x43) {
        undoPaste();
    } else if (key == keys::Insert) {
        editorInsertMode = !editorInsertMode;
        drawModeIndicator();
    } else {
        applyEditingKey(key);
    }
    redrawChangedCells();
    drawCursor(true);
    return true;
}

void close(bool save) {
    drawCursor(false);
    eraseModeIndicator();
    drawIndicatorLamp(colour::Red);
    // The editor closes even when the save is refused. Esc reads the file again, which takes the
    // edits off the panel; copies in the pasteboards remain.
    if (save)
        saveDescription(editorText);
    else
        reloadDescription();
    drawButtonRaised(records::Editor);
    restoreArea();
    showCursor();
}

} // namespace

void runEditor() {
    if (!descriptionEditable)
        return;
    open();
    bool save = false;
    for (;;) {
        if (!keyWaiting()) {
            pc::clock::idle();
            continue;
        }
        if (!editorKey(readKey(), save))
            break;
    }
    close(save);
}

} // namespace kav
