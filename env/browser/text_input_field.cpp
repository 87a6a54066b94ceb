// env/browser/text_input_field.cpp — cells, cursor, indicator and the key table.
#include "env/browser/text_input_field.h"

#include <cstring>

#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/text.h"

namespace kav {

// Edits one line of fixed-width character cells from key codes. fieldKey reads a key and changes
// editText or cursorPos, then redrawCells paints the cells that differ from shownText, the copy of
// what is on the screen. All state is global, so one field is active at a time. The caller fills
// in textField before openField, which takes the box and cursor position from it and leaves
// editText alone.
TextField textField{};
char editText[kMaxFieldCapacity + 1];
char shownText[kMaxFieldCapacity + 1];
uint8_t cursorPos = 1;
uint8_t insertMode = 1;
uint8_t fieldLock = 0;

namespace {

constexpr uint8_t kBackground = 1;
constexpr uint16_t kTab = 0x0F09, kControlH = 0x0008, kKeypadEnter = 0xE00D;

// Cells count from 1 and are 8 pixels apart: with textField.x = 100, cell 3 starts at 116.
uint16_t cellX(uint8_t cell) {
    return uint16_t(textField.x + 8 * (cell - 1));
}

bool blank(char c) {
    return c == 0 || c == ' ';
}

void drawCursor(uint8_t colour) {
    uint16_t x = cellX(cursorPos);
    uint16_t y = uint16_t(textField.textY + 12);
    drawLine(uint16_t(x + 3), y, uint16_t(x + 11), y, colour);
}

void drawCursorInMode() {
    drawCursor(insertMode == 1 ? colour::White : colour::LightRed);
}

void moveCursor(uint8_t cell) {
    // The old underline is erased before cursorPos changes, because drawCursor takes its place
    // from cursorPos.
    drawCursor(kBackground);
    cursorPos = cell;
    drawCursorInMode();
}

void drawIndicator() {
    const char* text = insertMode == 1 ? "INS" : "OVR";
    TextRequest& request = textRequest();
    request.font = &fixedFont;
    request.columnUnits = 0;
    request.fullColour = 1;
    if (textField.indicator == IndicatorPlace::Main) {
        fillRect(390, 400, 414, 415, colour::Grey);
        drawTextAt(text, 3, 390, 401, colour::Blue);
    } else {
        fillRect(405, 244, 434, 265, colour::Grey);
        drawTextAt(text, 3, 405, 245, colour::Blue);
    }
}

// Removes cell `cell`: the cells after it move one to the left, the last becomes a space.
void removeCell(uint8_t cell) {
    uint8_t n = textField.capacity;
    // With capacity 4, removing cell 2 of "ABCD" leaves "ACD ".
    for (uint8_t k = cell; k < n; ++k)
        editText[k - 1] = editText[k];
    editText[n - 1] = ' ';
}

void enterCharacter(char c) {
    uint8_t n = textField.capacity;
    if (insertMode == 1) {
        // Inserting pushes the last cell out, so it is allowed only while that cell is blank;
        // otherwise the character is dropped. With capacity 4, typing X on cell 2 of "AB  " gives
        // "AXB ".
        if (!blank(editText[n - 1]))
            return; // the field is full
        for (uint8_t k = n; k > cursorPos; --k)
            editText[k - 1] = editText[k - 2];
    }
    editText[cursorPos - 1] = c;
    // On the last cell the cursor stays, so further typing in overwrite mode replaces that cell.
    if (cursorPos < n)
        moveCursor(uint8_t(cursorPos + 1));
}

// Gives the cell after the last non-blank one, so inner gaps count as text: "A B " gives 4. A full
// last cell gives the capacity, an empty field 1.
uint8_t endCell() {
    uint8_t last = 0;
    for (uint8_t k = 1; k <= textField.capacity; ++k)
        if (!blank(editText[k - 1]))
            last = k;
    if (last == 0)
        return 1;
    return last == textField.capacity ? last : uint8_t(last + 1);
}

bool isKey(uint16_t key, uint16_t extended) {
    // Cursor and editing keys arrive with character 0 or E0h.
    return (key >> 8) == (extended >> 8) && ((key & 0xFF) == 0 || (key & 0xFF) == 0xE0);
}

} // namespace

void openField() {
    fillRect(textField.x, textField.y, uint16_t(textField.x + textField.width - 1),
             uint16_t(textField.y + textField.height - 1), kBackground);
    // Spaces match the box just filled, so the first redrawCells skips cells that hold a space.
    std::memset(shownText, ' ', sizeof(shownText));
    shownText[kMaxFieldCapacity] = 0;
    cursorPos = 1;
    insertMode = 0;
    drawCursorInMode();
}

void setInsertMode() {
    // Each call flips the mode; it does not force insert mode.
    insertMode = insertMode == 1 ? 0 : 1;
    drawCursorInMode();
    drawIndicator();
}

void redrawCells(uint8_t from) {
    TextRequest& request = textRequest();
    request.font = &fixedFont;
    request.columnUnits = 0;
    request.fullColour = 1;
    bool changed = false;
    for (uint8_t k = from; k <= textField.capacity; ++k) {
        if (editText[k - 1] == shownText[k - 1])
            continue;
        char now = blank(editText[k - 1]) ? ' ' : textField.masked ? '*' : editText[k - 1];
        uint16_t x = cellX(k);
        fillRect(uint16_t(x + 3), textField.textY, uint16_t(x + 11), uint16_t(textField.textY + 12),
                 kBackground);
        drawTextAt(&now, 1, uint16_t(x + 2), textField.textY, textField.textColour);
        changed = true;
    }
    // Copies all cells, also those before `from`. A change to the left of `from` would count as
    // shown without being painted, so `from` must not lie past the first changed cell.
    std::memcpy(shownText, editText, textField.capacity);
    // The cell fill reaches down to the underline's row and can wipe the cursor.
    if (changed)
        drawCursorInMode();
}

uint16_t fieldKey() {
    for (;;) {
        uint16_t key = readKey();
        uint8_t character = keyCharacter(key);
        uint8_t oldCursor = cursorPos;
        uint8_t n = textField.capacity;
        bool returned = false;
        if (character == keys::Escape || key == keys::Enter || key == kKeypadEnter ||
            key == keys::F1) {
            return key;
        } else if (key == kTab) {
            moveCursor(1);
            return key;
        } else if (key == kControlH) {
            return key;
        } else if (isKey(key, keys::Up)) {
            return key;
        } else if (isKey(key, keys::Down)) {
            return key;
        } else if (isKey(key, keys::Left)) {
            // The key goes back to the caller even when the lock or the edge stops the move.
            if (fieldLock == 0 && cursorPos > 1)
                moveCursor(uint8_t(cursorPos - 1));
            return key;
        } else if (isKey(key, keys::Right)) {
            if (fieldLock == 0 && cursorPos < n)
                moveCursor(uint8_t(cursorPos + 1));
            return key;
        } else if (isKey(key, keys::Home)) {
            moveCursor(1);
        } else if (isKey(key, keys::End)) {
            moveCursor(endCell());
        } else if (isKey(key, keys::PageUp) || isKey(key, keys::PageDown)) {
        } else if (isKey(key, keys::Insert)) {
            setInsertMode();
        } else if (isKey(key, keys::Delete)) {
            removeCell(cursorPos);
        } else if (key == keys::Backspace) {
            if (cursorPos > 1) {
                removeCell(uint8_t(cursorPos - 1));
                moveCursor(uint8_t(cursorPos - 1));
            }
        } else {
            // Keys without a character (function keys) enter a blank zero byte.
            enterCharacter(char(character == 0xE0 ? 0 : character));
            returned = true;
        }
        // The smaller cursor position is where an overwrite-mode edit began: typing on cell 5
        // moves to 6 and starts at 5, Backspace on 5 moves to 4 and starts at 4. Insert mode
        // checks all cells.
        uint8_t from = insertMode == 1 ? 1 : (oldCursor < cursorPos ? oldCursor : cursorPos);
        redrawCells(from);
        waitInputIdle();
        if (returned)
            return key;
    }
}

} // namespace kav
