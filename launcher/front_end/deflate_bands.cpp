// launcher/front_end/deflate_bands.cpp — one zlib stream of many rows, the rows compressed in bands
// side by side.
#include "launcher/front_end/deflate_bands.h"
#include "pc/hardware/processors.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace pc {

namespace {

// Raw bytes a band is given at most: fewer than fill zlib's 64 KiB window, so that it
// never slides. (A slide rewrites zlib's match table, which run-length matching never
// filled: its pages would be read, then copied on writing, each copy a TLB flush on every
// core running a helper.) Many bands also spread a screen's busy part over the helpers.
constexpr size_t kBandBytes = 60 * 1024;
constexpr unsigned kMostHelpers = 7;

struct Band {
    size_t first = 0, count = 0; // rows
    DeflatedPiece out;
    uLong adler = 1; // of the band's bytes alone
    bool compressed = false;
};

void reserve(DeflatedPiece& piece, size_t capacity) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
    if (piece.size > 0)
        std::memcpy(bytes.get(), piece.bytes.get(), piece.size);
    piece.bytes = std::move(bytes);
    piece.capacity = capacity;
}

// Deflates until the input is taken and, with a flush, until the flush is complete, growing
// `out` as needed.
bool pump(z_stream& stream, int flush, DeflatedPiece& out) {
    for (;;) {
        if (out.size == out.capacity)
            reserve(out, 2 * out.capacity + 4096);
        stream.next_out = out.bytes.get() + out.size;
        stream.avail_out = uInt(out.capacity - out.size);
        const int result = deflate(&stream, flush);
        out.size = out.capacity - stream.avail_out;
        if (result == Z_STREAM_END)
            return flush == Z_FINISH;
        if (result != Z_OK && result != Z_BUF_ERROR)
            return false;
        // zlib asks to be called again while it filled the whole output space.
        if (stream.avail_out != 0 && stream.avail_in == 0 && flush != Z_FINISH)
            return true;
    }
}

// A band as raw deflate data that ends on a byte boundary (a sync flush), or, for the last
// band, with the final block; after `room` bytes kept free at the start of `out`. `stream`
// is a raw deflate stream, fresh or reset.
bool deflateBand(z_stream& stream, const DeflateRows& rows, Band& band, bool last, size_t room) {
    // Room for the worst case, of which only what is written is ever touched.
    reserve(band.out, room + deflateBound(&stream, uLong(band.count * (rows.rowBytes + 1))) + 64);
    band.out.size = room;
    bool ok = true;
    Bytef lead = rows.lead;
    for (size_t r = 0; ok && r < band.count; ++r) {
        const Bytef* row = rows.first + (band.first + r) * rows.rowBytes;
        band.adler = adler32(band.adler, &lead, 1);
        band.adler = adler32(band.adler, row, uInt(rows.rowBytes));
        stream.next_in = &lead;
        stream.avail_in = 1;
        ok = pump(stream, Z_NO_FLUSH, band.out);
        stream.next_in = const_cast<Bytef*>(row);
        stream.avail_in = uInt(rows.rowBytes);
        ok = ok && pump(stream, Z_NO_FLUSH, band.out);
    }
    return ok && pump(stream, last ? Z_FINISH : Z_SYNC_FLUSH, band.out);
}

// A band as stored blocks of at most 65,535 bytes each, the last band's last block final;
// after `room` bytes kept free at the start of `out`.
void storeBand(const DeflateRows& rows, Band& band, bool last, size_t room) {
    constexpr size_t kMostStored = 65535;
    const size_t total = band.count * (rows.rowBytes + 1);
    const size_t blocks = std::max<size_t>(1, (total + kMostStored - 1) / kMostStored);
    reserve(band.out, room + total + 5 * blocks);
    uint8_t* at = band.out.bytes.get() + room;
    size_t left = total, blockLeft = 0;
    // The next block's header: its length, and whether it ends the stream.
    auto startBlock = [&] {
        blockLeft = std::min(left, kMostStored);
        left -= blockLeft;
        const auto length = uint16_t(blockLeft), inverse = uint16_t(~length);
        const uint8_t header[5] = {uint8_t(last && left == 0 ? 1 : 0), uint8_t(length),
                                   uint8_t(length >> 8), uint8_t(inverse), uint8_t(inverse >> 8)};
        at = std::copy(header, header + 5, at);
    };
    auto put = [&](const uint8_t* bytes, size_t count) {
        while (count > 0) {
            if (blockLeft == 0)
                startBlock();
            const size_t now = std::min(count, blockLeft);
            at = std::copy(bytes, bytes + now, at);
            bytes += now;
            count -= now;
            blockLeft -= now;
        }
    };
    if (total == 0)
        startBlock(); // an empty stream still ends with a final block
    const uint8_t lead = rows.lead;
    for (size_t r = 0; r < band.count; ++r) {
        const uint8_t* row = rows.first + (band.first + r) * rows.rowBytes;
        band.adler = adler32(band.adler, &lead, 1);
        band.adler = adler32(band.adler, row, uInt(rows.rowBytes));
        put(&lead, 1);
        put(row, rows.rowBytes);
    }
    band.out.size = size_t(at - band.out.bytes.get());
    band.compressed = true;
}

} // namespace

bool deflateRows(const DeflateRows& rows, std::vector<DeflatedPiece>& pieces) {
    pieces.clear();
    const size_t rowsPerBand = std::max<size_t>(1, kBandBytes / (rows.rowBytes + 1));
    std::vector<Band> bands;
    for (size_t first = 0; bands.empty() || first < rows.count; first += rowsPerBand) {
        Band band;
        band.first = first;
        band.count = std::min(rowsPerBand, rows.count - first);
        bands.push_back(std::move(band));
    }

    // Each thread takes the next band left, with one stream that it resets between bands.
    std::atomic<size_t> next{0};
    auto work = [&] {
        if (rows.store) {
            for (size_t b; (b = next++) < bands.size();)
                storeBand(rows, bands[b], b + 1 == bands.size(), b == 0 ? 2 : 0);
            return;
        }
        z_stream stream{};
        if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, rows.strategy) != Z_OK)
            return;
        for (size_t b; (b = next++) < bands.size();) {
            Band& band = bands[b];
            band.compressed =
                deflateReset(&stream) == Z_OK &&
                deflateBand(stream, rows, band, b + 1 == bands.size(), b == 0 ? 2 : 0);
        }
        deflateEnd(&stream);
    };
    // This thread takes bands too; a helper that cannot be started leaves its share to it.
    const unsigned cores = pc::processors::usable();
    const size_t helperCount =
        std::min<size_t>(bands.size() - 1, cores > 1 ? std::min(cores - 1, kMostHelpers) : 0);
    std::vector<std::thread> helpers;
    for (size_t i = 0; i < helperCount; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();

    uLong adler = 1;
    for (const Band& band : bands) {
        if (!band.compressed)
            return false;
        adler = adler32_combine(adler, band.adler, z_off_t(band.count * (rows.rowBytes + 1)));
    }
    // The zlib header: deflate with a 32 KiB window, the fastest level.
    const uint8_t header[2] = {0x78, 0x01};
    std::copy(header, header + 2, bands.front().out.bytes.get());
    DeflatedPiece& tail = bands.back().out;
    if (tail.capacity - tail.size < 4)
        reserve(tail, tail.size + 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        tail.bytes[tail.size++] = uint8_t(adler >> shift);
    for (Band& band : bands)
        pieces.push_back(std::move(band.out));
    return true;
}

} // namespace pc
