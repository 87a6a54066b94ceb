// env/message_boxes.h — the modal boxes of kavenv: the numbered messages of showErrorBox,
// the fixed boxes, the OK and Yes/No waits with their keys and mouse rules, and the Quit
// confirmation. The button machinery is shared with the critical-error box.
#pragma once
#include <cstdint>

namespace kav {

enum class ButtonSet : uint8_t { Ok, YesNo, QuitYesNo };

struct SaveArea {
    uint16_t x1, y1, x2, y2; // byte columns and rows as saveArea takes them; x1 0: none
};
struct Panel {
    uint16_t x, y, width, height;
};

struct MessageBox {
    SaveArea save;
    Panel panel;
    const char* text;
    uint16_t length;
    uint16_t textX; // character column, or pixel x when pixelX is set
    uint16_t textY;
    bool pixelX;
    uint8_t textColour;
    ButtonSet buttons;
    uint16_t buttonRow;
};

namespace boxes {
extern const MessageBox modeMismatch, vesaModeMissing, noVesa, tooManyFiles, tooManyDirectories,
    headerMissing, notSecuredFile, notTextFile, readOnly, noFormatProgram, quit, pathNotFound;
// The "Shell to child failed" box for a launchError code (2, 8, anything else).
const MessageBox& viewerStartFailed(uint16_t launchError);
} // namespace boxes

// The text of a numbered message (empty for a code that has none) and its column.
struct NumberedMessage {
    const char* text;
    uint16_t length;
    uint16_t column;
};
NumberedMessage numberedMessage(uint8_t code);

void showErrorBox(uint8_t code);
void showBox(const MessageBox& box);
uint8_t askYesNo(const MessageBox& box); // boxChoice: 1 Yes, 2 No
void confirmQuit();
void waitOk(uint16_t row);

// A button of a box: a drawPanel face 17 high, the label in colour 1 at the row + 4 with
// its first letter again in colour 4, and the letters that accept it at once.
struct BoxButton {
    uint16_t x, width, column;
    const char* label;
    const char* keys;
};
void drawBoxButtons(const BoxButton* buttons, int count, uint16_t row);
// Waits for the choice among 1 to 3 buttons; returns the index. One button: any key or a
// press on it. Two: the Yes/No selection keys. Three: Left and Right move one button.
// Mouse presses count when their y lies from mouseTop to mouseBottom.
int chooseButton(const BoxButton* buttons, int count, uint16_t row, int selected, uint16_t mouseTop,
                 uint16_t mouseBottom);
// The chosen button pressed: its face sunken, a pause of 10 retraces, the keyboard emptied.
void pressBoxButton(const BoxButton& button, uint16_t row);
// The whole wait of a row of buttons: drawn, the cursor shown, the choice made by
// chooseButton and the chosen button pressed. Returns the index.
int runBoxButtons(const BoxButton* buttons, int count, uint16_t row, int selected,
                  uint16_t mouseTop, uint16_t mouseBottom);

} // namespace kav
