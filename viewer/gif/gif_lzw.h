// viewer/gif/gif_lzw.h — the GIF variant of LZW: variable-width codes from 2 to 12 bits
// packed from the low end of each byte across the data sub-blocks, the clear and end
// codes, clear codes anywhere, and a full table that keeps its strings until the next
// clear (deferred clear). The string table is a medium object of the memory manager.
#pragma once
#include <cstdint>

namespace viewer {

// Receives the decoded pixels in order; returns false when it wants no more.
using PixelSink = bool (*)(const uint8_t* pixels, uint32_t count);

// Decodes the image data (nextDataByte) with `minimumCodeSize` (1 to 8) and hands every
// string to `put`. Ends at the end code, at the end of the data, when `put` says stop, or
// at a code that cannot occur there (which ends the picture as the end of the data does).
void decodeGifLzw(uint8_t minimumCodeSize, PixelSink put);

} // namespace viewer
