// tests/viewer/tiff_segments.h — a small reader of the little-endian TIFF files other
// programs write, for tests that decode their strips or tiles with a codec directly or
// with a reference decoder: the picture's facts and each segment's bytes as they lie in
// the file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tiff_test {

// Takes a little-endian TIFF file apart without decoding it: numbers from its first directory go
// into plain fields, and the bytes of each strip or tile are copied out still compressed. The
// reader loads the whole file, walks the directory entries, then cuts out the segments by their
// offsets and byte counts. Fields whose tag is absent keep the defaults set here and segments are
// appended, so a caller starts from a fresh object.
struct TiffSegments {
    uint32_t width = 0, height = 0, rowsPerStrip = 0xFFFFFFFF;
    uint32_t compression = 0, photometric = 0, samples = 1, t4Options = 0, fillOrder = 1;
    uint32_t tileWidth = 0, tileLength = 0; // 0: strips
    uint32_t planar = 1;                    // 2: each sample in segments of its own
    std::vector<uint8_t> jpegTables;
    std::vector<std::vector<uint8_t>> segments; // strips or tiles, in the file's order
};

// On false, fields filled before the failure stay filled. A file that cannot be opened reads as
// empty and fails the length check.
inline bool readTiffSegments(const std::filesystem::path& path, TiffSegments& f) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    // A read past the end gives 0, so a directory offset beyond the file yields no entries.
    auto get = [&](size_t at, int size) -> uint32_t {
        if (at + size_t(size) > b.size())
            return 0;
        if (size == 1)
            return b[at];
        return size == 2
                   ? uint32_t(b[at] | b[at + 1] << 8)
                   : uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    if (b.size() < 8 || b[0] != 'I' || b[1] != 'I')
        return false;
    const size_t ifd = get(4, 4);
    std::vector<uint32_t> offsets, counts;
    for (uint32_t i = 0, n = get(ifd, 2); i < n; ++i) {
        const size_t entry = ifd + 2 + 12 * size_t(i);
        const uint32_t tag = get(entry, 2), type = get(entry + 2, 2), count = get(entry + 4, 4);
        const int size = type == 3 ? 2 : (type == 1 || type == 7) ? 1 : 4;
        // Values of up to four bytes lie in the entry itself, longer ones at the offset it holds:
        // one SHORT is read at entry + 8, three SHORTs (6 bytes) elsewhere.
        const size_t at = count * size_t(size) > 4 ? get(entry + 8, 4) : entry + 8;
        std::vector<uint32_t> values;
        // The file's size bounds the loop as well, so an oversized count ends at the last byte.
        for (uint32_t k = 0; k < count && at + size_t(k) * size < b.size(); ++k)
            values.push_back(get(at + size_t(k) * size, size));
        if (values.empty())
            continue;
        switch (tag) {
        case 256:
            f.width = values[0];
            break;
        case 257:
            f.height = values[0];
            break;
        case 259:
            f.compression = values[0];
            break;
        case 262:
            f.photometric = values[0];
            break;
        case 266:
            f.fillOrder = values[0];
            break;
        case 273:
        case 324:
            offsets = values;
            break;
        case 277:
            f.samples = values[0];
            break;
        case 278:
            f.rowsPerStrip = values[0];
            break;
        case 279:
        case 325:
            counts = values;
            break;
        case 284:
            f.planar = values[0];
            break;
        case 292:
            f.t4Options = values[0];
            break;
        case 322:
            f.tileWidth = values[0];
            break;
        case 323:
            f.tileLength = values[0];
            break;
        case 347:
            f.jpegTables.assign(values.begin(), values.end());
            break;
        default:
            break;
        }
    }
    // The loop below indexes both lists with one counter.
    if (offsets.size() != counts.size())
        return false;
    for (size_t s = 0; s < offsets.size(); ++s) {
        // Added as size_t, so on a 64-bit host two large 32-bit numbers cannot wrap past this
        // check.
        if (size_t(offsets[s]) + counts[s] > b.size())
            return false;
        f.segments.emplace_back(b.begin() + offsets[s], b.begin() + offsets[s] + counts[s]);
    }
    return !f.segments.empty();
}

} // namespace tiff_test
