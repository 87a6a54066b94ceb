// viewer/tiff/lzw.cpp — LZW strips: codes of 9 to 12 bits, most significant bit first,
// ClearCode 256, EndOfInformation 257. Each code's string is kept as a chain of prefixes
// (prefix code, last byte, length), so every code yields its whole string; the first eight
// bytes of each string are kept with it as well, so that a short string is written at once.
#include <bit>
#include <cstring>

#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/tiff/strip_decoder.h"

namespace viewer {

namespace {

constexpr uint16_t kClearCode = 256;
constexpr uint16_t kEndOfInformation = 257;
constexpr uint16_t kFirstFreeCode = 258;
constexpr uint16_t kCodeLimit = 4097; // decoding ends when the next free code gets here
constexpr uint16_t kLongestString = 4096;

// One code's string: its prefix code, its length and its last byte; the fields of a code
// sit together so that walking a chain touches one table entry a step.
struct Code {
    uint16_t prefix;
    uint16_t length;
    uint8_t last;
    uint8_t unused[3];
};
// The first eight bytes of each code's string (lowest byte first, zero beyond the end of a
// shorter string). Most strings of a photograph are that short and go out in one store.
constexpr uint32_t kHeadBytes = 8;
struct CodeTable {
    Code codes[kCodeLimit];
};
struct HeadTable {
    uint64_t heads[kCodeLimit];
};

CodeTable* table = nullptr;
HeadTable* headTable = nullptr;
uint16_t nextFree = kFirstFreeCode;
uint16_t codeWidth = 9;
uint16_t threshold = 510;

// Bits of the strip not yet taken as codes (the lowest bitCount bits).
uint64_t bitBuffer = 0;
uint16_t bitCount = 0;

// Expanded bytes wait here and go to the rows in large pieces; a string starts while fewer
// than kOutputBytes wait, and the room after them takes the longest string.
constexpr uint32_t kOutputBytes = 16384;
uint8_t* output = nullptr;
uint32_t outputFill = 0;

void resetTable() {
    nextFree = kFirstFreeCode;
    codeWidth = 9;
    threshold = 510;
}

void resetBits() {
    bitBuffer = 0;
    bitCount = 0;
}

bool flushOutput() {
    const uint32_t count = outputFill;
    outputFill = 0;
    return putDecodedBytes(output, count);
}

bool readCode(uint16_t& code) {
    while (bitCount < codeWidth) {
        uint8_t byte = 0;
        if (input.position < input.length)
            byte = input.bytes[input.position++];
        else if (!nextInputByte(byte))
            return false;
        bitBuffer = (bitBuffer << 8) | byte;
        bitCount = uint16_t(bitCount + 8);
    }
    bitCount = uint16_t(bitCount - codeWidth);
    code = uint16_t((bitBuffer >> bitCount) & ((1u << codeWidth) - 1));
    if (nextFree == threshold && codeWidth < 12) {
        ++codeWidth;
        threshold = uint16_t((threshold + 2) * 2 - 2);
    }
    return true;
}

enum class StripEnd { EndOfInformation, StripsEnded, Stop };

// Decodes the codes of one strip from just after its first ClearCode. The hot state lives
// in locals for the loop and goes back to the module state when the loop ends.
//
// After a ClearCode there is no previous string yet: the next free code is set one lower,
// to EndOfInformation's slot, so the first code's entry lands there (never read) and the
// next free code after it is the first free code, with no test for a previous string.
StripEnd decodeStrip() {
    Code* const codes = table->codes;
    uint64_t* const heads = headTable->heads;
    uint64_t bits = bitBuffer;
    uint32_t count = bitCount;
    uint32_t width = codeWidth;
    uint32_t free = kEndOfInformation;
    // Byte writes may alias any module state, so the input and output positions are
    // kept in locals too and written back around every call out of the loop.
    const uint8_t* in = input.bytes + input.position;
    const uint8_t* inEnd = input.bytes + input.length;
    uint8_t* const out = output;
    uint8_t* at = out + outputFill;
    // The previous code and its string's head and length.
    uint32_t previous = 0;
    uint64_t previousHead = 0;
    uint32_t previousLength = 0;
    StripEnd end = StripEnd::Stop;
    for (;;) {
        if (count < width) {
            if (inEnd - in >= 4) {
                // Four bytes at once while the buffer has them (count stays below 44 bits).
                bits = (bits << 32) | (uint64_t(in[0]) << 24) | (uint64_t(in[1]) << 16) |
                       (uint64_t(in[2]) << 8) | in[3];
                in += 4;
                count += 32;
            } else {
                while (count < width) {
                    uint8_t byte = 0;
                    if (in < inEnd) {
                        byte = *in++;
                    } else {
                        input.position = uint16_t(in - input.bytes);
                        const bool more = nextInputByte(byte);
                        in = input.bytes + input.position;
                        inEnd = input.bytes + input.length;
                        if (!more) {
                            end = StripEnd::StripsEnded;
                            goto done;
                        }
                    }
                    bits = (bits << 8) | byte;
                    count += 8;
                }
            }
        }
        count -= width;
        {
            const uint32_t mask = (1u << width) - 1;
            uint32_t code = uint32_t(bits >> count) & mask;
            if (free == mask - 1 && width < 12)
                ++width;
            if (code - kClearCode < 2) [[unlikely]] { // ClearCode or EndOfInformation
                if (code == kEndOfInformation) {
                    end = StripEnd::EndOfInformation;
                    break;
                }
                free = kEndOfInformation;
                width = 9;
                continue;
            }
            // A code not yet defined is the previous string and its own first byte.
            const bool known = code < free;
            if (!known && free == kEndOfInformation)
                break; // no string to start from: the data is damaged
            const uint64_t fromHead = previousHead;
            const uint32_t fromLength = previousLength;
            const auto next = uint8_t(known ? heads[code] : fromHead);
            Code& added = codes[free];
            added.prefix = uint16_t(previous);
            added.last = next;
            added.length = uint16_t(fromLength + 1);
            heads[free] = fromLength < kHeadBytes ? fromHead | (uint64_t(next) << (8 * fromLength))
                                                  : fromHead;
            ++free;
            if (!known)
                code = free - 1;
            if (at > out + kOutputBytes) [[unlikely]] {
                input.position = uint16_t(in - input.bytes);
                outputFill = uint32_t(at - out);
                const bool more = flushOutput();
                at = out + outputFill;
                in = input.bytes + input.position;
                inEnd = input.bytes + input.length;
                if (!more)
                    break;
            }
            // The string of `code`: its first eight bytes in one store (the room after the
            // waiting bytes takes them), the rest from its end along the prefix chain.
            const uint64_t head = heads[code];
            const uint32_t length = codes[code].length;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(at, &head, kHeadBytes);
            } else {
                for (uint32_t i = 0; i < kHeadBytes; ++i)
                    at[i] = uint8_t(head >> (8 * i));
            }
            if (length > kHeadBytes) [[unlikely]] {
                const Code* c = &codes[code];
                uint8_t* byte = at + length;
                for (uint32_t left = length; left > kHeadBytes; --left) {
                    *--byte = c->last;
                    c = &codes[c->prefix];
                }
            }
            at += length;
            previous = code;
            previousHead = head;
            previousLength = length;
            if (free >= kCodeLimit)
                break;
        }
    }
done:
    input.position = uint16_t(in - input.bytes);
    outputFill = uint32_t(at - out);
    bitBuffer = bits;
    bitCount = uint16_t(count);
    codeWidth = uint16_t(width);
    nextFree = uint16_t(free);
    threshold = uint16_t((1u << width) - 2);
    return end;
}

} // namespace

void decodeLzw() {
    table = static_cast<CodeTable*>(new_medium(sizeof(CodeTable)));
    headTable = static_cast<HeadTable*>(new_medium(sizeof(HeadTable)));
    output = static_cast<uint8_t*>(new_medium(uint16_t(kOutputBytes + kLongestString)));
    outputFill = 0;
    for (uint16_t c = 0; c < 256; ++c) {
        table->codes[c] = Code{0, 1, uint8_t(c), {}};
        headTable->heads[c] = c;
    }
    for (;;) {
        resetTable();
        resetBits();
        discardPartialRow();
        uint16_t code = 0;
        if (!readCode(code))
            return;
        if (code == kEndOfInformation) {
            skipRestOfStrip();
            continue;
        }
        if (code != kClearCode)
            errorExit("File access error aborting.");
        const StripEnd end = decodeStrip();
        // What the strip expanded to goes to the rows before its end is handled.
        if (!flushOutput())
            return;
        if (end != StripEnd::EndOfInformation)
            return;
        skipRestOfStrip();
    }
}

} // namespace viewer
