// tools/make_demo/gif_writer.cpp — GIF files of our own making for the demo folder.
#include "tools/make_demo/gif_writer.h"

#include <fstream>
#include <map>

namespace demo {

namespace {

// Builds a GIF file in memory and writes it in one go. writeGif lays down the header, a colour
// table rounded up to a power of two and the image descriptor, then cuts the code stream from
// gifLzw into length-prefixed blocks. gifLzw depends on its code width changing in step with the
// decoder's, so its emit and grow calls must keep their order. Both sides start from the same
// minimum code size, which also goes into the file.
void put16(std::vector<uint8_t>& out, int value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

} // namespace

// Every index must be below 1 << minimumCodeSize, because the two values from there up are the
// clear and end codes. At most 7 bits wait in the buffer before a code of up to 12 is added, so 32
// bits suffice.
std::vector<uint8_t> gifLzw(const std::vector<uint8_t>& indices, int minimumCodeSize) {
    const uint32_t clear = 1u << minimumCodeSize, end = clear + 1;
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int bufferBits = 0, width = minimumCodeSize + 1;
    auto emit = [&](uint32_t code) {
        buffer |= code << bufferBits;
        bufferBits += width;
        while (bufferBits >= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8;
            bufferBits -= 8;
        }
    };
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = clear + 2;
    // The decoder, one code behind, widens once the code 2^width has been defined.
    auto grow = [&] {
        ++next;
        // With a minimum size of 8, codes start at 9 bits and become 10 when next reaches 513, one
        // step after code 512 is defined.
        if (next == (1u << width) + 1 && width < 12)
            ++width;
    };
    emit(clear);
    if (!indices.empty()) {
        uint32_t current = indices[0];
        for (size_t i = 1; i < indices.size(); ++i) {
            auto found = table.find({current, indices[i]});
            if (found != table.end()) {
                current = found->second;
                continue;
            }
            emit(current);
            table[{current, indices[i]}] = next;
            grow();
            // The clear code still goes out at 12 bits; only then do both sides start again with
            // an empty table and the short width.
            if (next == 4096) {
                emit(clear);
                table.clear();
                next = clear + 2;
                width = minimumCodeSize + 1;
            }
            current = indices[i];
        }
        emit(current);
        // The decoder may widen after the last data code too, so the end code has to follow the
        // same rule.
        grow();
    }
    emit(end);
    if (bufferBits > 0)
        out.push_back(uint8_t(buffer));
    return out;
}

bool writeGif(const std::string& path, const IndexedPicture& picture) {
    int tableBits = 1;
    while ((1u << tableBits) < picture.palette.size())
        ++tableBits;
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '7', 'a'};
    put16(out, picture.width);
    put16(out, picture.height);
    out.push_back(uint8_t(0x80 | ((tableBits - 1) << 4) | (tableBits - 1)));
    out.push_back(0); // background colour
    out.push_back(0); // aspect
    for (int i = 0; i < (1 << tableBits); ++i) {
        std::array<uint8_t, 3> colour = size_t(i) < picture.palette.size()
                                            ? picture.palette[size_t(i)]
                                            : std::array<uint8_t, 3>{0, 0, 0};
        out.insert(out.end(), colour.begin(), colour.end());
    }
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, picture.width);
    put16(out, picture.height);
    out.push_back(0); // no local table, not interlaced
    // GIF does not allow a code size below 2, so a two-colour picture still uses 2 here although
    // its table has one bit.
    int minimumCodeSize = std::max(2, tableBits);
    out.push_back(uint8_t(minimumCodeSize));
    std::vector<uint8_t> data = gifLzw(picture.pixels, minimumCodeSize);
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t length = std::min<size_t>(255, data.size() - at);
        out.push_back(uint8_t(length));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + length));
    }
    // A zero length ends the data blocks.
    out.push_back(0);
    out.push_back(0x3B);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return bool(file);
}

} // namespace demo
