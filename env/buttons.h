// env/buttons.h — the main screen's buttons: buttonTable and its label pictures, the
// focus frame and setFocus, the file list's keyboard (enterList/leaveList and the lamp),
// runAction, pressFeedback, the hit test, the button keys with the focus-move table, and
// the current-path line above the list.
#pragma once
#include <cstdint>

namespace kav {

struct ButtonRecord {
    uint16_t x, y, width, height, labelDx, labelDy;
};

constexpr int kButtonCount = 30;
extern const ButtonRecord buttonTable[kButtonCount];

// Records of buttonTable with a name of their own. Records 19 to 21 share one face (the
// colour mode), and so do 26 and 27 (dither); the list arrow is not drawn on the main screen.
namespace records {
constexpr int Editor = 0, FirstResolution = 1, FirstDepth = 11, ShowThumbnail = 16,
              NewThumbnail = 17, HelpInfo = 18, ColourOnePass = 19, ColourTwoPass = 20,
              Greyscale = 21, View = 22, Exit = 23, Filter = 24, PictureInfo = 25, NoDither = 26,
              Dither = 27, ImageSecurity = 28, ListArrow = 29;
}

// Focus numbers with a name of their own.
namespace focus {
constexpr uint8_t None = 0, Editor = 1, Resolution320x200 = 2, Colours16 = 12, Colours16M = 16,
                  ShowThumbnail = 17, NewThumbnail = 18, HelpInfo = 19, ColourMode = 22, View = 23,
                  Exit = 24, Filter = 25, PictureInfo = 26, Dither = 27, ImageSecurity = 29;
}

// Focus moves of the cursor keys: the new focus, 0 for "nothing", or kToList.
constexpr uint8_t kToList = 0xFF;
enum Direction { MoveLeft, MoveRight, MoveUp, MoveDown };
uint8_t focusMove(uint8_t focusNumber, Direction direction);

// The record whose label each shared face shows: that of colourMode (one-pass when the
// value is out of range) and that of ditherOn.
int colourModeRecord();
int ditherRecord();

// A record's label picture; the shared faces show the label of colourModeRecord() and
// ditherRecord().
void drawButtonLabel(int record, int dx = 0, int dy = 0);
void drawButtonRaised(int record);  // face with its bevel and the label at rest
void drawButtonPressed(int record); // sunken bevel, label one pixel right and down
void drawAllButtons();
void drawFocusFrame(uint8_t focusNumber, bool on);
// The shared faces show the label of colourMode and of ditherOn.
void drawColourModeLabel(int dx = 0, int dy = 0);
void drawDitherLabel(int dx = 0, int dy = 0);
// The selected resolution and depth buttons drawn pressed in.
void drawSelectedSettings();

void setFocus(uint8_t focusNumber);
void enterList();
void leaveList();
// enterList(), show the cursor and give the list the keyboard.
void giveListKeyboard();

// The record hit at (x, y), or -1.
int hitButton(uint16_t x, uint16_t y);
// The focus number a record gives (22 for the colour-mode face, 27 for dither; 0 none).
uint8_t focusOfRecord(int record);

void runAction(uint8_t focusNumber);
// The face pressed with its label shifted, a wait of retraces, the change, the face raised
// with the label (of the new state, on a shared face) at rest.
void pressFeedback(int record, int waitRetraces, void (*change)());

// One key while a button has the keyboard. True when it ran an action (Enter).
bool handleButtonKey(uint16_t key);

void drawPathLine();

} // namespace kav
