// common/thumbnail_format.h — the thumbnail file: the mark "THUMB", width and height (16-bit,
// little-endian, 1 to 86 each), then the 4-bit grey pixels row after row, two to a byte
// with the first pixel in the high nibble and no padding between rows. The file is exactly
// 9 + width x height / 2 bytes (rounded down: an odd last pixel is not stored).
#pragma once
#include <cstdint>
#include <vector>

namespace thumbnail {

constexpr char thumbMark[5] = {'T', 'H', 'U', 'M', 'B'};
constexpr uint16_t headerBytes = 9;
constexpr uint16_t largestSide = 86;

// Bytes of the whole file for a thumbnail of width x height.
uint32_t fileBytes(uint16_t width, uint16_t height);

// The thumbnail extension that names a picture's thumbnail beside it, for the eight
// picture extensions in lower case ("tif" -> "tft", "pcc" -> "pct", "sec" -> "set"), or
// nullptr for any other.
const char* thumbnailExtension(const char pictureExtension[3]);

// The 9-byte header.
void writeHeader(uint8_t* header, uint16_t width, uint16_t height);

// Packs width x height pixels (one byte each, low four bits used) into the file's pixel
// bytes; `packed` receives width x height / 2 bytes.
void packPixels(const uint8_t* pixels, uint16_t width, uint16_t height, uint8_t* packed);

// Reads a whole thumbnail file: false unless it has the mark, sides of 1 to 86 and exactly
// the size the sides give. On success `pixels` holds width x height grey values (an odd
// last pixel reads as 0).
bool readThumbnail(const uint8_t* file, uint32_t size, uint16_t& width, uint16_t& height,
                   std::vector<uint8_t>& pixels);

} // namespace thumbnail
