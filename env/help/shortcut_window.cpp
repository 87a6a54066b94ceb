// env/help/shortcut_window.cpp — the shortcut table, the window and the ALT wait.
#include "env/help/shortcut_window.h"

#include "env/block.h"
#include "env/buttons.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/label_pictures.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"

namespace kav {

namespace {

// Turns keys pressed with ALT into button actions and shows a window of the shortcuts when ALT is
// held for a while without a key. handleAltHeld drives it: it waits, shows the window if needed,
// reads a key, looks it up with shortcutFor and hands the entry to runShortcut. This flag records
// that a key was already taken during the hold, which keeps the window away; shortcutHoldEnded
// must clear it when the hold is over, or later holds would not show the window.
bool shortcutHandled = false;

// One retrace is waited for in each pass, so at 60 retraces a second the window appears after
// about 0.8 seconds.
constexpr int kAltWaitRetraces = 50;

using Order = ShortcutOrder;
// Each entry holds the key as shortcutKey returns it, so letters must be capitals, then the focus
// number and the order of the two calls. The 0 of 'B' is not used, because FileList takes its own
// branch in runShortcut.
const ShortcutEntry shortcutTable[] = {
    {'E', 1, Order::FocusThenAction},  {'0', 2, Order::FocusThenAction},
    {'1', 3, Order::FocusThenAction},  {'2', 4, Order::FocusThenAction},
    {'3', 5, Order::FocusThenAction},  {'4', 6, Order::FocusThenAction},
    {'5', 7, Order::FocusThenAction},  {'6', 8, Order::FocusThenAction},
    {'7', 9, Order::FocusThenAction},  {'8', 10, Order::FocusThenAction},
    {'9', 11, Order::FocusThenAction}, {'P', 12, Order::FocusThenAction},
    {'I', 13, Order::FocusThenAction}, {'C', 14, Order::FocusThenAction},
    {'T', 15, Order::FocusThenAction}, {'O', 16, Order::FocusThenAction},
    {'S', 17, Order::ActionThenFocus}, {'U', 18, Order::FocusThenAction},
    {'H', 19, Order::FocusThenAction}, {'N', 22, Order::ActionThenFocus},
    {'V', 23, Order::FocusThenAction}, {'X', 24, Order::FocusThenAction},
    {'F', 25, Order::FocusThenAction}, {'D', 26, Order::FocusThenAction},
    {'R', 27, Order::FocusThenAction}, {'M', 29, Order::FocusThenAction},
    {'B', 0, Order::FileList},
};

// Scan codes of the shortcut letters, for ALT + letter (character 0).
const struct {
    uint8_t scan;
    char letter;
} letterScanCodes[] = {
    {0x12, 'E'}, {0x19, 'P'}, {0x17, 'I'}, {0x2E, 'C'}, {0x14, 'T'}, {0x18, 'O'},
    {0x1F, 'S'}, {0x16, 'U'}, {0x23, 'H'}, {0x31, 'N'}, {0x2F, 'V'}, {0x2D, 'X'},
    {0x21, 'F'}, {0x20, 'D'}, {0x13, 'R'}, {0x32, 'M'}, {0x30, 'B'},
};

// Scan codes of the keypad without Num Lock, in the order of the digits 0 to 9 (Ins,
// End, Down, Page Down, Left, 5, Right, Home, Up, Page Up).
const uint8_t keypadScanCodes[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

// Both the plain character and the ALT form of a key lead to the same result: 'e' becomes 'E', and
// character 0 with scan code 0x12 also gives 'E'. The result 0 means that the key has no shortcut
// form.
char shortcutKey(uint16_t key) {
    uint8_t character = keyCharacter(key), scan = uint8_t(key >> 8);
    if (character >= 'a' && character <= 'z')
        return char(character - 'a' + 'A');
    if (character != 0)
        return char(character);
    // ALT + 5 has scan code 0x7C, which is 4 above 0x78 and gives '5'.
    if (scan >= 0x78 && scan <= 0x80) // ALT + 1 to 9
        return char('1' + scan - 0x78);
    if (scan == 0x81) // ALT + 0
        return '0';
    // The index in the table is the digit: 0x4B stands at index 4 and gives '4'.
    for (int digit = 0; digit < 10; ++digit)
        if (keypadScanCodes[digit] == scan)
            return char('0' + digit);
    for (const auto& entry : letterScanCodes)
        if (entry.scan == scan)
            return entry.letter;
    return 0;
}

const char windowText[] =
    "\t                     Shortcut Keys\r\n\nE =           0 =           1 =           2 =    "
    "       3 =\r\n\n4 =           5 =           6 =           7 =           8 =\r\n\n9 =     "
    "      P =           I =           C =           T =\r\n\n\nO =           S =           U "
    "=           H =           N =\r\n\n\nV =           X =           B =\r\n\n\n\n\nF =     "
    "      D =           R =           M =";

constexpr uint16_t placeColumns[5] = {74, 186, 298, 410, 522};
constexpr uint16_t placeRows[6] = {35, 62, 88, 126, 161, 225};

// A button's face and label picture at another place.
void drawButtonCopy(int record, uint16_t x, uint16_t y) {
    const ButtonRecord& button = buttonTable[record];
    drawButtonFace(x, y, button.width, button.height);
    drawLabelPicture(uint16_t(x + button.labelDx), uint16_t(y + button.labelDy),
                     labelPictures[record]);
}

// The list's scroll bar in small: the track with its groove, the two arrow ends and the
// square thumb.
void drawScrollBarPicture(uint16_t x, uint16_t y) {
    fillRect(x, y, x + 12, y + 49, colour::Grey);
    fillRect(x + 3, y + 12, x + 9, y + 37, colour::DarkGrey);
    // The end faces come before the arrows, which would otherwise be painted over. Each arrow is
    // three lines, 1, 3 and 5 pixels wide.
    drawButtonFace(x, y, 12, 11);
    drawButtonFace(x, y + 38, 12, 11);
    drawLine(x + 6, y + 3, x + 6, y + 3, colour::Black);
    drawLine(x + 4, y + 5, x + 8, y + 5, colour::Black);
    drawLine(x + 5, y + 4, x + 7, y + 4, colour::Black);
    drawLine(x + 4, y + 42, x + 8, y + 42, colour::Black);
    drawLine(x + 5, y + 43, x + 7, y + 43, colour::Black);
    drawLine(x + 6, y + 44, x + 6, y + 44, colour::Black);
    drawButtonFace(x, y + 18, 12, 12);
}

void drawButtonCopies() {
    int place = 0;
    auto next = [&place](int record) {
        // Places run along the rows, five to a row: place 7 is column 2 of row 1, at x 298, y 62.
        // The sequence of calls must follow the order of the keys in windowText, or a button would
        // stand beside the wrong key.
        drawButtonCopy(record, placeColumns[place % 5], placeRows[place / 5]);
        ++place;
    };
    for (int record = records::Editor; record <= records::HelpInfo; ++record)
        next(record);
    next(colourModeRecord());
    next(records::View);
    next(records::Exit);
    drawScrollBarPicture(placeColumns[place % 5], placeRows[place / 5]);
    // The row of V, X and B has only three places filled, so the count jumps to 25, the start of
    // the last row at x 74, y 225.
    place = 25;
    next(records::Filter);
    next(records::PictureInfo);
    next(ditherRecord());
    next(records::ImageSecurity);
}

} // namespace

const ShortcutEntry* shortcutFor(uint16_t key) {
    char letter = shortcutKey(key);
    if (letter == 0)
        return nullptr;
    for (const ShortcutEntry& entry : shortcutTable)
        if (entry.key == letter)
            return &entry;
    return nullptr;
}

void runShortcut(const ShortcutEntry& entry) {
    switch (entry.order) {
    case ShortcutOrder::FocusThenAction:
        setFocus(entry.focusNumber);
        runAction(entry.focusNumber);
        break;
    case ShortcutOrder::ActionThenFocus:
        runAction(entry.focusNumber);
        setFocus(entry.focusNumber);
        break;
    case ShortcutOrder::FileList:
        if (block::listHasFocus != 1)
            giveListKeyboard();
        break;
    }
}

void showShortcutWindow() {
    // The screen under the window has to be saved before the panel is drawn, since
    // closeShortcutWindow puts it back from there.
    saveArea(2, 5, 78, 267);
    drawPanel(30, 6, 580, 255);
    TextRequest& request = textRequest();
    request.font = &fixedFont;
    request.fullColour = 1;
    // Only the column units are put back after the text; the font and full colour stay set in the
    // request.
    uint8_t units = request.columnUnits;
    request.columnUnits = 0;
    drawTextAt(windowText, uint16_t(sizeof windowText - 1), 47, 10, colour::Blue);
    request.columnUnits = units;
    drawButtonCopies();
    block::shortcutWindowShown = 1;
}

void closeShortcutWindow() {
    restoreArea();
    block::shortcutWindowShown = 0;
    showCursor();
}

bool shortcutTakenInHold() {
    return shortcutHandled;
}

void shortcutHoldEnded() {
    shortcutHandled = false;
}

void resetShortcutModule() {
    shortcutHandled = false;
}

void handleAltHeld() {
    bool keyPressed = false;
    for (int retrace = 0; retrace < kAltWaitRetraces; ++retrace) {
        // Letting go of ALT during the wait ends the call without a window, and a key that may be
        // waiting is left unread.
        if (!altHeld())
            return;
        if (keyWaiting()) {
            keyPressed = true;
            break;
        }
        waitRetrace(1);
    }
    if (!keyPressed) {
        // A shortcut taken earlier in this hold keeps the window away; the loop comes back
        // here while ALT stays held, so a further key is still taken.
        if (shortcutHandled)
            return;
        showShortcutWindow();
    }
    uint16_t key = readKey();
    // Set for a key without an entry too, so an unknown key also keeps the window away for the
    // rest of the hold.
    shortcutHandled = true;
    const ShortcutEntry* entry = shortcutFor(key);
    // The window is closed before the action runs, because restoring the saved area afterwards
    // would overwrite what the action has drawn.
    if (block::shortcutWindowShown == 1)
        closeShortcutWindow();
    if (entry)
        runShortcut(*entry);
}

} // namespace kav
