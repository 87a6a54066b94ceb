// launcher/front_end/png.cpp — PNG files of rendered screens, and reading any PNG back as 8-bit RGB
// for tests (through libpng). A screen of at most 256 colours (every palette mode, and most others)
// is written as a palette picture, a third of the bytes, compressed at zlib's fastest level (an
// 8-bit VESA screen from its own DAC indices); any other as 8-bit RGB in stored blocks,
// uncompressed. No row filters, the rows handled in bands side by side, so that a screenshot
// costs little.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "launcher/front_end/deflate_bands.h"
#include "launcher/front_end/render.h"

namespace pc {

namespace {

// libpng reports a failure by a long jump back into the function that set it up; encode
// and decode keep every object with a destructor out of the frames it jumps over. The
// caller learns of a failure by the result; libpng's own messages stay off the terminal.
void failQuietly(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void warnQuietly(png_structp, png_const_charp) {}

// The screen's colours, at most 256 of them, in the order they first appear, and each
// pixel's index among them in `indices` (one byte a pixel); false when the screen has more
// colours.
bool paletteOf(const Image& image, std::vector<png_color>& colours, uint8_t* indices) {
    // Open addressing over 24-bit colours: 1,024 slots for at most 256 colours keep every
    // probe short. A run of one colour, the common case on a screen, takes no look-up.
    constexpr uint32_t kSlots = 1024, kEmpty = 0xffffffffu;
    uint32_t keys[kSlots];
    uint8_t values[kSlots];
    std::fill(keys, keys + kSlots, kEmpty);
    colours.clear();
    const size_t pixels = size_t(image.width) * size_t(image.height);
    const uint8_t* rgb = image.rgb.data();
    uint32_t last = kEmpty;
    uint8_t lastIndex = 0;
    for (size_t i = 0; i < pixels; ++i, rgb += 3) {
        const uint32_t key = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        if (key != last) {
            uint32_t slot = (key * 2654435761u) >> 22;
            while (keys[slot] != key && keys[slot] != kEmpty)
                slot = (slot + 1) & (kSlots - 1);
            if (keys[slot] == kEmpty) {
                if (colours.size() == 256)
                    return false;
                keys[slot] = key;
                values[slot] = uint8_t(colours.size());
                colours.push_back(png_color{rgb[0], rgb[1], rgb[2]});
            }
            last = key;
            lastIndex = values[slot];
        }
        indices[i] = lastIndex;
    }
    return true;
}

void putBigEndian(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (24 - 8 * i));
}

// Writes one chunk: its length, type, data and the CRC of type and data.
bool writeChunk(std::FILE* file, const char* type, const uint8_t* data, size_t length) {
    uint8_t head[8], tail[4];
    putBigEndian(head, uint32_t(length));
    std::copy(type, type + 4, head + 4);
    uLong crc = crc32(0, head + 4, 4);
    if (length > 0) // zlib takes a null buffer as a request for the starting value
        crc = crc32(crc, data, uInt(length));
    putBigEndian(tail, uint32_t(crc));
    return std::fwrite(head, 1, 8, file) == 8 &&
           (length == 0 || std::fwrite(data, 1, length, file) == length) &&
           std::fwrite(tail, 1, 4, file) == 4;
}

// `colours` empty: RGB rows from the image; otherwise palette rows from `indices`. Each
// band of the compressed rows is an IDAT chunk of its own.
bool encode(std::FILE* file, const Image& image, const std::vector<png_color>& colours,
            const uint8_t* indices) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool palette = !colours.empty();
    // Width, height, 8 bits a sample, the colour type; then deflate, adaptive filtering
    // (every row here says "none") and no interlace, all 0.
    uint8_t header[13] = {};
    putBigEndian(header, uint32_t(image.width));
    putBigEndian(header + 4, uint32_t(image.height));
    header[8] = 8;
    header[9] = palette ? 3 : 2;
    DeflateRows rows;
    rows.first = palette ? indices : image.rgb.data();
    rows.rowBytes = size_t(image.width) * (palette ? 1 : 3);
    rows.count = size_t(image.height);
    rows.lead = 0; // filter type "none"
    // A screen of many colours is mostly a photograph, which even zlib's fastest level packs
    // by a seventh at most, at five times the cost of writing it as it is.
    rows.strategy = Z_DEFAULT_STRATEGY;
    rows.store = !palette;
    std::vector<DeflatedPiece> pieces;
    if (!deflateRows(rows, pieces))
        return false;
    if (std::fwrite(kSignature, 1, 8, file) != 8 || !writeChunk(file, "IHDR", header, 13))
        return false;
    if (palette) {
        std::vector<uint8_t> entries;
        for (const png_color& colour : colours)
            entries.insert(entries.end(), {colour.red, colour.green, colour.blue});
        if (!writeChunk(file, "PLTE", entries.data(), entries.size()))
            return false;
    }
    for (const DeflatedPiece& piece : pieces)
        if (!writeChunk(file, "IDAT", piece.bytes.get(), piece.size))
            return false;
    return writeChunk(file, "IEND", nullptr, 0);
}

// Reads the file's pixels into `image`, every colour type and depth expanded to 8-bit RGB,
// alpha dropped; `rows` points into them for libpng.
bool decode(std::FILE* file, Image& image, std::vector<png_bytep>& rows) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnQuietly);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > 65536 || height > 65536) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.width = int(width);
    image.height = int(height);
    image.rgb.assign(size_t(width) * height * 3, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = &image.rgb[size_t(y) * width * 3];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

bool writePng(const std::string& path, const Image& image) {
    const size_t pixels = size_t(image.width) * size_t(image.height);
    const bool indexed = image.indices.size() == pixels && image.indexColours.size() == 3 * 256;
    if (image.width <= 0 || image.height <= 0 || (!indexed && image.rgb.size() != pixels * 3))
        return false;
    // The file takes its name only once it is complete, so an old screenshot under that
    // name is never left half overwritten.
    const std::string partial = path + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return false;
    std::vector<png_color> colours;
    bool written;
    if (indexed) {
        // The pixels' own indices and all 256 colours, an entry for each even where two are
        // alike.
        for (int i = 0; i < 256; ++i)
            colours.push_back(png_color{image.indexColours[3 * i], image.indexColours[3 * i + 1],
                                        image.indexColours[3 * i + 2]});
        written = encode(file, image, colours, image.indices.data());
    } else {
        // Not cleared first: a screen of many colours is found out within its first pixels,
        // and the buffer's pages are then never touched.
        std::unique_ptr<uint8_t[]> indices(new uint8_t[pixels]);
        if (!paletteOf(image, colours, indices.get()))
            colours.clear();
        written = encode(file, image, colours, indices.get());
    }
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

bool readPng(const std::string& path, Image& image) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<png_bytep> rows;
    Image read;
    bool done = decode(file, read, rows);
    std::fclose(file);
    if (done)
        image = std::move(read);
    return done;
}

} // namespace pc
