// viewer/jpeg/jpeg_huffman.cpp — building the decoding tables of a Huffman table. The codes
// are canonical: each length's codes follow the previous length's last code, doubled.
#include "viewer/jpeg/jpeg_huffman.h"

#include <cstring>

namespace viewer::jpeg {

bool buildHuffmanTable(HuffmanTable& table, const uint8_t counts[16], const uint8_t* symbols) {
    std::memset(table.fast, 0, sizeof table.fast);
    std::memset(table.fastCoefficient, 0, sizeof table.fastCoefficient);
    uint32_t code = 0;
    int32_t index = 0;
    for (int length = 1; length <= 16; ++length) {
        const uint32_t count = counts[length - 1];
        table.offset[length] = index - int32_t(code);
        if (code + count > (1u << length))
            return false;
        for (uint32_t i = 0; i < count; ++i, ++code, ++index) {
            table.symbols[index] = symbols[index];
            if (length <= fastBits) {
                // Every fastBits-bit pattern that starts with this code.
                const uint32_t first = code << (fastBits - length);
                const uint32_t patterns = 1u << (fastBits - length);
                for (uint32_t p = 0; p < patterns; ++p)
                    table.fast[first + p] = uint16_t(length << 8 | symbols[index]);
            }
        }
        table.limit[length] = code << (16 - length);
        code <<= 1;
    }
    table.limit[17] = 0xFFFFFFFF;
    // Codes with their coefficient's bits (small values: -128 to 127), and the codes of no
    // coefficient.
    for (uint32_t pattern = 0; pattern < (1u << fastBits); ++pattern) {
        table.fastCoefficient[pattern] = 0;
        const uint16_t entry = table.fast[pattern];
        if (entry == 0)
            continue;
        const int length = entry >> 8;
        const int run = (entry >> 4) & 15;
        const int size = entry & 15;
        if (size == 0) {
            // End of block or a run of sixteen zeros: no coefficient bits, value 0.
            table.fastCoefficient[pattern] = int16_t((run << 4) + length);
            continue;
        }
        if (length + size > fastBits)
            continue;
        const auto bits = int32_t((pattern >> (fastBits - length - size)) & ((1u << size) - 1));
        const int32_t value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
        if (value < -128 || value > 127)
            continue;
        table.fastCoefficient[pattern] = int16_t(value * 256 + (run << 4) + length + size);
    }
    table.defined = true;
    return true;
}

} // namespace viewer::jpeg
