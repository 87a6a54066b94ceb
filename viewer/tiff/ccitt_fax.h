// viewer/tiff/ccitt_fax.h — the fax codings of bilevel strips: modified Huffman (each row
// one-dimensional run lengths, starting on a byte), Group 3 (rows after end-of-line codes,
// each one-dimensional or, in a two-dimensional file, coded against the row above) and
// Group 4 (every row two-dimensional, no end-of-line codes).
//
// A strip's coding starts afresh: its first row is coded against an all-white row. The
// decoder takes one strip's bytes (most significant bit first) and hands out its rows, one
// bit a pixel from the high end of each byte, black as 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace viewer::fax {

enum class FaxCoding : uint8_t { ModifiedHuffman, Group3, Group4 };

struct FaxParameters {
    FaxCoding coding;
    bool twoDimensional; // Group 3: each end-of-line code is followed by the next row's
                         // coding, one bit (1: one-dimensional, 0: two-dimensional)
    uint32_t width;      // pixels of a row, 1 to 65536
};

enum class FaxEnd : uint8_t {
    RowsDone,  // every row asked for was decoded
    Stopped,   // the row sink asked to stop
    DataEnded, // the data, or an end-of-page code, came before the last row was complete
    BadCode,   // a code that cannot occur there, or runs that overrun the row
};

struct FaxResult {
    FaxEnd end;
    uint32_t rows; // rows handed to the sink
};

// Receives each decoded row (ceil(width / 8) bytes); false stops decoding.
using FaxRowSink = bool (*)(const uint8_t* row, void* context);

// Working store of the decoder: the changing elements of the row above and of the row being
// decoded, and the row's bits. Kept between strips so that they are allocated once.
struct FaxWork {
    std::vector<int32_t> reference;
    std::vector<int32_t> coding;
    std::vector<uint8_t> row;
};

// Decodes up to `rows` rows of one strip of `length` bytes.
FaxResult decodeFaxStrip(const FaxParameters& parameters, const uint8_t* data, size_t length,
                         uint32_t rows, FaxRowSink sink, void* context, FaxWork& work);

} // namespace viewer::fax
