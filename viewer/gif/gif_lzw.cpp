// viewer/gif/gif_lzw.cpp — the GIF LZW decoder.
#include "viewer/gif/gif_lzw.h"

#include "viewer/gif/gif_file.h"
#include "viewer/memory_manager.h"

namespace viewer {

namespace {

constexpr uint16_t kCodes = 4096; // codes of up to 12 bits
constexpr uint8_t kWidestCode = 12;
constexpr uint16_t kNoCode = 0xFFFF;

constexpr uint32_t kOutputBytes = 16384; // pixels handed on together

// Each code's string as its prefix code and last byte, with its first byte and length;
// and the pixels decoded since the last hand-off, with room for the longest string.
struct StringTable {
    uint16_t prefix[kCodes];
    uint16_t length[kCodes];
    uint8_t suffix[kCodes];
    uint8_t first[kCodes];
    uint8_t output[kOutputBytes + kCodes];
};

} // namespace

void decodeGifLzw(uint8_t minimumCodeSize, PixelSink put) {
    auto& table = *static_cast<StringTable*>(new_medium(sizeof(StringTable)));
    const uint16_t clearCode = uint16_t(1u << minimumCodeSize);
    const uint16_t endCode = uint16_t(clearCode + 1);
    for (uint16_t code = 0; code < clearCode; ++code) {
        table.length[code] = 1;
        table.suffix[code] = table.first[code] = uint8_t(code);
    }

    uint16_t nextCode = 0;
    uint8_t width = 0;
    uint16_t previous = kNoCode;
    auto reset = [&] {
        nextCode = uint16_t(clearCode + 2);
        width = uint8_t(minimumCodeSize + 1);
        previous = kNoCode;
    };
    reset();

    uint32_t bits = 0;
    uint8_t bitCount = 0;
    uint32_t filled = 0; // pixels in table.output
    for (;;) {
        if (filled >= kOutputBytes) {
            if (!put(table.output, filled))
                return;
            filled = 0;
        }
        while (bitCount < width) {
            uint8_t byte = 0;
            if (!nextDataByte(byte)) {
                put(table.output, filled);
                return;
            }
            bits |= uint32_t(byte) << bitCount;
            bitCount = uint8_t(bitCount + 8);
        }
        const auto code = uint16_t(bits & ((1u << width) - 1));
        bits >>= width;
        bitCount = uint8_t(bitCount - width);

        if (code == clearCode) {
            reset();
            continue;
        }
        if (code == endCode)
            break;
        if (previous == kNoCode) {
            if (code >= clearCode)
                break; // only a single byte can follow a clear
            table.output[filled++] = table.suffix[code];
            previous = code;
            // With code size 1 the first free entry (4) already needs 3 bits: the codes
            // widen after this first code, as other readers widen them.
            if (nextCode == (1u << width))
                ++width;
            continue;
        }
        if (code > nextCode)
            break; // not defined yet, and not the one being defined
        if (nextCode < kCodes) {
            const uint16_t completing = code == nextCode ? previous : code;
            table.prefix[nextCode] = previous;
            table.suffix[nextCode] = table.first[completing];
            table.first[nextCode] = table.first[previous];
            table.length[nextCode] = uint16_t(table.length[previous] + 1);
            ++nextCode;
            if (nextCode == (1u << width) && width < kWidestCode)
                ++width;
        }
        // The string from its last byte back along the prefixes.
        const uint16_t length = table.length[code];
        uint8_t* const string = table.output + filled;
        uint16_t at = code;
        for (uint16_t i = length; i > 0; --i) {
            string[i - 1] = table.suffix[at];
            at = table.prefix[at];
        }
        filled += length;
        previous = code;
    }
    put(table.output, filled);
}

} // namespace viewer
