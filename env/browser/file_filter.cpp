// env/browser/file_filter.cpp — the File Filter dialog.
#include "env/browser/file_filter.h"

#include <cstring>

#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/browser/scroll_box.h"
#include "env/browser/text_input_field.h"
#include "env/buttons.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"

namespace kav {

// Runs a modal dialog over the screen that edits copies of the filter patterns and their include
// flags. Opening it saves the screen area and fills the copies, then a loop feeds keys and mouse
// reports to handlers that return an Outcome, and anything but Open ends the loop. One focus
// number drives drawing, hit testing and actions, so a row and its column are worked out from it
// arithmetically. The block is written in one place, on OK, which then rescans the directory and
// redraws the list; Cancel just puts the saved screen back.
uint8_t filterFocus = 1;
// Name parts without the extension, at most 8 characters; the rest of each row is zero, so strlen
// and strcpy work on it.
char workingNames[8][13];
uint8_t workingInclude[8];

namespace {

// Indexed by row in step with kLabels and with the pattern and include arrays in the block, so a
// change of order must be made in all of them.
constexpr const char* kExtensions[8] = {".gif", ".jpg", ".jif", ".tif",
                                        ".pcx", ".pcc", ".eps", ".sec"};
constexpr const char* kLabels[8] = {".GIF", ".JPG", ".JIF", ".TIF", ".PCX", ".PCC", ".EPS", ".SEC"};
constexpr uint16_t kNameCapacity = 8;
constexpr uint16_t kAltC = 0x2E00;

enum class Outcome { Open, Ok, Cancel };

// Rows are 29 pixels apart: row 0 starts at 166 and row 7 at 369, so its field ends at 390, above
// the buttons at 401.
uint16_t rowTop(int row) {
    return uint16_t(166 + 29 * row);
}

struct Element {
    uint16_t x1, y1, x2, y2;
};

// The rectangle of the element with focus number `number`.
Element element(uint8_t number) {
    if (number == kFilterOk)
        return {260, 401, 300, 417};
    if (number == kFilterCancel)
        return {310, 401, 370, 417};
    // Odd and even numbers of a pair share a row: 5 and 6 both give row 2, whose top is 224.
    // Number 5 is then the switch at y 226 to 242, and 6 the name field at y 224 to 245.
    int row = (number - 1) / 2;
    uint16_t top = rowTop(row);
    if (number % 2 == 1)
        return {257, uint16_t(top + 2), 284, uint16_t(top + 18)};
    return {290, top, 360, uint16_t(top + 21)};
}

// The outline lies one pixel outside the element, so drawing or removing it leaves the element
// itself alone. For OK it starts at (259, 400) with 42 by 18 as its size.
void drawFocus(uint8_t number, bool on) {
    Element e = element(number);
    drawOutline(uint16_t(e.x1 - 1), uint16_t(e.y1 - 1), uint16_t(e.x2 - e.x1 + 2),
                uint16_t(e.y2 - e.y1 + 2), on ? colour::Red : colour::Grey);
}

// Takes the outline off the old element before filterFocus changes, because the old number is lost
// afterwards. Zero and the current number do nothing, so a mouse button held on one element causes
// no flicker.
void moveFocus(uint8_t number) {
    if (number == 0 || number == filterFocus)
        return;
    drawFocus(filterFocus, false);
    filterFocus = number;
    drawFocus(filterFocus, true);
}

// Pressed swaps the light and dark edges, which makes the box look sunken. The fill also wipes the
// old sign or caption, so callers draw their text afterwards.
void drawBox(const Element& e, bool pressed) {
    fillRect(e.x1, e.y1, e.x2, e.y2, colour::Grey);
    uint8_t light = pressed ? colour::DarkGrey : colour::White;
    uint8_t dark = pressed ? colour::White : colour::DarkGrey;
    drawLine(e.x1, e.y1, e.x2, e.y1, light);
    drawLine(e.x1, e.y1, e.x1, e.y2, light);
    drawLine(e.x1, e.y2, e.x2, e.y2, dark);
    drawLine(e.x2, e.y1, e.x2, e.y2, dark);
}

void drawSwitch(int row, bool pressed) {
    drawBox(element(uint8_t(2 * row + 1)), pressed);
    useFixedPixels();
    // Just the value 1 shows as "+"; any other stored value shows as "-", and the next flip turns
    // it into 1.
    drawTextAt(workingInclude[row] == 1 ? "+" : "-", 1, 266, uint16_t(rowTop(row) + 5),
               colour::Blue);
}

void drawNameField(int row) {
    uint16_t top = rowTop(row);
    fillRect(291, uint16_t(top + 1), 359, uint16_t(top + 20), colour::Blue);
    useFixedPixels();
    uint16_t length = uint16_t(std::strlen(workingNames[row]));
    if (length > 0)
        drawTextAt(workingNames[row], length, uint16_t(352 - 8 * length), uint16_t(top + 5),
                   colour::White);
}

void drawButton(uint8_t number, bool pressed) {
    drawBox(element(number), pressed);
    useFixedPixels();
    if (number == kFilterOk) {
        drawTextAt("OK", 2, 272, 404, colour::Blue);
        // Drawn over the first letter in red to mark the key, O or C, that handleKey takes for
        // this button.
        drawTextAt("O", 1, 272, 404, colour::Red);
    } else {
        drawTextAt("Cancel", 6, 318, 404, colour::Blue);
        drawTextAt("C", 1, 318, 404, colour::Red);
    }
}

void drawDialog() {
    drawPanel(195, 140, 245, 285);
    useFixedPixels();
    drawTextAt("File Filter", 11, 272, 150, colour::Red);
    for (int row = 0; row < 8; ++row) {
        uint16_t top = rowTop(row);
        fillRect(290, top, 360, uint16_t(top + 21), colour::Blue);
        drawSunkenFrame(290, top, 70, 21);
        drawNameField(row);
        useFixedPixels();
        drawTextAt(kLabels[row], 4, 360, uint16_t(top + 6), colour::Blue);
        drawSwitch(row, false);
    }
    drawButton(kFilterOk, false);
    drawButton(kFilterCancel, false);
    drawFocus(filterFocus, true);
}

// The switch is shown pressed with its old sign for 24 retraces; the value changes after that, so
// the new sign appears together with the released box.
void flipSwitch(int row) {
    drawSwitch(row, true);
    showCursor();
    waitRetrace(24);
    workingInclude[row] = workingInclude[row] == 1 ? 0 : 1;
    drawSwitch(row, false);
}

// Runs its own key loop until Escape, Enter or F1. All three keep the edited text: Escape here
// leaves the field, not the dialog, and does not bring the old name back.
void editName(int row) {
    uint16_t top = rowTop(row);
    textField = TextField{
        291,           uint16_t(top + 3),   67, 17, uint16_t(top + 5), uint8_t(kNameCapacity),
        colour::White, IndicatorPlace::Main};
    fieldLock = 0;
    openField();
    setInsertMode();
    // The field is blank-filled and closed with a zero at its full capacity, then the name is laid
    // over the blanks without its own terminator. cleanFilterName later drops the blanks that
    // remain at the end.
    std::memset(editText, ' ', sizeof(editText));
    editText[kMaxFieldCapacity] = 0;
    for (uint16_t i = 0; i < kNameCapacity && workingNames[row][i] != 0; ++i)
        editText[i] = workingNames[row][i];
    redrawCells(1);
    showCursor();
    for (;;) {
        uint16_t key = fieldKey();
        if (keyCharacter(key) == keys::Escape || key == keys::Enter || key == keys::F1)
            break;
        showCursor();
    }
    char name[13];
    cleanFilterName(editText, uint8_t(kNameCapacity), name);
    std::memset(workingNames[row], 0, sizeof(workingNames[row]));
    std::memcpy(workingNames[row], name, std::strlen(name));
    drawNameField(row);
    fillRect(390, 400, 414, 415, colour::Grey);
}

Outcome cancel() {
    drawButton(kFilterCancel, true);
    showCursor();
    waitRetrace(24);
    restoreArea();
    return Outcome::Cancel;
}

// Takes the dialog off the screen, stores all eight rows and rebuilds the list with the selection
// on its first entry.
Outcome ok() {
    restoreArea();
    for (int row = 0; row < 8; ++row) {
        char* pattern =
            reinterpret_cast<char*>(block::bytes(pb::filterPatterns) + row * pb::filterPatternSize);
        // Name and extension are joined again, "*" and ".gif" giving "*.gif". The longest result
        // is 8 + 4 characters and the zero, 13 bytes. Clearing first leaves no tail of a longer
        // old pattern.
        std::memset(pattern, 0, pb::filterPatternSize);
        std::strcpy(pattern, workingNames[row]);
        std::strcat(pattern, kExtensions[row]);
        block::bytes(pb::filterInclude)[row] = workingInclude[row];
    }
    drawFrame();
    resetBrowserList(true);
    scanDirectory();
    // Index, bar row and offset must be set before setUpList, which places the thumb and draws the
    // rows and the bar from them.
    block::listSelectedIndex = 1;
    block::listBarRow = 1;
    block::listTopOffset = 0;
    setUpList();
    // Entry 1 may have been the one shown before; without this, refreshSelection would see the
    // same index and skip the new entry.
    forgetShownSelection();
    refreshSelection();
    return Outcome::Ok;
}

// Enter on the focused element, or a double click on it.
Outcome act() {
    if (filterFocus == kFilterOk)
        return ok();
    if (filterFocus == kFilterCancel)
        return cancel();
    int row = (filterFocus - 1) / 2;
    if (filterFocus % 2 == 1)
        flipSwitch(row);
    else
        editName(row);
    return Outcome::Open;
}

// Arrow keys and the digits 2, 4, 6 and 8 move through two columns of eight with the buttons
// below. Down from 15 goes to OK and from 16 to Cancel, and Up returns the same way. Moves off the
// edge are ignored.
Outcome handleKey(uint16_t key) {
    uint8_t character = keyCharacter(key);
    uint8_t f = filterFocus;
    bool switchColumn = f <= 16 && f % 2 == 1;
    if (key == keys::Right || character == '6') {
        if (switchColumn)
            moveFocus(uint8_t(f + 1));
        else if (f == kFilterOk)
            moveFocus(kFilterCancel);
    } else if (key == keys::Left || character == '4') {
        if (f <= 16 && !switchColumn)
            moveFocus(uint8_t(f - 1));
        else if (f == kFilterCancel)
            moveFocus(kFilterOk);
    } else if (key == keys::Down || character == '2') {
        if (f <= 14)
            moveFocus(uint8_t(f + 2));
        else if (f == 15)
            moveFocus(kFilterOk);
        else if (f == 16)
            moveFocus(kFilterCancel);
    } else if (key == keys::Up || character == '8') {
        if (f >= 3 && f <= 16)
            moveFocus(uint8_t(f - 2));
        else if (f == kFilterOk)
            moveFocus(15);
        else if (f == kFilterCancel)
            moveFocus(16);
    } else if (key == keys::Enter) {
        return act();
    } else if (character == 'O' || character == 'o') {
        return ok();
    } else if (character == keys::Escape || character == 'C' || character == 'c' || key == kAltC) {
        return cancel();
    }
    return Outcome::Open;
}

// The element under (x, y) for the mouse, 0 for none.
uint8_t elementAt(uint16_t x, uint16_t y) {
    for (uint8_t number = 1; number <= kFilterCancel; ++number) {
        Element e = element(number);
        if (number <= 16 && number % 2 == 1)
            e.y2 = uint16_t(e.y2 - 1); // the switch reacts down to box bottom - 4
        if (x >= e.x1 && x <= e.x2 && y >= e.y1 && y <= e.y2)
            return number;
    }
    return 0;
}

// A click moves the focus; a double click acts if the element already has the focus, and otherwise
// it too just moves it.
Outcome handleMouse() {
    MouseReport mouse = pollMouse();
    if (mouse.buttons == 0)
        return Outcome::Open;
    uint8_t hit = elementAt(mouse.x, mouse.y);
    if (hit == 0)
        return Outcome::Open;
    if (mouse.buttons == kDoubleClick && hit == filterFocus)
        return act();
    moveFocus(hit);
    return Outcome::Open;
}

} // namespace

// Cuts at the first dot, then trims blanks and zeros from the end: "my pic  " gives "my pic", and
// ".gif    " gives "*". The length may be 12 at most, to leave room for the zero in name.
void cleanFilterName(const char* edited, uint8_t length, char name[13]) {
    uint8_t end = 0;
    while (end < length && edited[end] != '.')
        ++end;
    while (end > 0 && (edited[end - 1] == ' ' || edited[end - 1] == 0))
        --end;
    if (end == 0) {
        std::strcpy(name, "*");
        return;
    }
    for (uint8_t i = 0; i < end; ++i)
        name[i] = edited[i] == 0 ? ' ' : edited[i];
    name[end] = 0;
}

void openFileFilter() {
    pressFeedback(records::Filter, 12, nullptr);
    hideCursor();
    // Must come before drawDialog, since this is the picture that ok and cancel restore; each of
    // them does so once, on the way out.
    saveArea(24, 140, 56, 427);
    for (int row = 0; row < 8; ++row) {
        std::memset(workingNames[row], 0, sizeof(workingNames[row]));
        const char* pattern = reinterpret_cast<const char*>(block::bytes(pb::filterPatterns) +
                                                            row * pb::filterPatternSize);
        for (uint16_t i = 0; i < kNameCapacity && pattern[i] != 0 && pattern[i] != '.'; ++i)
            workingNames[row][i] = pattern[i];
        workingInclude[row] = block::bytes(pb::filterInclude)[row];
    }
    drawDialog();
    showCursor();
    Outcome outcome = Outcome::Open;
    while (outcome == Outcome::Open) {
        if (keyWaiting())
            outcome = handleKey(readKey());
        // Once a key has closed the dialog, the mouse is not polled, so a click cannot act on a
        // dialog that is gone.
        if (outcome == Outcome::Open)
            outcome = handleMouse();
        showCursor();
    }
}

// The working copies need no reset because each opening fills them again.
void resetFileFilterModule() {
    filterFocus = 1;
}

} // namespace kav
