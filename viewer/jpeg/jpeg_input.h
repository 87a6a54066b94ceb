// viewer/jpeg/jpeg_input.h — the file bytes of the decoder: a 4096-byte buffer filled
// through the host, bytes and 16-bit values of the marker segments, the search for the
// next marker, and the bit reader of the entropy-coded data, which takes out the stuffed
// zero bytes, stops at a marker and counts the bits it had to invent past the data.
#pragma once
#include <cstdint>
#include <cstring>

namespace viewer::jpeg {

constexpr uint16_t inputBytes = 4096;

struct ByteInput {
    uint8_t bytes[inputBytes];
    uint16_t length;
    uint16_t position;
    bool ended; // the host returned no more bytes
};
extern ByteInput byteInput;

void startInput();
bool refillInput();
// When set, refillInput reads through it instead of the host (the entropy decoding on a
// worker thread gets its bytes from the main thread so).
extern uint16_t (*inputOverride)(uint8_t* destination, uint16_t count);

// The next byte of the file; false at its end.
inline bool nextByte(uint8_t& byte) {
    if (byteInput.position >= byteInput.length && !refillInput())
        return false;
    byte = byteInput.bytes[byteInput.position++];
    return true;
}

// Skips bytes up to the next marker and returns its code (the byte after the FFh bytes),
// or 0 when the file ends first. `strict` refuses any byte before the marker.
uint8_t findMarker(bool strict);

// The entropy-coded data: the next bits are the top `count` bits of `buffer`.
struct BitReader {
    uint64_t buffer;
    int32_t count;
    // Zero bits appended after the data ended (at a marker or the end of the file); once
    // more bits were taken than the data held, `padding` exceeds `count`.
    int32_t padding;
    uint8_t marker; // the marker that ended the data, 0 while none was met
    bool fileEnded; // the data ended with the file, not at a marker
};

void startBits(BitReader& reader);
// fillBits byte by byte: stuffed bytes, markers and the end of the data.
void fillBitsByBytes(BitReader& reader);

// Tops the buffer up to at least 57 bits. While no marker was met and the next eight bytes
// of the buffer hold no FFh (no stuffed zero, no marker), the bytes that fit are taken at
// once, here; the rest is fillBitsByBytes's.
inline void fillBits(BitReader& reader) {
    if (reader.count <= 56 && reader.marker == 0 && !reader.fileEnded &&
        byteInput.length - byteInput.position >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, byteInput.bytes + byteInput.position, sizeof word);
        const uint64_t inverted = ~word; // a zero byte where the data has FFh
        constexpr uint64_t kLow = 0x0101'0101'0101'0101, kHigh = 0x8080'8080'8080'8080;
        if (((inverted - kLow) & ~inverted & kHigh) == 0) {
            const int take = (64 - reader.count) / 8;
            uint64_t first = 0; // the bytes in file order from the top bit down
            for (int i = 0; i < 8; ++i)
                first = first << 8 | uint8_t(word >> (8 * i));
            const int filled = reader.count + 8 * take;
            reader.buffer |= (first >> reader.count) & (~uint64_t(0) << (64 - filled));
            reader.count = filled;
            byteInput.position = uint16_t(byteInput.position + take);
            return;
        }
    }
    fillBitsByBytes(reader);
}

inline void dropBits(BitReader& reader, int bits) {
    reader.buffer <<= bits;
    reader.count -= bits;
}

// `bits` bits (0 to 16) as an unsigned value.
inline uint32_t takeBits(BitReader& reader, int bits) {
    if (bits == 0)
        return 0;
    if (reader.count < bits)
        fillBits(reader);
    const auto value = uint32_t(reader.buffer >> (64 - bits));
    dropBits(reader, bits);
    return value;
}

// The value of a `bits`-bit difference or coefficient (the sign in its first bit).
inline int32_t takeSigned(BitReader& reader, int bits) {
    if (bits == 0)
        return 0;
    const auto value = int32_t(takeBits(reader, bits));
    return value < (1 << (bits - 1)) ? value - (1 << bits) + 1 : value;
}

// Whether the decoder took bits that were never in the data.
inline bool ranPastData(const BitReader& reader) {
    return reader.padding > reader.count;
}

// Drops the buffered bits, as at the end of a restart interval or a scan: what the reader
// met next is then read from the file again.
void resetBits(BitReader& reader);

} // namespace viewer::jpeg
