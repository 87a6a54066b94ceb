// env/viewing/thumbnails.h — thumbnails in the environment: the thumbnail file's name beside
// the picture (thumbnailPath), the thumbnail window of the main screen with every check of
// the file before it is drawn, the Show Thumbnail and New/Update Thumbnail buttons, and the
// checks and questions before a viewer is asked to make a thumbnail, with the "Creating
// Thumbnail" box that stays on screen while it runs. The environment never writes a
// thumbnail itself: the viewer writes it through a complete new file.
#pragma once
#include <cstdint>

namespace kav {

// The free space a thumbnail run asks for: the largest thumbnail file, 86 x 86.
constexpr uint32_t kThumbnailSpace = 3707;

// thumbnailPath for the entry at listSelectedIndex; false (thumbnailPath as it was) for
// drives, directories and files of other extensions.
bool thumbnailName();

// Empties the thumbnail window and draws the selected entry's thumbnail, if it has one.
void showThumbnail();
// The window emptied to grey with its sunken frame.
void clearThumbnailWindow();

// Show Thumbnail: thumbnails on and off.
void toggleThumbnail();
// New/Update Thumbnail: the press, makeThumbnail, and what follows when it comes back.
void updateThumbnail();
// The checks and questions before a thumbnail run, up to the hand-over: true when the
// viewer may be asked to write the thumbnail (a read-only one's attribute is then lifted,
// attributesChanged set). Every refusal has shown its box.
bool prepareThumbnail();
// The checks before a thumbnail run, then the run; boxChoice 2 when it stopped before the
// hand-over. Does not return when the viewer is started.
void makeThumbnail();
// The question for an existing file of the thumbnail's name that is not a thumbnail; true
// for Yes.
bool askReplaceFile();
// The "Creating Thumbnail" box and the hand-over to the picture's viewer; returns only when
// the hand-over did not take place.
void runThumbnailViewer();

} // namespace kav
