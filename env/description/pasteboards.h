// env/description/pasteboards.h — the editor's four pasteboards, each a snapshot of a
// whole description text, and the text as it was before the last paste. They live in
// this run's memory only: they outlast closing the editor and moving the selection, and
// are gone when the program ends (Quit, or handing over to a viewer).
#pragma once
#include <cstdint>

#include "env/description/description_files.h"

namespace kav {

constexpr int kPasteboards = 4;

extern uint8_t pasteboards[kPasteboards][kTextBytes];
extern bool pasteboardFilled[kPasteboards]; // set by a copy; only decides the "Empty" mark
extern uint8_t undoText[kTextBytes];

// n is 1 to 4. The text being edited is editorText (env/description/text_editing.h).
// Copy: the text into pasteboard n, and its "Empty" mark erased from the key window.
void copyToPasteboard(int n);
// Paste: pasteboard n becomes the text, the old text is kept for undoPaste; a pasteboard
// holding nothing pastes nothing. False when nothing changed.
bool pasteFromPasteboard(int n);
// The text from before the last paste again; nothing until a paste was made in this run.
bool undoPaste();

// The row of pasteboard n's line in the key window (y 300, 319, 338, 357).
uint16_t pasteboardRow(int n);

// Forgets the pasteboards of an earlier run in this process (tests start many runs).
void resetPasteboards();

} // namespace kav
