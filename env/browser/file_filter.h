// env/browser/file_filter.h — the File Filter dialog: eight rows (GIF, JPG, JIF, TIF,
// PCX, PCC, EPS, SEC) with a switch and a name part each, OK and Cancel. It edits
// working copies of filterPatterns and filterInclude; OK stores them and rebuilds the
// list, Cancel forgets them. The focus inside the dialog survives between openings.
#pragma once
#include <cstdint>

namespace kav {

constexpr uint8_t kFilterOk = 17, kFilterCancel = 18;

// 1 ... 18: row r has its switch at 2r - 1 and its name field at 2r; 17 OK, 18 Cancel.
extern uint8_t filterFocus;
extern char workingNames[8][13];
extern uint8_t workingInclude[8];

// The Filter button's action: returns after OK or Cancel.
void openFileFilter();

// The cleaned name part of an edited field: nothing from the first "." on, trailing
// blanks dropped, "*" when nothing but blanks is left; inner blanks become spaces.
void cleanFilterName(const char* edited, uint8_t length, char name[13]);

void resetFileFilterModule();

} // namespace kav
