// viewer/thumbnail_output.h — the thumbnail run: the reduced size, the row collector with
// its 7,500-byte buffer, the thumbnail file named by the picture's extension, the progress
// bar on the environment's screen, and the packed file written at the end of the run.
#pragma once
#include <cstdint>
#include <string>

namespace viewer {

// Thumbnail set-up at output start: 640 x 480 geometry, the reduction and steps, the
// collector as row writer, the buffer.
void startThumbnail();

// The reduced width and height (before clipping to 86) for a picture of lastColumn x
// lastRow, as the thumbnail set-up computes them.
void thumbnailSize(uint16_t lastColumn, uint16_t lastRow, uint16_t& width, uint16_t& height);

// The thumbnail file's name for a picture: the extension's three letters replaced by the
// thumbnail extension of the picture's ("gft" for "gif", "pct" for "pcc", ...); other
// extensions get "tft", "set" or "est" after their first letter.
std::string thumbnailFileName(const char* pictureName);

// End of a thumbnail run: writes the collected thumbnail and closes the file.
void finishThumbnail();

} // namespace viewer
