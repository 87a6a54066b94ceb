// viewer/tiff/segment_decoder.h — pictures decoded one strip or tile at a time: tiles,
// samples kept in separate planes, horizontal differencing, 16-bit samples, extra samples,
// CMYK and YCbCr, and the compressions whose data starts afresh in each strip or tile.
//
// Each strip or tile is a segment. A codec expands one segment at a time: it reads the
// segment's bytes with readSegmentChunk or nextSegmentByte (through the input buffer) and
// writes what they expand to, in the file's row layout of the segment, with
// putSegmentBytes. The segment decoder then undoes the horizontal differencing, makes the
// samples 8 bits, puts the rows of the tiles across the picture side by side (a row of
// tiles, or the planes of a strip, is a band of rows kept in a virtual array of the memory
// manager), turns the samples into the colours the core takes and hands the picture's rows
// to the core from the top.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/tiff/strip_decoder.h"

namespace viewer {

// One strip or tile as its codec sees it.
struct SegmentShape {
    uint32_t index;    // its place in the offset and byte-count arrays
    uint16_t plane;    // the sample plane it holds (0 when samples are interleaved)
    uint32_t width;    // pixels a row: a tile's whole width, past the picture's edge too
    uint32_t rows;     // rows it holds: a tile its whole length, the last strip those left
    uint32_t rowBytes; // bytes a row takes in the file's layout
    uint16_t samples;  // samples a pixel in it (1 for a plane of separate samples)
    uint16_t bits;     // bits a sample
};
// YCbCr with subsampled chroma: a "row" of the shape is a row of data units (the
// subsampling's height in pixel rows), `rows` counts those rows and `rowBytes` their bytes.

// A compression: `start` runs once a picture before the first segment (null: nothing to
// do); `decode` expands one segment, stopping when putSegmentBytes returns false or the
// segment's bytes end (what a segment does not fill is zero, and decoding ends after it).
// `givesRgb`: the codec delivers whole pixels as red, green and blue samples whatever the
// photometric interpretation says (a YCbCr picture is not converted again).
//
// `decodeInMemory` (may be null): the same expansion of one whole segment held in memory,
// for the helper threads that decode segments ahead of the rows: it touches nothing but
// its arguments, writes at most `wanted` bytes to `out` (resized to what came) and returns
// null, or the message to end the run with when the segment's rows are due (what `decode`
// would have ended the run with).
struct SegmentCodec {
    void (*start)();
    void (*decode)(const SegmentShape& shape);
    bool givesRgb;
    const char* (*decodeInMemory)(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out,
                                  size_t wanted);
};

// The segment codecs of each compression (one file each).
extern const SegmentCodec noneSegmentCodec;
extern const SegmentCodec packBitsSegmentCodec;
extern const SegmentCodec lzwSegmentCodec;
extern const SegmentCodec deflateSegmentCodec;
extern const SegmentCodec faxSegmentCodec; // modified Huffman, Group 3 and Group 4
extern const SegmentCodec jpegSegmentCodec;

// The codec of a compression; null when the segment path has none.
const SegmentCodec* segmentCodecFor(uint16_t compression);

// Whether the picture of tiffInfo takes the segment path (else the strip path of
// strip_decoder.h, which reads the strips as one stream).
bool usesSegments();

// Describes the picture to the core and decodes it segment by segment.
void decodeSegmentedPicture();

// Reading the current segment: its next chunk into the input buffer (strip_decoder.h's
// `input`; bit order reversed for FillOrder 2, so codecs see the first bit highest); false
// when the segment's bytes are used up or the file ends.
bool readSegmentChunk();
// The segment's byte count (FFFFFFFFh when the file gives none).
uint32_t segmentByteCount();
// The segment's next byte; false at its end.
inline bool nextSegmentByte(uint8_t& byte) {
    if (input.position >= input.length && !readSegmentChunk())
        return false;
    byte = input.bytes[input.position++];
    return true;
}

// Writing the current segment: appends expanded bytes; false once the segment is full or
// decoding is over (every row delivered, or Esc).
bool putSegmentBytes(const uint8_t* bytes, uint32_t count);
// The same for bytes the codec has no more use for: whole rows among them are processed
// where they are (and may be changed there).
bool putSegmentRowsInPlace(uint8_t* bytes, uint32_t count);
// Bytes the segment still takes.
uint32_t segmentBytesLeft();

} // namespace viewer
