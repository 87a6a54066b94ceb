// env/description/text_editor.h — the description editor in the description panel:
// opening with its key window and mode indicator, the key loop that applies the editing
// keys, the pasteboard keys, Ins, F10 (Save & finish) and Esc (Finish without saving),
// and the redraw of the cells that changed with the cursor. Keyboard only; the mouse is
// hidden while it runs.
#pragma once

namespace kav {

// The Editor button's action (and E, Alt+E); nothing when the selection is not a picture.
void runEditor();

} // namespace kav
