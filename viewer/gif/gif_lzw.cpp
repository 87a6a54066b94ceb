// viewer/gif/gif_lzw.cpp — the GIF LZW decoder.
#include "viewer/gif/gif_lzw.h"

#include <bit>
#include <cstring>

#include "viewer/gif/gif_file.h"
#include "viewer/memory_manager.h"

namespace viewer {

namespace {

constexpr uint16_t kCodes = 4096; // codes of up to 12 bits
constexpr uint8_t kWidestCode = 12;
constexpr uint16_t kNoCode = 0xFFFF;

constexpr uint32_t kOutputBytes = 16384; // pixels handed on together
constexpr uint32_t kHeadBytes = 8;

// Each code's string as its prefix code and last byte, with its length (`first`, the first
// byte of old, keeps the table's size: the heads below give it now); and the pixels decoded
// since the last hand-off, with room for the longest string and a head stored after it.
struct StringTable {
    uint16_t prefix[kCodes];
    uint16_t length[kCodes];
    uint8_t suffix[kCodes];
    uint8_t first[kCodes];
    uint8_t output[kOutputBytes + kCodes];
};

// The first eight bytes of each code's string (lowest byte first, zero beyond the end of a
// shorter string), beside the table: most strings of a photograph are that short and go
// out in one store; only a longer one walks its prefixes, for its bytes past the eighth.
uint64_t heads[kCodes];

} // namespace

void decodeGifLzw(uint8_t minimumCodeSize, PixelSink put) {
    auto& table = *static_cast<StringTable*>(new_medium(sizeof(StringTable)));
    const uint16_t clearCode = uint16_t(1u << minimumCodeSize);
    const uint16_t endCode = uint16_t(clearCode + 1);
    for (uint16_t code = 0; code < clearCode; ++code) {
        table.length[code] = 1;
        table.suffix[code] = uint8_t(code);
        heads[code] = code;
    }
    uint16_t* const prefix = table.prefix;
    uint16_t* const length = table.length;
    uint8_t* const suffix = table.suffix;
    uint8_t* const output = table.output;

    uint32_t nextCode = 0;
    uint32_t width = 0;
    uint32_t previous = kNoCode;
    auto reset = [&] {
        nextCode = clearCode + 2u;
        width = minimumCodeSize + 1u;
        previous = kNoCode;
    };
    reset();

    uint32_t bits = 0;
    uint32_t bitCount = 0;
    uint32_t filled = 0; // pixels in output
    // Byte writes may alias anything, so the state lives in locals.
    uint64_t previousHead = 0;
    uint32_t previousLength = 0;
    for (;;) {
        if (filled >= kOutputBytes) {
            if (!put(output, filled))
                return;
            filled = 0;
        }
        while (bitCount < width) {
            uint8_t byte = 0;
            if (!nextDataByte(byte)) {
                put(output, filled);
                return;
            }
            bits |= uint32_t(byte) << bitCount;
            bitCount += 8;
        }
        const uint32_t code = bits & ((1u << width) - 1);
        bits >>= width;
        bitCount -= width;

        if (code == clearCode) {
            reset();
            continue;
        }
        if (code == endCode)
            break;
        if (previous == kNoCode) {
            if (code >= clearCode)
                break; // only a single byte can follow a clear
            output[filled++] = suffix[code];
            previous = code;
            previousHead = heads[code];
            previousLength = 1;
            // With code size 1 the first free entry (4) already needs 3 bits: the codes
            // widen after this first code, as other readers widen them.
            if (nextCode == (1u << width))
                ++width;
            continue;
        }
        if (code > nextCode)
            break; // not defined yet, and not the one being defined
        if (nextCode < kCodes) {
            // A code not yet defined is the previous string and its own first byte.
            const auto next = uint8_t(code == nextCode ? previousHead : heads[code]);
            prefix[nextCode] = uint16_t(previous);
            suffix[nextCode] = next;
            length[nextCode] = uint16_t(previousLength + 1);
            heads[nextCode] = previousLength < kHeadBytes
                                  ? previousHead | uint64_t(next) << (8 * previousLength)
                                  : previousHead;
            ++nextCode;
            if (nextCode == (1u << width) && width < kWidestCode)
                ++width;
        }
        // The string: its first eight bytes in one store, the rest from its end back along
        // the prefixes.
        const uint64_t head = heads[code];
        const uint32_t stringLength = length[code];
        uint8_t* const string = output + filled;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(string, &head, kHeadBytes);
        } else {
            for (uint32_t i = 0; i < kHeadBytes; ++i)
                string[i] = uint8_t(head >> (8 * i));
        }
        if (stringLength > kHeadBytes) [[unlikely]] {
            uint32_t at = code;
            for (uint32_t i = stringLength; i > kHeadBytes; --i) {
                string[i - 1] = suffix[at];
                at = prefix[at];
            }
        }
        filled += stringLength;
        previous = code;
        previousHead = head;
        previousLength = stringLength;
    }
    put(output, filled);
}

} // namespace viewer
