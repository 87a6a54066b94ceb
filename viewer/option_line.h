// viewer/option_line.h — the viewer's option line: the command tail that names the picture
// and carries the display settings, and the screen geometry of each mode number.
#pragma once
#include <cstdint>
#include <string>

#include "viewer/viewer_settings.h"

namespace viewer {

// Fills `settings` from the current PSP's command tail (length byte at 80h, text, CR).
void parseOptionLine();
// The same from a command tail given as text (without length byte and CR); for tests and
// for callers that already hold the tail. Fields not named by the line keep their values.
void parseOptionLine(const std::string& tail, ViewerSettings& into);

// Class, size, bytes per scan line and video mode of a mode number; 0 and numbers that
// are not in the table give the geometry of number 17.
ModeGeometry modeGeometry(uint16_t modeNumber);

// The input file kind from the first letter of the file name's three-letter extension
// (lower case only): `formatLetter` is the viewer's own ('t' for TIFF), 's' a secured file.
FileKind fileKindOf(const char* fileName, char formatLetter);

} // namespace viewer
