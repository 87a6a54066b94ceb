// tools/make_demo/gif_writer.h — a small GIF writer: one image with a global colour table
// of 2 to 256 entries, LZW-compressed as GIF defines it.
#pragma once
#include <string>
#include <vector>

#include "tools/make_demo/picture.h"

namespace demo {

bool writeGif(const std::string& path, const IndexedPicture& picture);

// The LZW stream (codes packed least significant bit first) for the given minimum code size.
std::vector<uint8_t> gifLzw(const std::vector<uint8_t>& indices, int minimumCodeSize);

} // namespace demo
