// env/viewing/viewer_launch.h — the hand-over of a picture to its format viewer: which
// program serves a file (its display extension, or the format letters in a secured
// file's header, and the availability flags), the viewing request in the ParentBlock
// (command tail and program path), the video mode preset for the mode number before the
// environment ends, and the way back to the main screen when the hand-over is abandoned.
#pragma once
#include <cstdint>

namespace kav {

struct BrowserEntry;

enum class ViewerProgram : uint8_t { None, Jpeg, Gif, Tif, Pcx };

// "jpeg.exe", "gif.exe", "tif.exe", "pcx.exe"; "" for None.
const char* viewerProgramName(ViewerProgram program);

// The program for a display extension ("gif", "eps", ...) or for the three upper-case
// format letters of a secured file's header ("GIF", "EPS", ...); None when no program
// serves it. Availability is not looked at.
ViewerProgram programForExtension(const char extension[3]);
ViewerProgram programForSecuredFormat(const char letters[3]);

// The usable program for a list entry's display field (12 characters: the base name,
// padded, and the display extension in its last three). A secured file (extension "sec")
// is opened read-only as base name + ".sec" and its header names the format. None when
// no program serves the file, its header cannot be read or names no known format, or
// the program's availability flag is 0.
ViewerProgram programFor(const char displayField[12]);
ViewerProgram programFor(const BrowserEntry& entry);

// viewerCommandTail (zero-filled first) and viewerProgramPath for the file of the display
// field, for a normal view or a thumbnail run.
void buildViewerRequest(const char displayField[12], ViewerProgram program, bool thumbnail);
// The same for the entry at listSelectedIndex and its program.
void buildViewerRequest(bool thumbnail);

// Switches the screen into the video mode of viewerMode (vesaMode for 8 and above).
// False when a VESA mode cannot be set.
bool presetVideoMode();

// The View button and the list's opening of a file: hands the selected file over and
// ends the environment. Returns only when the hand-over did not take place: nothing
// happens for a drive or directory entry; a file that no usable program serves gives
// "Shell to child failed" / "Access to child program denied"; a VESA mode that cannot be
// set brings the main screen back without a message.
void viewSelected();
// The list's opening of a file entry: viewSelected with viewFromList set around it.
void viewFromListEntry();

} // namespace kav
