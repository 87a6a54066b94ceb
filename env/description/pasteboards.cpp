// env/description/pasteboards.cpp — Copy1 to Copy4, Paste1 to Paste4 and Undo Paste.
#include "env/description/pasteboards.h"

#include <cstring>

#include "env/description/text_editing.h"
#include "env/screen/drawing.h"
#include "env/screen/layout.h"

namespace kav {

// Moves whole 283-byte texts between editorText, the pasteboards and undoText, and leaves the
// redrawing of the text to the caller. Undo reaches back one paste.
uint8_t pasteboards[kPasteboards][kTextBytes];
bool pasteboardFilled[kPasteboards];
uint8_t undoText[kTextBytes];

namespace {
bool pasteMade = false;
}

uint16_t pasteboardRow(int n) {
    return uint16_t(300 + 19 * (n - 1));
}

void copyToPasteboard(int n) {
    pasteboardFilled[n - 1] = true;
    uint16_t row = pasteboardRow(n);
    fillRect(360, row, 400, uint16_t(row + 15), colour::Grey);
    std::memcpy(pasteboards[n - 1], editorText, kTextBytes);
}

bool pasteFromPasteboard(int n) {
    const uint8_t* board = pasteboards[n - 1];
    bool empty = true;
    // The content decides, not pasteboardFilled: copying an empty text marks the pasteboard as
    // filled, yet pasting it must not wipe out the editor's text.
    for (int i = 0; i < kTextBytes && empty; ++i)
        empty = board[i] == 0;
    if (empty)
        return false;
    std::memcpy(undoText, editorText, kTextBytes);
    std::memcpy(editorText, board, kTextBytes);
    pasteMade = true;
    return true;
}

bool undoPaste() {
    if (!pasteMade)
        return false;
    // undoText stays as it is, so edits made since the paste are lost too and a second undo gives
    // the same text.
    std::memcpy(editorText, undoText, kTextBytes);
    return true;
}

void resetPasteboards() {
    std::memset(pasteboards, 0, sizeof pasteboards);
    std::memset(pasteboardFilled, 0, sizeof pasteboardFilled);
    std::memset(undoText, 0, sizeof undoText);
    pasteMade = false;
}

} // namespace kav
