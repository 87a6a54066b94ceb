// tools/make_demo/tiff_writer.cpp — TIFF files of our own making for the demo folder.
#include "tools/make_demo/tiff_writer.h"

#include <fstream>
#include <map>

namespace demo {

namespace {

// Builds little-endian TIFF files in memory and writes each out in one go. The grey, palette and
// RGB writers turn a picture into byte rows plus the entries that describe its colours; writeTiff
// then groups the rows into strips, compresses them, adds the layout entries and appends the
// directory. Offsets are known only once the data before them is placed, so they are written as
// zero and patched later. The PackBits and LZW encoders work on plain byte vectors, and a separate
// function joins finished TIFF bytes to a PostScript text.
struct Entry {
    uint16_t tag, type; // type 3 SHORT, 4 LONG, 5 RATIONAL
    // A RATIONAL takes two elements, numerator then denominator, so {72, 1} is one value.
    std::vector<uint32_t> values;
};

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
// Overwrites four bytes that already exist; it does not extend the vector.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// One row's bytes at the given depth: 1 and 4 bits pack from the most significant bit.
std::vector<uint8_t> packRow(const uint8_t* indices, int width, int bits) {
    if (bits == 8)
        return std::vector<uint8_t>(indices, indices + width);
    // Rounded up to whole bytes: three pixels of 4 bits make 12 bits and take 2 bytes.
    std::vector<uint8_t> row(size_t((width * bits + 7) / 8), 0);
    for (int x = 0; x < width; ++x) {
        int bit = x * bits;
        // At 4 bits, pixel 0 shifts by 4 into the high half and pixel 1 by 0 into the low half. An
        // index too large for the depth would spill into its neighbour's bits.
        row[size_t(bit / 8)] |= uint8_t(indices[x] << (8 - bits - bit % 8));
    }
    return row;
}

// Writes the file: header, strips, then the directory and the values that do not fit in
// their entries.
bool writeTiff(const std::string& path, int width, int height, int rowsPerStrip,
               const std::vector<std::vector<uint8_t>>& rows, std::vector<Entry> entries,
               TiffCompression compression) {
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<uint32_t> offsets, counts;
    // rowsPerStrip must be positive or the loop never advances. The last strip may be shorter: 10
    // rows in strips of 4 give 4, 4 and 2.
    for (int first = 0; first < height; first += rowsPerStrip) {
        std::vector<uint8_t> strip;
        for (int y = first; y < std::min(height, first + rowsPerStrip); ++y) {
            if (compression == TiffCompression::PackBits) {
                // PackBits runs never cross a row.
                std::vector<uint8_t> packed = packBits(rows[size_t(y)]);
                strip.insert(strip.end(), packed.begin(), packed.end());
            } else {
                strip.insert(strip.end(), rows[size_t(y)].begin(), rows[size_t(y)].end());
            }
        }
        // The strip is compressed as a whole, with a fresh code table, so each one decodes on its
        // own.
        if (compression == TiffCompression::Lzw)
            strip = tiffLzw(strip);
        offsets.push_back(uint32_t(out.size()));
        // Counted before the padding below, which only keeps the next strip or the directory at an
        // even offset.
        counts.push_back(uint32_t(strip.size()));
        out.insert(out.end(), strip.begin(), strip.end());
        if (out.size() % 2)
            out.push_back(0);
    }
    entries.push_back({256, 4, {uint32_t(width)}});
    entries.push_back({257, 4, {uint32_t(height)}});
    // The enumerator's number goes into the file as it is, so it has to be the TIFF compression
    // code.
    entries.push_back({259, 3, {uint32_t(compression)}});
    entries.push_back({273, 4, offsets});
    entries.push_back({278, 4, {uint32_t(rowsPerStrip)}});
    entries.push_back({279, 4, counts});
    entries.push_back({282, 5, {72, 1}});
    entries.push_back({283, 5, {72, 1}});
    entries.push_back({296, 3, {2}});
    // TIFF wants entries in ascending tag order, which the map gives. A tag present twice keeps
    // the later entry, so those added here win over the caller's. Map nodes do not move, so the
    // pointers kept below stay valid.
    std::map<uint16_t, Entry> sorted;
    for (const Entry& entry : entries)
        sorted[entry.tag] = entry;

    // The directory starts here; its position goes into the header's last four bytes.
    set32(out, 4, uint32_t(out.size()));
    put16(out, uint32_t(sorted.size()));
    std::vector<std::pair<size_t, const Entry*>> outside; // value offsets to fill in
    for (const auto& [tag, entry] : sorted) {
        uint32_t count =
            entry.type == 5 ? uint32_t(entry.values.size() / 2) : uint32_t(entry.values.size());
        size_t bytes = entry.type == 3 ? 2 * count : entry.type == 4 ? 4 * count : 8 * count;
        put16(out, tag);
        put16(out, entry.type);
        put32(out, count);
        size_t field = out.size();
        put32(out, 0);
        // Short values sit at the start of the field, and unused bytes stay zero. A LONG fits only
        // singly, so it needs no index: one strip's offset is stored here, while two offsets take
        // 8 bytes and go outside.
        if (bytes <= 4) {
            for (size_t i = 0; i < entry.values.size(); ++i) {
                if (entry.type == 3) {
                    out[field + 2 * i] = uint8_t(entry.values[i]);
                    out[field + 2 * i + 1] = uint8_t(entry.values[i] >> 8);
                } else {
                    set32(out, field, entry.values[i]);
                }
            }
        } else {
            outside.push_back({field, &entry});
        }
    }
    put32(out, 0); // no next directory
    for (const auto& [field, entry] : outside) {
        // The field gets the current end of the data, so it must be patched before the values are
        // appended.
        set32(out, field, uint32_t(out.size()));
        for (uint32_t value : entry->values) {
            if (entry->type == 3)
                put16(out, value);
            else
                put32(out, value);
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // False also when the file could not be opened, since writing to a failed stream does nothing.
    return bool(file);
}

// Each row is packed separately, so it starts on a byte boundary. The picture must hold width *
// height indices.
std::vector<std::vector<uint8_t>> indexedRows(const IndexedPicture& picture) {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < picture.height; ++y)
        rows.push_back(packRow(picture.pixels.data() + size_t(y) * size_t(picture.width),
                               picture.width, picture.bitsPerPixel));
    return rows;
}

} // namespace

// A repeat is stored as 1 - run and the byte, a literal as length - 1 and its bytes: 5 5 5 7 8
// becomes FE 05 01 07 08. Runs stop at 128, so the header byte 80h, which PackBits reserves, does
// not occur.
std::vector<uint8_t> packBits(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t run = 1;
        while (i + run < bytes.size() && run < 128 && bytes[i + run] == bytes[i])
            ++run;
        if (run >= 2) {
            out.push_back(uint8_t(1 - int(run)));
            out.push_back(bytes[i]);
            i += run;
            continue;
        }
        // A literal stretch up to the next run of three or more.
        size_t start = i, length = 0;
        // The first pass always takes a byte, because a run of two or more was handled above;
        // length - 1 therefore cannot go below zero. A pair inside a literal stays in it, which
        // saves starting a new one.
        while (i < bytes.size() && length < 128) {
            if (i + 2 < bytes.size() && bytes[i] == bytes[i + 1] && bytes[i] == bytes[i + 2])
                break;
            ++i;
            ++length;
        }
        out.push_back(uint8_t(length - 1));
        out.insert(out.end(), bytes.begin() + long(start), bytes.begin() + long(start + length));
    }
    return out;
}

// Strings are known by code: a single byte is its own code, a longer string is the pair of its
// prefix's code and last byte. For 7 7 7 the output is 256, 7, 258, 257, where 258 stands for 7 7.
std::vector<uint8_t> tiffLzw(const std::vector<uint8_t>& bytes) {
    constexpr uint32_t kClear = 256, kEnd = 257;
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int bufferBits = 0, width = 9;
    auto emit = [&](uint32_t code) {
        buffer = (buffer << width) | code;
        bufferBits += width;
        while (bufferBits >= 8) {
            out.push_back(uint8_t(buffer >> (bufferBits - 8)));
            bufferBits -= 8;
        }
        // At most 7 bits remain, so adding a 12-bit code stays well within 32 bits.
        buffer &= (1u << bufferBits) - 1;
    };
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = 258;
    // The decoder grows its code width one code early: after code 510, 1022 and 2046.
    auto grow = [&] {
        ++next;
        // The decoder is one entry behind: when next reaches 512 here it stands at 511 there, and
        // both go to 10 bits.
        if (next == 512 || next == 1024 || next == 2048)
            ++width;
    };
    emit(kClear);
    if (bytes.empty()) {
        emit(kEnd);
    } else {
        uint32_t current = bytes[0];
        for (size_t i = 1; i < bytes.size(); ++i) {
            auto found = table.find({current, bytes[i]});
            if (found != table.end()) {
                current = found->second;
                continue;
            }
            emit(current);
            table[{current, bytes[i]}] = next;
            grow();
            if (next == 4094) {
                // The clear code must go out at the old 12-bit width, before the reset to 9.
                // Restarting at 4094 keeps codes from outgrowing 12 bits.
                emit(kClear);
                table.clear();
                next = 258;
                width = 9;
            }
            current = bytes[i];
        }
        emit(current);
        grow(); // the decoder defines a code for this one as well
        // If next was 511 before that step, the end code is now written in 10 bits.
        emit(kEnd);
    }
    // The leftover bits move to the top of a last byte, zeros below them.
    if (bufferBits > 0)
        out.push_back(uint8_t(buffer << (8 - bufferBits)));
    return out;
}

// The indices are stored directly as brightness, 0 being black; the picture's palette is not used.
bool writeTiffGrey(const std::string& path, const IndexedPicture& picture,
                   TiffCompression compression, int rowsPerStrip) {
    std::vector<Entry> entries = {
        {258, 3, {uint32_t(picture.bitsPerPixel)}}, {262, 3, {1}}, {277, 3, {1}}};
    return writeTiff(path, picture.width, picture.height, rowsPerStrip, indexedRows(picture),
                     entries, compression);
}

bool writeTiffPalette(const std::string& path, const IndexedPicture& picture,
                      TiffCompression compression, int rowsPerStrip) {
    // ColorMap: all reds, then all greens, then all blues, 16 bits each.
    std::vector<uint32_t> colourMap;
    // Multiplying by 257 spreads 8 bits over the full 16: 255 becomes 65535. The palette needs 1
    // << bitsPerPixel colours, since readers expect that many per channel.
    for (int channel = 0; channel < 3; ++channel)
        for (const auto& colour : picture.palette)
            colourMap.push_back(uint32_t(colour[size_t(channel)]) * 257);
    std::vector<Entry> entries = {{258, 3, {uint32_t(picture.bitsPerPixel)}},
                                  {262, 3, {3}},
                                  {277, 3, {1}},
                                  {320, 3, colourMap}};
    return writeTiff(path, picture.width, picture.height, rowsPerStrip, indexedRows(picture),
                     entries, compression);
}

bool writeTiffRgb(const std::string& path, const RgbPicture& picture, TiffCompression compression,
                  int rowsPerStrip) {
    std::vector<std::vector<uint8_t>> rows;
    size_t rowBytes = size_t(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y)
        rows.emplace_back(picture.rgb.begin() + long(size_t(y) * rowBytes),
                          picture.rgb.begin() + long(size_t(y + 1) * rowBytes));
    // Tag 284 set to 1 means the samples lie interleaved, as the rows already hold them.
    std::vector<Entry> entries = {{258, 3, {8, 8, 8}}, {262, 3, {2}}, {277, 3, {3}}, {284, 3, {1}}};
    return writeTiff(path, picture.width, picture.height, rowsPerStrip, rows, entries, compression);
}

// Both arguments are contents, not paths. The TIFF is appended unchanged, and its own offsets
// still count from its first byte.
std::string epsWithTiffPreview(const std::string& postscript, const std::string& tiff) {
    std::string header(30, '\0');
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            header[at + size_t(i)] = char(value >> (8 * i));
    };
    header[0] = char(0xC5), header[1] = char(0xD0), header[2] = char(0xD3), header[3] = char(0xC6);
    put32(4, 30);
    put32(8, uint32_t(postscript.size()));
    // The preview follows the 30-byte header and the text: 100 bytes of PostScript put it at 130.
    // Bytes 12 to 19, for a metafile preview, stay zero.
    put32(20, uint32_t(30 + postscript.size()));
    put32(24, uint32_t(tiff.size()));
    // FFFFh in the checksum field tells readers to ignore it.
    header[28] = header[29] = char(0xFF);
    return header + postscript + tiff;
}

} // namespace demo
