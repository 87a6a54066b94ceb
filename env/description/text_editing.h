// env/description/text_editing.h — what the keys of the description editor do to the
// text being edited: the cursor moves with their clamps, Del, Backspace with its line
// join, Enter with its line move, Tab, and typing in insert and overwrite mode with the
// rule that empty cells before a typed character become spaces. Nothing is drawn here;
// the editor redraws what changed.
#pragma once
#include <cstdint>

#include "env/description/description_files.h"

namespace kav {

extern uint8_t editorText[kTextBytes]; // 6 lines x 47 cells and a spare 0; 0 = empty
extern uint16_t cursorRow;             // 1 to 6
extern uint16_t cursorColumn;          // 1 to 47
extern bool editorInsertMode;          // true insert, false overwrite

// Applies one editing key (cursor keys, Home, End, PgUp, PgDn, Del, Backspace, Enter, Tab,
// a character 20h to 7Eh); false for any other key, which changes nothing.
bool applyEditingKey(uint16_t key);

} // namespace kav
