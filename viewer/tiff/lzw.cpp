// viewer/tiff/lzw.cpp — LZW strips: codes of 9 to 12 bits, most significant bit first,
// ClearCode 256, EndOfInformation 257. Each code's string is kept as a chain of prefixes
// (prefix code, last byte, length), so every code yields its whole string.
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

struct CodeTable {
    uint16_t prefix[kCodeLimit];
    uint16_t length[kCodeLimit];
    uint8_t last[kCodeLimit];
    uint8_t first[kCodeLimit];
};

CodeTable* table = nullptr;
uint16_t nextFree = kFirstFreeCode;
uint16_t codeWidth = 9;
uint16_t threshold = 510;

// Bits of the strip not yet taken as codes.
uint32_t bitBuffer = 0;
uint16_t bitCount = 0;

void resetTable() {
    nextFree = kFirstFreeCode;
    codeWidth = 9;
    threshold = 510;
}

void resetBits() {
    bitBuffer = 0;
    bitCount = 0;
}

bool readCode(uint16_t& code) {
    while (bitCount < codeWidth) {
        uint8_t byte = 0;
        if (!nextInputByte(byte))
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

// Writes the string of `code` to the rows.
bool emit(uint16_t code) {
    uint8_t text[kLongestString];
    const uint16_t length = table->length[code];
    uint16_t at = length;
    for (uint16_t c = code; at > 0; c = table->prefix[c])
        text[--at] = table->last[c];
    return putDecodedBytes(text, length);
}

void define(uint16_t prefix, uint8_t byte) {
    table->prefix[nextFree] = prefix;
    table->last[nextFree] = byte;
    table->first[nextFree] = table->first[prefix];
    table->length[nextFree] = uint16_t(table->length[prefix] + 1);
    ++nextFree;
}

enum class StripEnd { EndOfInformation, StripsEnded, Stop };

// Decodes the codes of one strip from just after its first ClearCode.
StripEnd decodeStrip() {
    uint16_t previous = 0;
    bool havePrevious = false;
    for (;;) {
        uint16_t code = 0;
        if (!readCode(code))
            return StripEnd::StripsEnded;
        if (code == kClearCode) {
            resetTable();
            havePrevious = false;
            continue;
        }
        if (code == kEndOfInformation)
            return StripEnd::EndOfInformation;
        if (!havePrevious) {
            if (code >= kFirstFreeCode)
                return StripEnd::Stop; // no string to start from: the data is damaged
            if (!emit(code))
                return StripEnd::Stop;
            previous = code;
            havePrevious = true;
            continue;
        }
        if (code < nextFree) {
            if (!emit(code))
                return StripEnd::Stop;
            define(previous, table->first[code]);
        } else {
            define(previous, table->first[previous]);
            code = uint16_t(nextFree - 1);
            if (!emit(code))
                return StripEnd::Stop;
        }
        previous = code;
        if (nextFree >= kCodeLimit)
            return StripEnd::Stop;
    }
}

} // namespace

void decodeLzw() {
    table = static_cast<CodeTable*>(new_medium(sizeof(CodeTable)));
    for (uint16_t c = 0; c < 256; ++c) {
        table->prefix[c] = 0;
        table->length[c] = 1;
        table->last[c] = uint8_t(c);
        table->first[c] = uint8_t(c);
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
        switch (decodeStrip()) {
        case StripEnd::EndOfInformation:
            skipRestOfStrip();
            break;
        case StripEnd::StripsEnded:
        case StripEnd::Stop:
            return;
        }
    }
}

} // namespace viewer
