// env/help/help_pages.h — the nine help pages of the Help/Info button: the HelpStore (the
// pages one after another, each NUL-terminated, with a table of their start offsets), the
// interpreter of their position, colour and skip markup, the page navigation by keys and
// mouse buttons, and the redraw of the main screen on leaving.
#pragma once
#include <cstdint>

namespace kav {

constexpr int kHelpPages = 9;

// The page text of page 0 to 8.
const char* helpPage(int page);

// Walks a page and draws its text runs in fixedFont, full colour, column units:
//   "@" column (1-2 digits) ":"... row (2-3 digits; one digit only when a further "@"
//       follows at once, which is then consumed)   the next text's place
//   "~" digit and one consumed character, or "~" two digits   the colour, 0 to 15
//   "&" digit and one consumed character, or "&" two digits   the next text starts n - 1
//       columns after the end of the previous run
// Any other bytes up to the next "@", "~", "&" or NUL are a run; a run that begins with
// CR is dropped, and TAB advances eight columns.
void drawHelpMarkup(const char* text);

// The action of Help/Info: page 1 on a cleared screen, then Esc leaves; Enter, Right,
// Page Up and the right mouse button show the next page; Left, Page Down and the left
// button the previous one; Home the first and End the last. Moves past either end are
// ignored. Leaving redraws the main screen and gives Help/Info the focus.
void showHelp();

} // namespace kav
