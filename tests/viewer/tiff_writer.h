// tests/viewer/tiff_writer.h — small writers of little-endian TIFF files for the decoder
// tests: any IFD entries (values placed after the header when they do not fit in the
// entry), strips encoded as none, PackBits or LZW by encoders of the test's own, and
// pictures from rows of known pixels.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace tiff_test {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5;

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes data; // count values of the type
};

inline void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline Entry shorts(uint16_t tag, std::vector<uint32_t> values) {
    Entry e{tag, SHORT, uint32_t(values.size()), {}};
    for (uint32_t v : values)
        put16(e.data, v);
    return e;
}
inline Entry longs(uint16_t tag, std::vector<uint32_t> values) {
    Entry e{tag, LONG, uint32_t(values.size()), {}};
    for (uint32_t v : values)
        put32(e.data, v);
    return e;
}
// An entry with any type and count whose value field holds `value` as given.
inline Entry raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Entry e{tag, type, count, {}};
    put32(e.data, value);
    e.data.resize(4);
    return e;
}

// PackBits: literal runs of up to 128 bytes, repeats of 3 to 128 bytes; one row at a time.
inline Bytes packBits(const Bytes& row) {
    Bytes out;
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t start = i, length = 0;
        while (i < row.size() && length < 128) {
            size_t ahead = 1;
            while (i + ahead < row.size() && ahead < 3 && row[i + ahead] == row[i])
                ++ahead;
            if (ahead >= 3)
                break;
            ++i;
            ++length;
        }
        out.push_back(uint8_t(length - 1));
        out.insert(out.end(), row.begin() + long(start), row.begin() + long(start + length));
    }
    return out;
}

// LZW as TIFF writes it: ClearCode first, codes of 9 to 12 bits most significant bit first,
// the writer's width growing once its next code passes 511, 1023 and 2047 (the reader,
// one code behind, grows when its next code reaches 511, 1023, 2047), a ClearCode when
// the table is full, EndOfInformation last.
inline Bytes lzw(const Bytes& data) {
    Bytes out;
    uint32_t buffer = 0;
    int bits = 0, width = 9;
    auto emit = [&](uint32_t code) {
        buffer = (buffer << width) | code;
        bits += width;
        while (bits >= 8) {
            out.push_back(uint8_t(buffer >> (bits - 8)));
            bits -= 8;
        }
    };
    std::map<std::pair<int, uint8_t>, int> table;
    int next = 258;
    auto reset = [&]() {
        table.clear();
        next = 258;
    };
    auto grow = [&]() {
        if (next == 512)
            width = 10;
        else if (next == 1024)
            width = 11;
        else if (next == 2048)
            width = 12;
    };
    emit(256);
    int prefix = -1;
    for (uint8_t byte : data) {
        if (prefix < 0) {
            prefix = byte;
            continue;
        }
        auto found = table.find({prefix, byte});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        emit(uint32_t(prefix));
        table[{prefix, byte}] = next++;
        grow();
        if (next == 4094) {
            emit(256);
            reset();
            width = 9;
        }
        prefix = byte;
    }
    if (prefix >= 0) {
        emit(uint32_t(prefix));
        ++next;
        grow();
    }
    emit(257);
    if (bits > 0)
        out.push_back(uint8_t(buffer << (8 - bits)));
    return out;
}

// An entry's values (little-endian as the helpers above write them) in Motorola order.
inline Bytes motorolaData(const Entry& e) {
    Bytes data = e.data;
    const size_t size = e.type == SHORT ? 2 : (e.type == LONG || e.type == RATIONAL) ? 4 : 1;
    for (size_t i = 0; size > 1 && i + size <= data.size(); i += size)
        std::reverse(data.begin() + long(i), data.begin() + long(i + size));
    return data;
}

// A file: header, then the strips, then the out-of-line values, then the IFD.
struct TiffFile {
    std::vector<Entry> entries;
    std::vector<Bytes> strips;
    bool byteCounts = true;     // write StripByteCounts
    uint16_t offsetType = LONG; // type of StripOffsets and StripByteCounts
    bool tiles = false;         // the strips are tiles: TileOffsets and TileByteCounts
    bool motorola = false;      // big-endian numbers ("MM"); the strips are written as given

    Bytes build() const {
        Bytes file = build(false);
        if (!motorola)
            return file;
        return build(true);
    }

