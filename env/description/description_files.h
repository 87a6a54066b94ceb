// env/description/description_files.h — the description of the selected picture: its
// six lines of 47 cells, the 287-byte "PDD" file beside the picture named by the picture's
// extension, the text drawn in the description panel, loading it when the selection
// changes and saving the edited text so that the old file is replaced only by a complete
// new one.
#pragma once
#include <cstdint>

namespace kav {

constexpr int kDescriptionLines = 6;
constexpr int kDescriptionColumns = 47;
constexpr int kDescriptionCells = kDescriptionLines * kDescriptionColumns; // 282
// A text buffer: the cells and one spare 0, so a 283-byte copy never reads past it.
constexpr int kTextBytes = kDescriptionCells + 1;
constexpr int kDescriptionHeaderBytes = 5;
constexpr int kDescriptionFileBytes = kDescriptionHeaderBytes + kDescriptionCells; // 287
extern const uint8_t descriptionHeader[kDescriptionHeaderBytes]; // "PDD", 01h, 00h

extern uint8_t descriptionText[kTextBytes];
extern char descriptionFileName[13];
extern uint16_t descriptionIndex; // the listSelectedIndex whose text descriptionText holds
extern bool descriptionEditable;  // the selected entry is a picture
extern bool descriptionLoaded;    // a description file was read and shown

// The description extension of a picture extension in either case ("tif" -> "tfd"), or
// nullptr for any other.
const char* descriptionExtension(const char* pictureExtension);
// descriptionFileName for the selected entry; false when it is not a picture.
bool buildDescriptionFileName();

// The panel's text area cleared to blue.
void clearDescriptionArea();
// The six lines of a text in the panel, every cell that is not empty.
void drawDescriptionLines(const uint8_t* text);
// The text in memory again, after the main screen was redrawn.
void redrawDescription();

// Loads and shows the selected picture's description unless descriptionIndex already is
// the selection.
void showDescription();
// showDescription even for the same selection: the main loop's refresh and Esc.
void reloadDescription();
// Writes the edited text; false when nothing was written.
bool saveDescription(const uint8_t* text);

// Forgets the state of an earlier run in this process (tests start many runs).
void resetDescriptionModule();

} // namespace kav
