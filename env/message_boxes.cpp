// env/message_boxes.cpp — box layout, texts, buttons and waits.
#include "env/message_boxes.h"

#include <cstring>
#include <string_view>

#include "env/batch/batch_report.h"
#include "env/block.h"
#include "env/buttons.h"
#include "env/critical_error.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"
#include "env/startup.h"
#include "pc/hardware/clock.h"

namespace kav {

namespace {

// Shows modal boxes, waits for a key or the mouse, and puts back what lay beneath. showBox is the
// entry: OK boxes run through openBox, waitOk and closeBox, while questions go to askYesNo, which
// leaves the answer in block::boxChoice. chooseButton does the polling for both kinds, and
// pressBoxButton shows the accepted button going down. While batch::active is set, showBox and
// askYesNo hand the text to the batch report instead of drawing. openBox and closeBox have to be
// paired, since saved areas form a stack.
constexpr uint16_t len(std::string_view text) {
    return uint16_t(text.size());
}

struct MessageText {
    // Looked up by value in numberedMessage, not used as an index, so gaps in the codes and the
    // order of the entries do not matter.
    uint8_t code;
    uint16_t column;
    std::string_view text;
};

// Code 26 is not assigned.
constexpr MessageText messages[] = {
    {0, 27, "File Error!, Cannot open\n\r thumbnail for viewing."},
    {1, 26, "File Error!, Cannot create\n\r       Thumbnail file"},
    {2, 26, " Read File failed, whilst\n\rloading thumbnail picture."},
    {3, 27, "File Error!, Thumbnail file\n\r  is not the right size"},
    {4, 22, "File Error!, Cannot close thumbnail\n\r"},
    {5, 27, "File Error!, Cannot close\n\r        Text file"},
    {6, 27, "File Error!, Cannot Write\n\r      to Text file"},
    {7, 27, "File Error!, Cannot Read\n\r        Text file"},
    {8, 25, "File Error!, Cannot open file\n\r"},
    {9, 24, "File Error!, Cannot create/open\n\r           Text file"},
    {10, 22, " Thumb mark missing from Thumbnail,\n\rcannot display Thumbnail of picture"},
    {11, 26, "Access denied, cannot create\n\r   Thumbnail of picture"},
    {12, 22, "Disk Error! Disk is Write-protected\n\r       Cannot write to disk."},
    {13, 22, "Error!, Invalid Drive specification"},
    {14, 26, "Disk Error! Not enough space\n\r   on disk for operation"},
    {15, 26, "File Error!, Cannot change\n\r      file Attributes"},
    {16, 25, "File Error!, Cannot close file\n\r"},
    {17, 25, "File Error!, Cannot Read file\n\r"},
    {18, 25, "Memory Error!, Memory control\n\r      blocks destroyed"},
    {19, 25, "Memory Error!, Insufficient\n\r         base memory"},
    {20, 23, "Program Error!, Invalid Drive code\n\r"},
    {21, 25, "Memory Error!, Cannot release\n\r       assigned memory"},
    {22, 23, "File Error!, Cannot Write to file\n\r"},
    {23, 26, "File Error!, Cannot create\n\r       Format file"},
    {24, 25, "File Error! Cannot secure file\n\r   not a valid Format file"},
    {25, 27, "File Error!, Cannot move\n\r      file pointer"},
    {27, 25, "File Error!, File too small it\n\rmust be bigger than 4096 bytes"},
    {28, 26, "File Error!, Cannot create\n\r       Secured file"},
};

// A code outside the table is a program fault; it is shown as such.
constexpr MessageText unknownMessage = {0, 25, "Program Error!, Unknown error\n\r"};

constexpr std::string_view headerMissingText =
    "KAV Text file found but header\n\r    missing use file anyway";
constexpr std::string_view notSecuredText =
    "File already exists and is not\n\ran KAV Secured file Overwrite";
constexpr std::string_view notTextText =
    "File already exists and is not\n\r an KAV Text file Overwrite";
constexpr std::string_view readOnlyText =
    "File Error! File is marked as \n\r     Read Only OverWrite";
constexpr std::string_view noFormatText =
    "                       Error !\n\n\rCannot locate Format programs on current "
    "directory!\n\rYou must have a format program on the same directory\n\r\t         as "
    "this program.";
constexpr std::string_view quitText = "   Are you sure\n\ryou want to Quit ?";
constexpr std::string_view childMissingText =
    "    Shell to child failed\n\rCould not find child program";
constexpr std::string_view childMemoryText =
    "     Shell to child failed\n\rInsufficient memory to run child";
constexpr std::string_view childDeniedText =
    "     Shell to child failed\n\rAccess to child program denied";

// Fills the fields that OK boxes share: column positioning, red text and the Ok set. Only a
// pointer to the text is kept, so the text must outlive the box, as string literals do.
constexpr MessageBox okBox(SaveArea save, Panel panel, std::string_view text, uint16_t column,
                           uint16_t row, uint16_t buttonRow) {
    return {save, panel, text.data(), len(text),     column,
            row,  false, colour::Red, ButtonSet::Ok, buttonRow};
}

// The saved area must cover the panel with its frame: byte columns 23 up to but not including 60
// are pixels 184 to 479, and the panel spans 185 to 445; rows 200 to 264 are saved, and the panel
// ends at row 260.
constexpr MessageBox questionBox(std::string_view text) {
    return {{23, 200, 60, 265}, {185, 200, 260, 60}, text.data(), len(text), 25, 205, false,
            colour::Red,        ButtonSet::YesNo,    235};
}

// Sets pixelX, so x is a pixel position and each text can get its own start within the same panel.
constexpr MessageBox childFailedBox(std::string_view text, uint16_t x) {
    return {{22, 209, 58, 281}, {180, 209, 274, 60}, text.data(), len(text), x, 217, true,
            colour::Red,        ButtonSet::Ok,       247};
}

const MessageBox childMissingBox = childFailedBox(childMissingText, 205);
const MessageBox childMemoryBox = childFailedBox(childMemoryText, 188);
const MessageBox childDeniedBox = childFailedBox(childDeniedText, 192);

const BoxButton okButton = {297, 27, 38, "OK", ""};
// The order matters: askYesNo returns the index plus 1, and yesNoSelectKey leads to index 0 or 1.
// The \x1b among the No keys makes Escape answer No at once.
const BoxButton yesNoButtons[2] = {{265, 37, 34, "Yes", "Yy"}, {330, 27, 42, "No", "Nn\x1b"}};

void drawBoxText(const MessageBox& box) {
    TextRequest& request = textRequest();
    request.font = &fixedFont;
    request.fullColour = 1;
    // The request is shared state, so columnUnits is cleared just for a pixelX box and set back to
    // 1 after the text.
    request.columnUnits = box.pixelX ? 0 : 1;
    drawTextAt(box.text, box.length, box.textX, box.textY, box.textColour);
    request.columnUnits = 1;
}

void drawSelection(const BoxButton* buttons, int count, uint16_t row, int selected) {
    // Each button is redrawn, so the one that lost the selection turns grey again. The outline
    // lies one pixel outside the button frame: Yes has its frame at x 265 to 302 and its outline
    // at 264 to 303.
    for (int i = 0; i < count; ++i)
        drawOutline(buttons[i].x - 1, row - 1, buttons[i].width + 2, 19,
                    i == selected ? colour::Green : colour::Grey);
    showCursor();
}

// The Yes/No selection keys: -1 selects the first button, +1 the last, 0 neither.
int yesNoSelectKey(uint16_t key) {
    // The digits stand for the keypad with Num Lock on: 6, 3 and 9 share their keys with Right,
    // PageDown and PageUp, and 4, 7 and 1 with Left, Home and End.
    uint8_t c = keyCharacter(key);
    if (key == keys::Right || key == keys::PageDown || key == keys::PageUp || c == '6' ||
        c == '3' || c == '9')
        return 1;
    if (key == keys::Left || key == keys::Home || key == keys::End || c == '4' || c == '7' ||
        c == '1')
        return -1;
    return 0;
}

// Opens a box: save, panel, text, buttons, cursor.
void openBox(const MessageBox& box, const BoxButton* buttons, int count) {
    if (box.save.x1 != 0)
        saveArea(box.save.x1, box.save.y1, box.save.x2, box.save.y2);
    drawPanel(box.panel.x, box.panel.y, box.panel.width, box.panel.height);
    drawBoxText(box);
    // showBox passes a count of 0, which draws no button here; waitOk then draws the OK button
    // itself.
    drawBoxButtons(buttons, count, box.buttonRow);
    showCursor();
}

void closeBox(const MessageBox& box) {
    // Same test as in openBox: without it, a box that saved nothing would pop the area of an outer
    // box.
    if (box.save.x1 != 0)
        restoreArea();
    showCursor();
}

} // namespace

namespace boxes {
const MessageBox modeMismatch =
    okBox({24, 195, 60, 270}, {205, 199, 210, 70},
          "Mode and Colour Depth\n\r   do not match\n\r   Refer to HELP.", 28, 205, 247);
const MessageBox vesaModeMissing =
    okBox({18, 199, 60, 270}, {190, 199, 245, 70},
          "Mode not supported by your\n\r      VESA driver\n\r     Refer to HELP.", 26, 210, 248);
const MessageBox noVesa = okBox({22, 209, 60, 281}, {208, 209, 218, 60},
                                "No VESA driver detected\n\r    Refer to HELP.", 28, 217, 247);
const MessageBox tooManyFiles =
    okBox({18, 130, 60, 210}, {210, 130, 205, 72},
          "       Warning!\n\r   Too many files\n\rto list in scrollbox", 28, 135, 180);
const MessageBox tooManyDirectories =
    okBox({18, 130, 60, 210}, {210, 130, 205, 72},
          "       Warning!\n\rToo many directories\n\rto list in scrollbox", 28, 135, 180);
const MessageBox pathNotFound =
    okBox({22, 209, 60, 281}, {208, 209, 218, 60}, "Path not found", 33, 222, 247);
const MessageBox headerMissing = questionBox(headerMissingText);
const MessageBox notSecuredFile = questionBox(notSecuredText);
const MessageBox notTextFile = questionBox(notTextText);
const MessageBox readOnly = questionBox(readOnlyText);
// Shown just before the screen is left: nothing is saved under it.
const MessageBox noFormatProgram =
    okBox({0, 0, 0, 0}, {105, 125, 425, 100}, noFormatText, 14, 130, 200);
const MessageBox quit = {{27, 200, 60, 265},
                         {220, 200, 180, 60},
                         quitText.data(),
                         len(quitText),
                         29,
                         205,
                         false,
                         colour::Blue,
                         ButtonSet::QuitYesNo,
                         235};

const MessageBox& viewerStartFailed(uint16_t launchError) {
    // DOS exec error codes: 2 is file not found and 8 is not enough memory. Any other code, not
    // just 5 for access denied, gets the access denied box.
    if (launchError == 2)
        return childMissingBox;
    if (launchError == 8)
        return childMemoryBox;
    return childDeniedBox;
}
} // namespace boxes

// A linear search by code. A code without an entry, such as 26, gets the unknown-error text, so
// the result is never empty, and its pointer stays valid because the texts are literals.
NumberedMessage numberedMessage(uint8_t code) {
    for (const MessageText& message : messages)
        if (message.code == code)
            return {message.text.data(), len(message.text), message.column};
    return {unknownMessage.text.data(), len(unknownMessage.text), unknownMessage.column};
}

void drawBoxButtons(const BoxButton* buttons, int count, uint16_t row) {
    TextRequest& request = textRequest();
    request.font = &fixedFont;
    request.fullColour = 1;
    request.columnUnits = 1;
    for (int i = 0; i < count; ++i) {
        const BoxButton& button = buttons[i];
        drawPanel(button.x, row, button.width, 17);
        drawTextAt(button.label, button.column, row + 4, colour::Blue);
        drawTextAt(button.label, 1, button.column, row + 4, colour::Red);
    }
}

int chooseButton(const BoxButton* buttons, int count, uint16_t row, int selected, uint16_t mouseTop,
                 uint16_t mouseBottom) {
    if (count > 1)
        drawSelection(buttons, count, row, selected);
    for (;;) {
        MouseReport mouse = pollMouse();
        if (mouse.buttons != 0 && mouse.y >= mouseTop && mouse.y <= mouseBottom) {
            for (int i = 0; i < count; ++i) {
                if (mouse.x < buttons[i].x || mouse.x > buttons[i].x + buttons[i].width)
                    continue;
                // With several buttons a press only moves the selection; accepting by mouse takes
                // a double click on the button already selected. A double click on another one
                // merely selects it.
                if (count == 1 || (mouse.buttons == kDoubleClick && i == selected))
                    return i;
                if (i != selected) {
                    selected = i;
                    drawSelection(buttons, count, row, selected);
                }
            }
        }
        if (!keyWaiting()) {
            pc::clock::idle();
            continue;
        }
        uint16_t key = readKey();
        if (count == 1)
            return 0;
        uint8_t character = keyCharacter(key);
        // The letters accept without selecting first. The test for 0 is needed because strchr also
        // finds the terminating null, so a key without a character would otherwise pick the first
        // button.
        for (int i = 0; i < count; ++i)
            if (character != 0 && std::strchr(buttons[i].keys, character))
                return i;
        if (key == keys::Enter)
            return selected;
        int next = selected;
        // With two buttons the keys jump straight to one side. With three, a key steps by one and
        // stops at the ends: Right on index 2 stays at 2.
        if (count == 2) {
            int move = yesNoSelectKey(key);
            if (move != 0)
                next = move < 0 ? 0 : 1;
        } else {
            if (key == keys::Left || character == '4')
                next = selected > 0 ? selected - 1 : 0;
            else if (key == keys::Right || character == '6')
                next = selected < count - 1 ? selected + 1 : count - 1;
        }
        if (next != selected) {
            selected = next;
            drawSelection(buttons, count, row, selected);
        }
    }
}

void pressBoxButton(const BoxButton& button, uint16_t row) {
    drawSunkenFrame(button.x, row, button.width, 17);
    showCursor();
    waitRetrace(10);
    // Keys typed during the pause would otherwise answer whatever box comes next.
    flushKeyboard();
}

// selected must be an index from 0 to count - 1, since Enter returns it as it is and it then
// indexes buttons.
int runBoxButtons(const BoxButton* buttons, int count, uint16_t row, int selected,
                  uint16_t mouseTop, uint16_t mouseBottom) {
    drawBoxButtons(buttons, count, row);
    showCursor();
    const int chosen = chooseButton(buttons, count, row, selected, mouseTop, mouseBottom);
    pressBoxButton(buttons[chosen], row);
    return chosen;
}

void waitOk(uint16_t row) {
    runBoxButtons(&okButton, 1, row, 0, row, row + 17);
}

void showBox(const MessageBox& box) {
    if (batch::active && box.buttons == ButtonSet::Ok)
        return batch::reportBox(box.text, box.length);
    if (box.buttons != ButtonSet::Ok) {
        askYesNo(box);
        return;
    }
    openBox(box, nullptr, 0);
    waitOk(box.buttonRow);
    closeBox(box);
}

uint8_t askYesNo(const MessageBox& box) {
    if (batch::active) {
        block::boxChoice = batch::reportQuestion(box.text, box.length);
        return block::boxChoice;
    }
    bool quitBox = box.buttons == ButtonSet::QuitYesNo;
    openBox(box, yesNoButtons, 2);
    uint16_t row = box.buttonRow;
    // openBox has already drawn the buttons, so chooseButton is called directly rather than
    // through runBoxButtons. Questions other than Quit start on No, so a bare Enter declines. For
    // row 235 the mouse band is 235 to 253 for Quit and 234 to 253 for the others.
    int chosen = chooseButton(yesNoButtons, 2, row, quitBox ? 0 : 1,
                              quitBox ? row : uint16_t(row - 1), row + 18);
    block::boxChoice = uint8_t(chosen + 1);
    pressBoxButton(yesNoButtons[chosen], row);
    closeBox(box);
    return block::boxChoice;
}

void showErrorBox(uint8_t code) {
    criticalErrorFlag = 0;
    NumberedMessage message = numberedMessage(code);
    MessageBox box = {{21, 204, 60, 266},
                      {172, 205, 290, 60},
                      message.text,
                      message.length,
                      message.column,
                      210,
                      false,
                      4,
                      ButtonSet::Ok,
                      240};
    // Both texts have a single line, which starts three rows lower, at 213 instead of 210.
    if (code == 8 || code == 13)
        box.textY = 213;
    showBox(box);
}

void confirmQuit() {
    drawButtonPressed(records::Exit);
    if (askYesNo(boxes::quit) == 1) {
        // Set before endEnvironment is called, so the flag is already up while the environment is
        // being ended.
        block::quitFlag = 1;
        endEnvironment();
    }
    drawButtonRaised(records::Exit);
    showCursor();
}

} // namespace kav
