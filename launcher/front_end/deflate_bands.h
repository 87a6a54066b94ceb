// launcher/front_end/deflate_bands.h — one zlib stream of many rows, the rows compressed in bands
// side by side.
//
// Each band of rows is deflated on its own (on a helper thread when the machine has cores to
// spare) and ends on a byte boundary, so the bands' outputs joined in order, behind the zlib
// header and ahead of the Adler-32 of every byte, are one zlib stream. How the rows are split
// depends on their size alone: the stream's bytes are the same on every machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pc {

struct DeflateRows {
    const uint8_t* first = nullptr; // `count` rows of `rowBytes` bytes each, back to back
    size_t rowBytes = 0;
    size_t count = 0;
    uint8_t lead = 0;   // a byte compressed before each row (a PNG row's filter type)
    int strategy = 0;   // zlib's strategy, at its fastest level
    bool store = false; // stored blocks instead: no compression, every byte as it is
};

// Bytes of a compressed band. The buffer is not cleared before use: pages past what was
// written are never touched.
struct DeflatedPiece {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0, capacity = 0;
};

// The zlib stream of the rows, each after its lead byte, as pieces to be joined in order:
// the first starts with the zlib header, the last ends with the Adler-32. False when zlib
// fails.
bool deflateRows(const DeflateRows& rows, std::vector<DeflatedPiece>& pieces);

} // namespace pc
