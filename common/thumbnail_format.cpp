// common/thumbnail_format.cpp — packing and reading thumbnail files.
#include "common/thumbnail_format.h"

#include <cstring>

namespace thumbnail {

// Converts thumbnails between one grey value per byte and the packed file, and picks the file's
// extension. writeHeader and packPixels fill the two parts whose joint size fileBytes gives, and
// readThumbnail holds a file to that same size before unpacking it.
const char* thumbnailExtension(const char pictureExtension[3]) {
    static const char* const extensions[][2] = {{"jpg", "jgt"}, {"gif", "gft"}, {"jif", "jft"},
                                                {"tif", "tft"}, {"pcx", "pxt"}, {"pcc", "pct"},
                                                {"eps", "est"}, {"sec", "set"}};
    // Case counts: "JPG" gets nullptr.
    for (const auto& pair : extensions)
        if (std::memcmp(pictureExtension, pair[0], 3) == 0)
            return pair[1];
    return nullptr;
}

uint32_t fileBytes(uint16_t width, uint16_t height) {
    // 85 x 85 gives 9 + 7225 / 2 = 3621 bytes.
    return headerBytes + uint32_t(width) * height / 2;
}

void writeHeader(uint8_t* header, uint16_t width, uint16_t height) {
    std::memcpy(header, thumbMark, sizeof thumbMark);
    header[5] = uint8_t(width);
    header[6] = uint8_t(width >> 8);
    header[7] = uint8_t(height);
    header[8] = uint8_t(height >> 8);
}

void packPixels(const uint8_t* pixels, uint16_t width, uint16_t height, uint8_t* packed) {
    const uint32_t bytes = uint32_t(width) * height / 2;
    for (uint32_t i = 0; i < bytes; ++i)
        packed[i] = uint8_t(((pixels[2 * i] & 15) << 4) | (pixels[2 * i + 1] & 15));
}

bool readThumbnail(const uint8_t* file, uint32_t size, uint16_t& width, uint16_t& height,
                   std::vector<uint8_t>& pixels) {
    if (size < headerBytes || std::memcmp(file, thumbMark, sizeof thumbMark) != 0)
        return false;
    width = uint16_t(file[5] | (file[6] << 8));
    height = uint16_t(file[7] | (file[8] << 8));
    // The exact size match keeps the unpacking below inside `file`. On this failure `width` and
    // `height` have already been overwritten.
    if (width == 0 || height == 0 || width > largestSide || height > largestSide ||
        fileBytes(width, height) != size)
        return false;
    const uint32_t count = uint32_t(width) * height;
    pixels.assign(count, 0);
    const uint8_t* packed = file + headerBytes;
    // Stops at an even count: for 85 x 85 the pixel 7224 would be read from one byte past the
    // file, so it keeps the 0 from assign.
    for (uint32_t i = 0; i < count / 2 * 2; ++i)
        pixels[i] = (i & 1) ? (packed[i / 2] & 15) : (packed[i / 2] >> 4);
    return true;
}

} // namespace thumbnail
