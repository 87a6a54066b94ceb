// viewer/gif/gif_format.cpp — the GIF picture: its description, the image's rows on the
// logical screen, and the interlaced row order.
#include "viewer/gif/gif_format.h"

#include <algorithm>
#include <cstring>

#include "viewer/errors.h"
#include "viewer/gif/gif_file.h"
#include "viewer/gif/gif_lzw.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_description.h"
#include "viewer/picture_rows.h"
#include "viewer/thumbnail_output.h"

namespace viewer {

namespace {

constexpr uint32_t kLargestSide = 0xFFFF;
constexpr uint64_t kLargestStore = 0x7FFFFFFF; // bytes a backing store can count
const char* const gifTooBigMessage = "GIF picture too big for this implementation";

// The passes of an interlaced image: first row and step of each.
constexpr uint8_t kPassStart[4] = {0, 4, 2, 1};
constexpr uint8_t kPassStep[4] = {8, 8, 4, 2};

GifImage image{};
uint8_t* indexRow = nullptr;  // one picture row, one byte a pixel
uint8_t* packedRow = nullptr; // the same packed to the picture's bits (fewer than 8)
uint32_t column = 0;          // pixels of the current image row so far
uint32_t imageRowsDone = 0;   // image rows complete, in the order they came
uint8_t* storedRow = nullptr; // interlaced: the image row being filled, in the virtual array
BigSArray* storedImage = nullptr;
bool showing = true; // false once the row path wants no more rows

// The picture row in the picture's packed layout.
uint8_t* rowForPicture() {
    const uint16_t bits = picture.bitsPerSample;
    if (bits == 8)
        return indexRow;
    const uint32_t perByte = 8u / bits;
    const uint8_t mask = uint8_t((1u << bits) - 1);
    const uint32_t bytes = pictureRowBytes();
    for (uint32_t b = 0; b < bytes; ++b) {
        uint8_t value = 0;
        for (uint32_t k = 0; k < perByte; ++k) {
            const uint32_t x = b * perByte + k;
            const uint8_t index = x < picture.width ? uint8_t(indexRow[x] & mask) : 0;
            value = uint8_t(value | index << (8 - bits * (k + 1)));
        }
        packedRow[b] = value;
    }
    return packedRow;
}

void putRow() {
    showing = showing && putPictureRow(rowForPicture());
}

void putBackgroundRows(uint32_t count) {
    std::memset(indexRow, image.background, picture.width);
    for (uint32_t r = 0; r < count && showing; ++r)
        putRow();
}

// Rows of an interlaced image that pass `pass` sends.
uint32_t rowsInPass(int pass) {
    const uint32_t start = kPassStart[pass];
    return image.height > start ? (image.height - start + kPassStep[pass] - 1) / kPassStep[pass]
                                : 0;
}

// Image row of the n-th row that an interlaced image sends.
uint32_t interlacedRow(uint32_t n) {
    for (int pass = 0; pass < 4; ++pass) {
        if (n < rowsInPass(pass))
            return kPassStart[pass] + n * kPassStep[pass];
        n -= rowsInPass(pass);
    }
    return image.height; // beyond the image
}

// Whether an interlaced image row arrived before the data ended: its place in the order
// the rows are sent is below the count of rows done.
bool interlacedRowArrived(uint32_t row) {
    const int pass = row % 8 == 0 ? 0 : row % 8 == 4 ? 1 : row % 4 == 2 ? 2 : 3;
    uint32_t place = (row - kPassStart[pass]) / kPassStep[pass];
    for (int earlier = 0; earlier < pass; ++earlier)
        place += rowsInPass(earlier);
    return place < imageRowsDone;
}

bool putSequentialPixels(const uint8_t* pixels, uint32_t count) {
    while (count > 0) {
        const uint32_t take = std::min<uint32_t>(count, image.width - column);
        std::memcpy(indexRow + image.left + column, pixels, take);
        pixels += take;
        count -= take;
        column += take;
        if (column == image.width) {
            column = 0;
            putRow();
            if (!showing || ++imageRowsDone == image.height)
                return false;
        }
    }
    return true;
}

bool putInterlacedPixels(const uint8_t* pixels, uint32_t count) {
    while (count > 0) {
        if (storedRow == nullptr)
            storedRow =
                access_big_sarray(storedImage, int32_t(interlacedRow(imageRowsDone)), true)[0];
        const uint32_t take = std::min<uint32_t>(count, image.width - column);
        std::memcpy(storedRow + column, pixels, take);
        pixels += take;
        count -= take;
        column += take;
        if (column == image.width) {
            column = 0;
            storedRow = nullptr;
            if (++imageRowsDone == image.height || escapePressed())
                return false;
        }
    }
    return true;
}

void describePicture() {
    const uint32_t width = std::max<uint32_t>(image.screenWidth, image.left + image.width);
    const uint32_t height = std::max<uint32_t>(image.screenHeight, image.top + image.height);
    if (width > kLargestSide || height > kLargestSide)
        errorExit(gifCorruptMessage);
    picture = PictureDescription{};
    picture.width = width;
    picture.height = height;
    picture.samplesPerPixel = 1;
    picture.bitsPerSample = image.colours == 0    ? 8
                            : image.colours <= 2  ? 1
                            : image.colours <= 16 ? 4
                                                  : 8;
    picture.colourSpace = image.colours == 0 ? ColourGreyscale : ColourRgb;
    std::memcpy(picture.palette, image.palette, sizeof picture.palette);
}

void decodeGif(FileKind) {
    readGifImage(image);
    describePicture();
    if (!startPictureRows())
        return;
    indexRow = static_cast<uint8_t*>(new_small(uint16_t(picture.width)));
    if (picture.bitsPerSample != 8)
        packedRow = static_cast<uint8_t*>(new_small(uint16_t(pictureRowBytes())));
    column = 0;
    imageRowsDone = 0;
    storedRow = nullptr;
    showing = true;

    if (!image.interlaced) {
        putBackgroundRows(image.top);
        if (showing)
            decodeGifLzw(image.minimumCodeSize, putSequentialPixels);
        if (showing && imageRowsDone == image.height)
            putBackgroundRows(picture.height - image.top - image.height);
    } else {
        const uint32_t storedWidth = (image.width + 15u) & ~15u;
        if (uint64_t(storedWidth) * image.height > kLargestStore)
            errorExit(gifTooBigMessage);
        storedImage = new_big_sarray(image.height, int32_t(storedWidth), 1);
        realize_big_arrays(0, 0, 0);
        decodeGifLzw(image.minimumCodeSize, putInterlacedPixels);
        if (imageRowsDone < image.height)
            pictureDataEnded(); // the rows that never came are shown in the background
        putBackgroundRows(image.top);
        for (uint32_t row = 0; row < image.height && showing && !decodingAborted(); ++row) {
            std::memset(indexRow, image.background, picture.width);
            if (interlacedRowArrived(row))
                std::memcpy(indexRow + image.left,
                            access_big_sarray(storedImage, int32_t(row), false)[0], image.width);
            putRow();
        }
        putBackgroundRows(picture.height - image.top - image.height);
    }
    finishPictureRows();
}

} // namespace

const PictureFormat gifFormat = {'g', {"GIF"}, decodeGif, finishThumbnail};

} // namespace viewer
