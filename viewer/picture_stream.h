// viewer/picture_stream.h — sequential reading of the picture file through the viewer's
// 4096-byte input buffer, for formats whose data runs from start to end (GIF, PCX): bytes
// come from readPictureBytes, so a secured picture reads as a plain one.
#pragma once
#include <cstdint>

namespace viewer {

// The bytes of the input buffer: `length` valid, read up to `position`; `ended` once the
// file gave no more.
struct PictureStream {
    const uint8_t* bytes;
    uint16_t length;
    uint16_t position;
    bool ended;
};
extern PictureStream pictureStream;

// Starts reading at the file's current position (the input buffer is emptied).
void startPictureStream();
// Reads the next chunk into the input buffer; false at the end of the file.
bool refillPictureStream();

// The next byte; false at the end of the file.
inline bool nextPictureByte(uint8_t& byte) {
    if (pictureStream.position >= pictureStream.length && !refillPictureStream())
        return false;
    byte = pictureStream.bytes[pictureStream.position++];
    return true;
}

// Up to `count` bytes into `destination`; the number the file still had.
uint32_t readStreamBytes(uint8_t* destination, uint32_t count);
// Passes over up to `count` bytes; the number the file still had.
uint32_t skipStreamBytes(uint32_t count);

} // namespace viewer
