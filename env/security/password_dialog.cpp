// env/security/password_dialog.cpp — askPassword, the progress bar and the verdict.
#include "env/security/password_dialog.h"

#include <cstring>

#include "env/batch/batch_report.h"
#include "env/batch/batch_security.h"
#include "env/browser/text_input_field.h"
#include "env/message_boxes.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/layout.h"
#include "env/screen/mouse.h"
#include "env/screen/speaker.h"
#include "env/screen/text.h"

namespace kav {

// Collects a ten-byte password in a modal loop over the shared text field, then reuses the same
// panel to show progress. askPassword draws the dialog and hands each key to the handler of the
// focused element and each press to mouseStep; a handler returning anything but Stay ends the
// loop. What was typed is copied to passwordField, which outlives the dialog for the caller to
// read. startProgress has to run before the first progressWritten of an operation, because it
// clears the counters and sets the bytes per bar step. In a batch run the screen is left alone.
char passwordField[secured::passwordFieldSize];

namespace {

// The values index kFrames and are what dialogFocus holds, so their order must match the order of
// the frames.
enum Element : uint8_t { Field = 0, Ok = 1, Cancel = 2 };

constexpr Panel kPanel{182, 149, 270, 121};
constexpr uint16_t kKeypadEnter = 0xE00D;
// The focus frames, which are also where a press reaches the element.
constexpr Rect kFrames[3] = {{269, 197, 360, 218}, {249, 239, 290, 256}, {329, 239, 390, 256}};
constexpr uint16_t kVerdictWait = 30; // timer ticks
constexpr uint16_t kBarSteps = 226;
constexpr uint16_t kBarX = 201; // the bar's step q ends at x 201 + q; it starts at x 206

uint8_t dialogFocus = Field;
uint32_t bytesWritten = 0, bytesPerStep = 1;
// The step last reached, kept so that progressWritten redraws only when the bar changes.
uint16_t barSteps = 0;

void drawFocusFrame(uint8_t element, bool on) {
    const Rect& frame = kFrames[element];
    // The corners of a frame are inclusive, hence the + 1: the field's 269 to 360 is 92 pixels
    // wide.
    drawOutline(frame.x1, frame.y1, uint16_t(frame.x2 - frame.x1 + 1),
                uint16_t(frame.y2 - frame.y1 + 1), on ? colour::Red : colour::Grey);
}

void moveFocus(uint8_t element) {
    if (element == dialogFocus)
        return;
    // The old frame is greyed while dialogFocus still names it; setting the new focus first would
    // leave two red frames.
    drawFocusFrame(dialogFocus, false);
    dialogFocus = element;
    drawFocusFrame(dialogFocus, true);
    // The lock follows the focus: 0 while the field has it, 1 on either button.
    fieldLock = dialogFocus == Field ? 0 : 1;
}

void drawButtons() {
    useFixedPixels();
    drawPanel(250, 240, 40, 16);
    drawTextAt("OK", 2, 261, 244, colour::Blue);
    // The first letter is drawn again in red over the blue word, marking the key that buttonStep
    // accepts.
    drawTextAt("O", 1, 261, 244, colour::Red);
    drawPanel(330, 240, 60, 16);
    drawTextAt("Cancel", 6, 335, 244, colour::Blue);
    drawTextAt("C", 1, 335, 244, colour::Red);
}

void drawDialog(SecurityMode mode) {
    drawPanel(kPanel.x, kPanel.y, kPanel.width, kPanel.height);
    useFixedPixels();
    drawTextAt(mode == SecurityMode::Encrypt ? "Encrypt Image" : "Decrypt Image", 13, 263, 157,
               colour::Red);
    drawTextAt("Please enter a Password", 23, 220, 180, colour::Blue);
    fillRect(270, 198, 360, 218, colour::Blue);
    drawButtons();
    // The password is never shown: the field draws '*' for every character typed.
    textField = TextField{270,
                          198,
                          91,
                          21,
                          203,
                          secured::passwordFieldSize,
                          colour::White,
                          IndicatorPlace::Encryption,
                          true};
    // The buffer is shared with other uses of the text field, so it is blanked and closed with a
    // zero before openField.
    std::memset(editText, ' ', sizeof(editText));
    editText[kMaxFieldCapacity] = 0;
    openField();
    // The field's box is the frame's: the frame goes on after the field's fill, so that
    // both show.
    drawSunkenFrame(270, 198, 90, 20);
    setInsertMode();
    dialogFocus = Field;
    fieldLock = 0;
    drawFocusFrame(Field, true);
}

void drawProgressPanel() {
    hideCursor();
    drawPanel(kPanel.x, kPanel.y, kPanel.width, kPanel.height);
    useFixedPixels();
    drawTextAt("Processing File...", 18, 220, 180, colour::Blue);
    drawSunkenFrame(205, 237, 223, 15);
    showCursor();
}

// The element under (x, y), or -1.
int elementAt(uint16_t x, uint16_t y) {
    // The three frames do not overlap, so at most one can match and the order of the search does
    // not matter.
    for (int element = Field; element <= Cancel; ++element)
        if (kFrames[element].contains(x, y))
            return element;
    return -1;
}

enum class Step { Stay, Accept, Cancel };

Step activate(uint8_t element) {
    if (element == Ok)
        return Step::Accept;
    if (element == Cancel)
        return Step::Cancel;
    return Step::Stay; // the field: editing goes on
}

Step fieldStep() {
    uint16_t key = fieldKey();
    // Escape is tested on the character alone and leaves from the field too; O and C are shortcuts
    // only on the buttons, since here they are part of the password.
    if (keyCharacter(key) == keys::Escape)
        return Step::Cancel;
    uint8_t character = keyCharacter(key);
    // Only the high byte is compared, with a character of 0 or E0h, so both forms of the arrow
    // count. Keypad 2 with Num Lock on shares that high byte but carries the character '2', and is
    // not taken as Down.
    bool down = (key >> 8) == (keys::Down >> 8) && (character == 0 || character == 0xE0);
    // Enter does not accept from the field: it moves to OK, where a second Enter accepts.
    if (key == keys::Enter || key == kKeypadEnter || down)
        moveFocus(Ok);
    return Step::Stay;
}

Step buttonStep(uint16_t key) {
    uint8_t character = keyCharacter(key);
    if (key == keys::Right)
        moveFocus(Cancel);
    else if (key == keys::Left)
        moveFocus(Ok);
    else if (key == keys::Up)
        moveFocus(Field);
    else if (key == keys::Enter)
        return activate(dialogFocus);
    else if (character == 'O' || character == 'o')
        return Step::Accept;
    else if (character == 'C' || character == 'c' || character == keys::Escape)
        return Step::Cancel;
    return Step::Stay;
}

Step mouseStep() {
    MouseReport mouse = pollMouse();
    if (mouse.buttons == 0)
        return Step::Stay;
    int hit = elementAt(mouse.x, mouse.y);
    if (hit < 0)
        return Step::Stay;
    // A double click acts only on the element that already has the focus; on another one it just
    // moves the focus there, like a single press.
    if (mouse.buttons == kDoubleClick && hit == dialogFocus)
        return activate(uint8_t(hit));
    moveFocus(uint8_t(hit));
    // Without this wait a button still held down would be taken as a new press on the next pass of
    // the loop.
    waitMouseRelease();
    return Step::Stay;
}

// The ten bytes as typed, the cells not typed after the last one as spaces.
void takePassword() {
    std::memcpy(passwordField, editText, secured::passwordFieldSize);
    // Only the zeros at the end are replaced, from the last cell backwards: "abc" and seven zeros
    // become "abc" and seven spaces. The loop stops at the first cell that is not zero.
    for (int i = secured::passwordFieldSize - 1; i >= 0 && passwordField[i] == 0; --i)
        passwordField[i] = ' ';
}

} // namespace

DialogResult askPassword(SecurityMode mode, bool saveScreen) {
    // From the shell the password comes with the command, and only once.
    if (batch::active)
        return batch::takeBatchPassword(passwordField) ? DialogResult::Accept
                                                       : DialogResult::Cancel;
    hideCursor();
    if (saveScreen)
        saveArea(21, 149, 60, 276); // x 168 to 479, y 149 to 275
    drawDialog(mode);
    showCursor();
    Step step = Step::Stay;
    while (step == Step::Stay) {
        if (keyWaiting())
            step = dialogFocus == Field ? fieldStep() : buttonStep(readKey());
        if (step == Step::Stay && mousePresent())
            step = mouseStep();
        showCursor();
    }
    // The field and its lock are shared, so lock and masking are undone here rather than left for
    // the next user of the field.
    fieldLock = 0;
    textField.masked = false;
    // The copy must come before the two fills below, which overwrite the typed text. It is made
    // after Cancel as well, so passwordField is filled whatever the result.
    takePassword();
    std::memset(editText, ' ', sizeof(editText));
    std::memset(shownText, ' ', sizeof(shownText));
    drawProgressPanel();
    return step == Step::Accept ? DialogResult::Accept : DialogResult::Cancel;
}

void startProgress(uint32_t total) {
    bytesWritten = 0;
    // Whole bytes per step, rounded down: 100000 bytes give 442. A file under 226 bytes would give
    // 0, which the next lines raise to 1 because progressWritten divides by it.
    bytesPerStep = total / kBarSteps;
    if (bytesPerStep == 0)
        bytesPerStep = 1;
    barSteps = 0;
}

void progressWritten(uint32_t bytes) {
    if (batch::active)
        return; // no bar to fill
    bytesWritten += bytes;
    uint32_t q = bytesWritten / bytesPerStep;
    // The rounding can carry the quotient past the end: 1000 bytes give 4 per step, and 1000 / 4
    // is 250, cut here to 226.
    if (q > kBarSteps)
        q = kBarSteps;
    if (q == barSteps)
        return;
    barSteps = uint16_t(q);
    // A bar that does not yet reach its first pixel draws nothing.
    if (kBarX + q >= 206) {
        hideCursor();
        // The bar is filled from its start each time, not just by the new part. Step 5 is the
        // first to show, one column at x 206; step 226 ends at x 427.
        fillRect(206, 238, uint16_t(kBarX + q), 251, colour::Red);
        showCursor();
    }
}

void showPasswordVerdict(bool valid) {
    if (batch::active)
        return batch::reportLine({"verdict", valid ? "valid" : "invalid"});
    hideCursor();
    useFixedPixels();
    drawTextAt(valid ? "Valid!" : "Invalid!", valid ? 6 : 8, 368, 203,
               valid ? colour::LightGreen : colour::Red);
    showCursor();
    waitTicks(kVerdictWait);
    if (!valid) {
        hideCursor();
        fillRect(369, 198, 440, 220, colour::Grey); // from the first glyph's column
        showCursor();
    }
}

} // namespace kav
