// pc/deflate_bands.cpp — one zlib stream of many rows, the rows compressed in bands side by
// side.
#include "pc/deflate_bands.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace pc {

namespace {

// Raw bytes a band is given: enough work to be worth a thread of its own, while the bands
// lose little of the matching across their borders.
constexpr size_t kBandBytes = 256 * 1024;
constexpr size_t kMostBands = 8;

struct Band {
    size_t first = 0, count = 0; // rows
    std::vector<uint8_t> out;
    uLong adler = 1; // of the band's bytes alone
    bool compressed = false;
};

// Deflates until the input is taken and, with a flush, until the flush is complete, growing
// `out` past `used` as needed.
bool pump(z_stream& stream, int flush, std::vector<uint8_t>& out, size_t& used) {
    for (;;) {
        if (used == out.size())
            out.resize(2 * out.size() + 4096);
        stream.next_out = out.data() + used;
        stream.avail_out = uInt(out.size() - used);
        const int result = deflate(&stream, flush);
        used = out.size() - stream.avail_out;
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
// band, with the final block. `used` bytes at the start of `out` are kept.
bool deflateBand(const DeflateRows& rows, Band& band, bool last, size_t used) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, rows.strategy) != Z_OK)
        return false;
    band.out.resize(used + deflateBound(&stream, uLong(band.count * (rows.rowBytes + 1))) + 16);
    bool ok = true;
    Bytef lead = rows.lead;
    for (size_t r = 0; ok && r < band.count; ++r) {
        const Bytef* row = rows.first + (band.first + r) * rows.rowBytes;
        band.adler = adler32(band.adler, &lead, 1);
        band.adler = adler32(band.adler, row, uInt(rows.rowBytes));
        stream.next_in = &lead;
        stream.avail_in = 1;
        ok = pump(stream, Z_NO_FLUSH, band.out, used);
        stream.next_in = const_cast<Bytef*>(row);
        stream.avail_in = uInt(rows.rowBytes);
        ok = ok && pump(stream, Z_NO_FLUSH, band.out, used);
    }
    ok = ok && pump(stream, last ? Z_FINISH : Z_SYNC_FLUSH, band.out, used);
    deflateEnd(&stream);
    band.out.resize(used);
    return ok;
}

} // namespace

bool deflateRows(const DeflateRows& rows, std::vector<std::vector<uint8_t>>& pieces) {
    pieces.clear();
    const size_t rawBytes = rows.count * (rows.rowBytes + 1);
    const size_t bandCount =
        std::clamp<size_t>((rawBytes + kBandBytes - 1) / kBandBytes, 1,
                           std::min(kMostBands, std::max<size_t>(rows.count, 1)));
    const size_t rowsPerBand = (rows.count + bandCount - 1) / bandCount;
    std::vector<Band> bands;
    for (size_t first = 0; bands.empty() || first < rows.count; first += rowsPerBand) {
        Band band;
        band.first = first;
        band.count = std::min(rowsPerBand, rows.count - first);
        bands.push_back(std::move(band));
    }

    // The zlib header: deflate with a 32 KiB window, the fastest level.
    constexpr uint8_t kHeader[2] = {0x78, 0x01};
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t b; (b = next++) < bands.size();) {
            Band& band = bands[b];
            band.compressed = deflateBand(rows, band, b + 1 == bands.size(), b == 0 ? 2 : 0);
        }
    };
    // This thread takes bands too; a helper that cannot be started leaves its share to it.
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t helperCount = std::min<size_t>(bands.size() - 1, cores > 1 ? cores - 1 : 0);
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
    std::copy(kHeader, kHeader + 2, bands.front().out.begin());
    std::vector<uint8_t>& tail = bands.back().out;
    for (int shift = 24; shift >= 0; shift -= 8)
        tail.push_back(uint8_t(adler >> shift));
    for (Band& band : bands)
        pieces.push_back(std::move(band.out));
    return true;
}

} // namespace pc
