// pc/png.cpp — PNG files of rendered screens through libpng, and reading any PNG back as
// 8-bit RGB for tests. A screen of at most 256 colours (every palette mode, and most
// others) is written as a palette picture, a third of the bytes to compress; any other as
// 8-bit RGB with run-length matching only. Both at zlib's fastest level without row
// filters, so that a screenshot costs little.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pc/render.h"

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
// pixel's index among them; false when the screen has more colours.
bool paletteOf(const Image& image, std::vector<png_color>& colours, std::vector<uint8_t>& indices) {
    // Open addressing over 24-bit colours: 1,024 slots for at most 256 colours keep every
    // probe short. A run of one colour, the common case on a screen, takes no look-up.
    constexpr uint32_t kSlots = 1024, kEmpty = 0xffffffffu;
    uint32_t keys[kSlots];
    uint8_t values[kSlots];
    std::fill(keys, keys + kSlots, kEmpty);
    colours.clear();
    const size_t pixels = size_t(image.width) * size_t(image.height);
    indices.resize(pixels);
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

// `colours` empty: RGB rows from the image; otherwise palette rows from `indices`.
bool encode(std::FILE* file, const Image& image, const std::vector<png_color>& colours,
            const std::vector<uint8_t>& indices) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnQuietly);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    const bool palette = !colours.empty();
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette)
        png_set_PLTE(png, info, colours.data(), int(colours.size()));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_BEST_SPEED);
    // A screen of many colours is mostly a photograph, where zlib's string matching finds
    // little: run-length matching alone is faster and packs such a screen a little tighter.
    if (!palette)
        png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    const size_t rowBytes = size_t(image.width) * (palette ? 1 : 3);
    const uint8_t* pixels = palette ? indices.data() : image.rgb.data();
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, pixels + size_t(y) * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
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
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != size_t(image.width) * image.height * 3)
        return false;
    // The file takes its name only once it is complete, so an old screenshot under that
    // name is never left half overwritten.
    const std::string partial = path + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return false;
    std::vector<png_color> colours;
    std::vector<uint8_t> indices;
    if (!paletteOf(image, colours, indices))
        colours.clear();
    bool written = encode(file, image, colours, indices);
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