    Bytes build(bool bigEndian) const {
        Bytes file = {'I', 'I', 42, 0, 0, 0, 0, 0};
        if (bigEndian)
            file = {'M', 'M', 0, 42, 0, 0, 0, 0};
        auto p16 = [&](uint32_t v) {
            if (!bigEndian)
                return put16(file, v);
            file.push_back(uint8_t(v >> 8));
            file.push_back(uint8_t(v));
        };
        auto p32 = [&](uint32_t v) {
            if (!bigEndian)
                return put32(file, v);
            p16(v >> 16);
            p16(v & 0xFFFF);
        };
        std::vector<uint32_t> offsets, counts;
        for (const Bytes& s : strips) {
            offsets.push_back(uint32_t(file.size()));
            counts.push_back(uint32_t(s.size()));
            file.insert(file.end(), s.begin(), s.end());
        }
        std::vector<Entry> all = entries;
        const uint16_t offsetTag = tiles ? 324 : 273, countTag = tiles ? 325 : 279;
        if (!strips.empty()) {
            all.push_back(offsetType == SHORT ? shorts(offsetTag, offsets)
                                              : longs(offsetTag, offsets));
            if (byteCounts)
                all.push_back(offsetType == SHORT ? shorts(countTag, counts)
                                                  : longs(countTag, counts));
        }
        if (bigEndian)
            for (Entry& e : all)
                e.data = motorolaData(e);
        std::vector<uint32_t> valueAt(all.size(), 0);
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].data.size() > 4) {
                if (file.size() & 1)
                    file.push_back(0);
                valueAt[i] = uint32_t(file.size());
                file.insert(file.end(), all[i].data.begin(), all[i].data.end());
            }
        }
        if (file.size() & 1)
            file.push_back(0);
        const auto ifd = uint32_t(file.size());
        if (bigEndian)
            file[4] = uint8_t(ifd >> 24), file[5] = uint8_t(ifd >> 16), file[6] = uint8_t(ifd >> 8),
            file[7] = uint8_t(ifd);
        else
            file[4] = uint8_t(ifd), file[5] = uint8_t(ifd >> 8), file[6] = uint8_t(ifd >> 16),
            file[7] = uint8_t(ifd >> 24);
        p16(uint16_t(all.size()));
        for (size_t i = 0; i < all.size(); ++i) {
            p16(all[i].tag);
            p16(all[i].type);
            p32(all[i].count);
            if (all[i].data.size() > 4) {
                p32(valueAt[i]);
            } else {
                Bytes v = all[i].data;
                v.resize(4, 0);
                file.insert(file.end(), v.begin(), v.end());
            }
        }
        p32(0);
        return file;
    }
};

// A picture of known rows in the file's layout.
struct Picture {
    uint32_t width = 0, height = 0;
    uint16_t bits = 8, samples = 1, photometric = 1;
    std::vector<uint16_t> colourMap; // 3 planes of 16-bit values, or empty
    std::vector<Bytes> rows;         // each row packed as in the file

    uint32_t rowBytes() const { return (width * bits * samples + 7) / 8; }

    // Strips of `rowsPerStrip` rows with `compression` (1, 5 or 32773).
    TiffFile file(uint16_t compression, uint32_t rowsPerStrip) const {
        TiffFile f;
        f.entries.push_back(longs(256, {width}));
        f.entries.push_back(longs(257, {height}));
        if (samples == 3)
            f.entries.push_back(shorts(258, {bits, bits, bits}));
        else
            f.entries.push_back(shorts(258, {bits}));
        f.entries.push_back(shorts(259, {compression}));
        f.entries.push_back(shorts(262, {photometric}));
        f.entries.push_back(shorts(277, {samples}));
        f.entries.push_back(longs(278, {rowsPerStrip}));
        if (!colourMap.empty()) {
            Entry e{320, SHORT, uint32_t(colourMap.size()), {}};
            for (uint16_t v : colourMap)
                put16(e.data, v);
            f.entries.push_back(e);
        }
        for (uint32_t y = 0; y < height; y += rowsPerStrip) {
            Bytes raw;
            for (uint32_t r = y; r < std::min(height, y + rowsPerStrip); ++r) {
                if (compression == 32773) {
                    Bytes packed = packBits(rows[r]);
                    raw.insert(raw.end(), packed.begin(), packed.end());
                } else {
                    raw.insert(raw.end(), rows[r].begin(), rows[r].end());
                }
            }
            f.strips.push_back(compression == 5 ? lzw(raw) : raw);
        }
        return f;
    }

    // Pixel value (index or sample) at (x, y), sample s.
    uint8_t value(uint32_t x, uint32_t y, uint32_t s = 0) const {
        const Bytes& row = rows[y];
        if (bits == 8)
            return row[x * samples + s];
        if (bits == 4)
            return (x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4);
        if (bits == 2)
            return (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
        return (row[x / 8] >> (7 - x % 8)) & 1;
    }
};

// Rows of a pseudo-random picture (a fixed seed per test, so a failure repeats).
inline Picture makePicture(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                           uint16_t photometric, uint32_t seed, bool runs = true) {
    Picture p;
    p.width = width, p.height = height, p.bits = bits, p.samples = samples,
    p.photometric = photometric;
    uint32_t state = seed * 2654435761u + 1;
    auto random = [&]() {
        state = state * 1103515245u + 12345u;
        return uint8_t(state >> 16);
    };
    for (uint32_t y = 0; y < height; ++y) {
        Bytes row(p.rowBytes());
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = (runs && (i / 7 + y) % 3 == 0) ? uint8_t(y * 3) : random();
        if (bits < 8 && width * bits % 8 != 0) {
            const uint32_t used = width * bits % 8;
            row.back() &= uint8_t(0xFF << (8 - used)); // pad bits are zero, as writers do
        }
        p.rows.push_back(row);
    }
    return p;
}

} // namespace tiff_test
