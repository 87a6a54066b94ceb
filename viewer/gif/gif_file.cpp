// viewer/gif/gif_file.cpp — signature, logical screen, colour tables, extensions and the
// image descriptor.
#include "viewer/gif/gif_file.h"

#include <cstring>

#include "viewer/errors.h"

namespace viewer {

// Walks a GIF from its signature to the first image's data and leaves the stream at the first
// sub-block length. From there nextDataBlock loads each length into dataBlockLeft and the inline
// nextDataByte counts it down. readGifImage has to run first, since it starts the stream and
// resets that shared state. Faults in the structure end the run, while the end of the image data
// is just reported as false.
uint16_t dataBlockLeft = 0;

const char* const notGifMessage = "File is not a GIF picture.";
const char* const noImageMessage = "GIF file holds no picture.";
const char* const gifCorruptMessage = "GIF header corrupt, aborting...";

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kColourTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint8_t kTableSizeBits = 0x07;
constexpr uint8_t kLargestCodeSize = 8; // indices of up to 8 bits

// Remembers the end, so that later calls do not take bytes after the empty block for another
// length.
bool dataEnded = false;

// Low byte first: 0x40, 0x01 gives 0x0140, which is 320.
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// `count` bytes of the structure; a file that ends inside it has no image to show.
void readStructure(uint8_t* bytes, uint32_t count) {
    if (readStreamBytes(bytes, count) != count)
        errorExit(noImageMessage);
}

void readColourTable(uint8_t flags, GifImage& image) {
    // The three size bits n stand for 2^(n+1) entries: 0 gives 2, and 7 gives 256, which just
    // fills the palette.
    image.colours = uint16_t(2u << (flags & kTableSizeBits));
    // Cleared first so that a short local table leaves no global colours behind it.
    std::memset(image.palette, 0, sizeof image.palette);
    readStructure(&image.palette[0][0], 3u * image.colours);
}

// Passes over the sub-blocks of an extension, up to its empty block.
void skipSubBlocks() {
    for (;;) {
        uint8_t length = 0;
        if (!nextPictureByte(length))
            errorExit(noImageMessage);
        if (length == 0)
            return;
        if (skipStreamBytes(length) != length)
            errorExit(noImageMessage);
    }
}

} // namespace

void readGifImage(GifImage& image) {
    image = GifImage{};
    dataBlockLeft = 0;
    dataEnded = false;
    startPictureStream();
    uint8_t header[13] = {};
    // Six signature bytes and seven of the logical screen; a file too short for them is refused as
    // no GIF.
    if (readStreamBytes(header, sizeof header) != sizeof header ||
        (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0))
        errorExit(notGifMessage);
    image.screenWidth = get16(header + 6);
    image.screenHeight = get16(header + 8);
    image.background = header[11];
    if (header[10] & kColourTableFlag)
        readColourTable(header[10], image);

    // Leaves the loop at an image separator. The trailer or the end of the file before one means
    // there is no picture.
    for (;;) {
        uint8_t kind = 0;
        if (!nextPictureByte(kind) || kind == kTrailer)
            errorExit(noImageMessage);
        if (kind == kExtension) {
            // The label is read to get past it but not examined, so all extensions are skipped
            // alike.
            uint8_t label = 0;
            if (!nextPictureByte(label))
                errorExit(noImageMessage);
            skipSubBlocks();
            continue;
        }
        if (kind != kImageSeparator)
            errorExit(gifCorruptMessage);
        break;
    }

    uint8_t descriptor[9] = {};
    readStructure(descriptor, sizeof descriptor);
    image.left = get16(descriptor);
    image.top = get16(descriptor + 2);
    image.width = get16(descriptor + 4);
    image.height = get16(descriptor + 6);
    image.interlaced = (descriptor[8] & kInterlaceFlag) != 0;
    // Overwrites the global table and its colour count, so the local one is in force.
    if (descriptor[8] & kColourTableFlag)
        readColourTable(descriptor[8], image);
    readStructure(&image.minimumCodeSize, 1);
    // A code size above 8 would produce indices beyond the 256 palette entries.
    if (image.width == 0 || image.height == 0 || image.minimumCodeSize == 0 ||
        image.minimumCodeSize > kLargestCodeSize)
        errorExit(gifCorruptMessage);
}

bool nextDataBlock() {
    if (dataEnded)
        return false;
    uint8_t length = 0;
    if (!nextPictureByte(length) || length == 0) {
        dataEnded = true;
        return false;
    }
    dataBlockLeft = length;
    return true;
}

} // namespace viewer
