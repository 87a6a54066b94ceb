// env/browser/text_input_field.h — the one-line text field of the dialogs: a fixed
// number of character cells, insert and overwrite with a coloured underline cursor, the
// "INS"/"OVR" indicator, and the keys it hands back to its caller. The caller sets the
// field description, opens the field, draws the initial text and calls fieldKey until it
// has the key it wants.
#pragma once
#include <cstdint>

namespace kav {

constexpr uint8_t kMaxFieldCapacity = 16;

enum class IndicatorPlace : uint8_t { Main, Encryption };

struct TextField {
    uint16_t x, y, width, height; // the field's box
    uint16_t textY;               // y of the text inside the box
    uint8_t capacity;             // number of character cells
    uint8_t textColour;
    IndicatorPlace indicator;
    bool masked = false; // every character is drawn as '*' (a password)
};

extern TextField textField;
// Cell k (1 ... capacity) is byte k - 1; a zero byte or a space is a blank cell.
extern char editText[kMaxFieldCapacity + 1];
extern char shownText[kMaxFieldCapacity + 1];
extern uint8_t cursorPos;
extern uint8_t insertMode;
// Set by a caller with several elements while its focus is not on the field: Down, Left
// and Right then move nothing.
extern uint8_t fieldLock;

// Fills the box with colour 1, forgets what was shown, puts the cursor on cell 1 in
// overwrite mode and draws it; setInsertMode then starts insert mode.
void openField();
void setInsertMode();
// Draws every cell of editText that differs from shownText, from cell `from` on.
void redrawCells(uint8_t from);
// Waits for keys and applies them; returns the first key the caller is to see.
uint16_t fieldKey();

} // namespace kav
