// viewer/tiff/strip_decoder.h — strip decoding: the strip cursor and the 4096-byte input
// buffer (fillInputBuffer), the picture's description for the viewer core, and the
// assembly of rows in the file's row layout, which is the layout the core's row path
// takes (picture_rows.h).
//
// A codec (none, PackBits, LZW; one file each) pulls strip bytes from the input buffer and
// pushes the bytes it expands to putDecodedBytes, which assembles rows and hands each
// finished row on.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace viewer {

constexpr uint16_t inputChunkBytes = 4096;

// The strip data of the input buffer: `length` valid bytes from `bytes`, read up to
// `position`.
struct InputBuffer {
    const uint8_t* bytes;
    uint16_t length;
    uint16_t position;
};
extern InputBuffer input;

// Reads the next chunk of strip data into the input buffer (moving to the next strip when
// the current one is used up). Returns false at the end of the strips.
bool fillInputBuffer();
// True when every strip was read.
bool endOfStrips();
// Drops what is left of the current strip; the next fill starts the next strip.
void skipRestOfStrip();

// Whole strips, for a codec that decodes several strips at once: whether every strip's
// length is known (StripByteCounts is there); the next strip's bytes, read in the input
// buffer's chunks into the first `length` bytes of `bytes` (which only grows; false at the
// end of the strips); and the place before a strip, to which the reading can go back so
// that the chunks are read from that strip on again.
bool stripLengthsKnown();
uint32_t stripCount();
bool readWholeStrip(std::vector<uint8_t>& bytes, size_t& length);
struct StripPosition {
    uint32_t stripsRead;
    uint32_t offsetArray;
    uint32_t countArray;
};
StripPosition stripPosition();
void returnToStrip(const StripPosition& position);

// Reads the next chunk (at most inputChunkBytes) of the strip or tile data at `offset` into
// the input buffer's storage, with the bits of each byte reversed for FillOrder 2, and moves
// `offset` and `bytesLeft` past it. Returns the bytes read; 0 when nothing could be read (the
// file ends inside the data, which then counts as used up: `bytesLeft` becomes 0).
uint16_t readDataChunk(uint32_t& offset, uint32_t& bytesLeft);

// The next strip byte, refilling the buffer; false at the end of the strips.
inline bool nextInputByte(uint8_t& byte) {
    if (input.position >= input.length && !fillInputBuffer())
        return false;
    byte = input.bytes[input.position++];
    return true;
}

// The row being assembled in the file's layout: `filled` of its `length` bytes so far;
// `finished` once decoding is over (every row delivered, or Esc).
struct RowAssembly {
    uint8_t* bytes;
    uint32_t length;
    uint32_t filled;
    bool finished;
};
extern RowAssembly rowAssembly;

// Bytes still missing from the row being assembled.
inline uint32_t rowBytesLeft() {
    return rowAssembly.length - rowAssembly.filled;
}
// Appends expanded bytes to the rows, handing on every row they finish; false when
// decoding is over (every row delivered, or Esc).
bool putDecodedBytesInRows(const uint8_t* bytes, uint32_t count);
// The same, with the common case of bytes that leave the row unfinished done in place.
inline bool putDecodedBytes(const uint8_t* bytes, uint32_t count) {
    if (count < rowBytesLeft() && !rowAssembly.finished) {
        std::memcpy(rowAssembly.bytes + rowAssembly.filled, bytes, count);
        rowAssembly.filled += count;
        return true;
    }
    return putDecodedBytesInRows(bytes, count);
}
// The same for bytes the codec has no more use for: whole rows among them are handed on
// where they are (and may be changed there), not copied into the row being assembled.
bool putExpandedBytes(uint8_t* bytes, uint32_t count);
// Forgets the bytes of the row being assembled (a new LZW strip starts an empty row).
void discardPartialRow();

// The codecs: each decodes strips until the strips end or putDecodedBytes says stop.
void decodeUncompressed();
void decodePackBits();
void decodeLzw();

// Describes the picture of tiffInfo to the core and decodes it with its compression.
void decodePicture();

} // namespace viewer
