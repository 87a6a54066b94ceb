// viewer/picture_stream.cpp — the sequential reader over the input buffer.
#include "viewer/picture_stream.h"

#include <algorithm>
#include <cstring>

#include "viewer/picture_input.h"
#include "viewer/viewer_main.h"

namespace viewer {

// Reading and skipping drain one shared buffer and refill it only once position reaches length, so
// the DOS file position runs ahead of the bytes consumed. startPictureStream must come first, as
// it sets the buffer pointer.
PictureStream pictureStream{};

namespace {

constexpr uint16_t kChunkBytes = 4096;

} // namespace

void startPictureStream() {
    pictureStream = PictureStream{readBuffer, 0, 0, false};
}

bool refillPictureStream() {
    pictureStream.length = 0;
    pictureStream.position = 0;
    if (pictureStream.ended)
        return false;
    // Under shortReadAbort the last, partial chunk would end the run, so short reads return their
    // count for this one call.
    const uint16_t saved = shortReadMode;
    shortReadMode = shortReadCount;
    uint16_t got = readPictureBytes(kChunkBytes, readBuffer);
    shortReadMode = saved;
    got = std::min(got, kChunkBytes);
    // With exactly 8192 bytes left, two full chunks leave this false and a third read of 0 bytes
    // sets it.
    pictureStream.ended = got < kChunkBytes; // only the file's end reads short
    pictureStream.length = got;
    return got != 0;
}

uint32_t readStreamBytes(uint8_t* destination, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        if (pictureStream.position >= pictureStream.length && !refillPictureStream())
            break;
        const uint32_t take =
            std::min<uint32_t>(count - done, pictureStream.length - pictureStream.position);
        std::memcpy(destination + done, pictureStream.bytes + pictureStream.position, take);
        pictureStream.position = uint16_t(pictureStream.position + take);
        done += take;
    }
    return done;
}

uint32_t skipStreamBytes(uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        if (pictureStream.position >= pictureStream.length && !refillPictureStream())
            break;
        // Skipped chunks are still read, not seeked over, so a count past the file's end stops
        // there.
        const uint32_t take =
            std::min<uint32_t>(count - done, pictureStream.length - pictureStream.position);
        pictureStream.position = uint16_t(pictureStream.position + take);
        done += take;
    }
    return done;
}

} // namespace viewer
