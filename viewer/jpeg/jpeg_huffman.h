// viewer/jpeg/jpeg_huffman.h — Huffman tables of the entropy-coded data: building a table
// from its DHT counts and symbols (with a 10-bit lookup for the common short codes) and
// decoding one symbol from the bit reader.
#pragma once
#include <cstdint>

#include "viewer/jpeg/jpeg_input.h"

namespace viewer::jpeg {

constexpr int fastBits = 10;

struct HuffmanTable {
    bool defined;
    // Code of fastBits bits (the next bits of the data) -> length << 8 | symbol, 0 when
    // the code is longer or invalid.
    uint16_t fast[1 << fastBits];
    // For AC tables: a code and the coefficient bits after it that fit in fastBits bits,
    // as value << 8 | run << 4 | the bits they take (0: not in the fast table); a code of
    // no coefficient bits (end of block, sixteen zeros) as run << 4 | its length.
    int16_t fastCoefficient[1 << fastBits];
    // For codes of each length: one past the largest code (left-aligned in 16 bits for
    // the comparison), and the offset from a code to its symbol's index.
    uint32_t limit[18];
    int32_t offset[17];
    uint8_t symbols[256];
};

// Builds the table from the 16 code counts and their symbols; false when the counts do
// not describe a prefix code.
bool buildHuffmanTable(HuffmanTable& table, const uint8_t counts[16], const uint8_t* symbols);

// The next symbol, or -1 for bits that are no code of the table.
inline int decodeSymbol(BitReader& reader, const HuffmanTable& table) {
    if (reader.count < 16)
        fillBits(reader);
    const uint32_t peek = uint32_t(reader.buffer >> (64 - fastBits));
    const uint16_t entry = table.fast[peek];
    if (entry != 0) {
        dropBits(reader, entry >> 8);
        return entry & 0xFF;
    }
    const uint32_t code16 = uint32_t(reader.buffer >> 48);
    for (int length = fastBits + 1; length <= 16; ++length) {
        if (code16 < table.limit[length]) {
            const int32_t index = int32_t(code16 >> (16 - length)) + table.offset[length];
            dropBits(reader, length);
            if (index < 0 || index > 255)
                return -1;
            return table.symbols[index];
        }
    }
    return -1;
}

} // namespace viewer::jpeg
