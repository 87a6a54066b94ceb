// pc/png.cpp — PNG files of rendered screens: writing 8-bit RGB, and reading 8-bit RGB
// or RGBA (non-interlaced, every row filter) for tests.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "pc/render.h"

namespace pc {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void append32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

uint32_t read32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void appendChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    append32(out, uint32_t(data.size()));
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + typeAt, uInt(4 + data.size()));
    append32(out, uint32_t(crc));
}

uint8_t paeth(int left, int up, int upLeft) {
    int estimate = left + up - upLeft;
    int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up),
        toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return uint8_t(left);
    return uint8_t(toUp <= toUpLeft ? up : upLeft);
}

// Undoes the row filters in place; `rows` holds a filter byte before each row.
bool unfilter(std::vector<uint8_t>& rows, size_t rowBytes, size_t height, size_t pixelBytes) {
    std::vector<uint8_t> previous(rowBytes, 0);
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = &rows[y * (rowBytes + 1)];
        uint8_t filter = row[0];
        uint8_t* p = row + 1;
        for (size_t i = 0; i < rowBytes; ++i) {
            int left = i >= pixelBytes ? p[i - pixelBytes] : 0;
            int up = previous[i];
            int upLeft = i >= pixelBytes ? previous[i - pixelBytes] : 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                p[i] = uint8_t(p[i] + left);
                break;
            case 2:
                p[i] = uint8_t(p[i] + up);
                break;
            case 3:
                p[i] = uint8_t(p[i] + (left + up) / 2);
                break;
            case 4:
                p[i] = uint8_t(p[i] + paeth(left, up, upLeft));
                break;
            default:
                return false;
            }
        }
        std::memcpy(previous.data(), p, rowBytes);
    }
    return true;
}

} // namespace

bool writePng(const std::string& path, const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != size_t(image.width) * image.height * 3)
        return false;
    std::vector<uint8_t> raw;
    size_t rowBytes = size_t(image.width) * 3;
    raw.reserve((rowBytes + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0); // no filter
        const uint8_t* row = &image.rgb[y * rowBytes];
        raw.insert(raw.end(), row, row + rowBytes);
    }
    uLongf packedBytes = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedBytes);
    if (compress2(packed.data(), &packedBytes, raw.data(), uLong(raw.size()), Z_BEST_SPEED) != Z_OK)
        return false;
    packed.resize(packedBytes);

    std::vector<uint8_t> file(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    append32(header, uint32_t(image.width));
    append32(header, uint32_t(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no interlace
    appendChunk(file, "IHDR", header);
    appendChunk(file, "IDAT", packed);
    appendChunk(file, "IEND", {});

    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(out);
}

bool readPng(const std::string& path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0)
        return false;
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<uint8_t> packed;
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t length = read32(&file[at]);
        if (length > file.size() - at - 12)
            return false;
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = &file[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            width = read32(data);
            height = read32(data + 4);
            uint8_t depth = data[8], colourType = data[9], interlace = data[12];
            if (depth != 8 || (colourType != 2 && colourType != 6) || interlace != 0)
                return false;
            channels = colourType == 2 ? 3 : 4;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            packed.insert(packed.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + size_t(length);
    }
    if (!channels || width == 0 || height == 0 || width > 65536 || height > 65536)
        return false;
    size_t rowBytes = size_t(width) * channels;
    std::vector<uint8_t> raw((rowBytes + 1) * height);
    uLongf rawBytes = uLongf(raw.size());
    if (uncompress(raw.data(), &rawBytes, packed.data(), uLong(packed.size())) != Z_OK ||
        rawBytes != raw.size() || !unfilter(raw, rowBytes, height, size_t(channels)))
        return false;
    image.width = int(width);
    image.height = int(height);
    image.rgb.resize(size_t(width) * height * 3);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image.rgb[(y * width + x) * 3 + c] = raw[y * (rowBytes + 1) + 1 + x * channels + c];
    return true;
}

} // namespace pc
