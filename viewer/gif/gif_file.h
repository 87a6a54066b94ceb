// viewer/gif/gif_file.h — the structure of a GIF file up to its first image: the
// signature, the logical screen with its global colour table, extension blocks (skipped),
// the image descriptor with its local colour table, and the image data's sub-blocks.
//
// Every byte comes through the picture stream (picture_stream.h), so a secured GIF reads
// exactly as a plain one. A file that is not a GIF, has no image or whose counts cannot
// hold ends the run with its message.
#pragma once
#include <cstdint>

#include "viewer/picture_stream.h"

namespace viewer {

struct GifImage {
    uint16_t screenWidth, screenHeight; // the logical screen
    uint8_t background;                 // the background colour's index
    uint16_t left, top, width, height;  // the image inside the logical screen
    bool interlaced;
    uint8_t minimumCodeSize; // LZW: the first codes have minimumCodeSize + 1 bits
    uint16_t colours;        // entries of the colour table in force; 0 when there is none
    uint8_t palette[256][3]; // the local table, else the global one
};

// Reads the file from its first byte up to the start of the first image's data.
void readGifImage(GifImage& image);

// Bytes left in the current data sub-block of the image.
extern uint16_t dataBlockLeft;
// Starts the next sub-block; false at the terminating empty block or the end of the file
// (and at every call after that).
bool nextDataBlock();

// The next byte of the image data; false at the end of the data.
inline bool nextDataByte(uint8_t& byte) {
    if (dataBlockLeft == 0 && !nextDataBlock())
        return false;
    if (!nextPictureByte(byte))
        return false;
    --dataBlockLeft;
    return true;
}

// The GIF viewer's refusals.
extern const char* const notGifMessage;
extern const char* const noImageMessage;
extern const char* const gifCorruptMessage;

} // namespace viewer
