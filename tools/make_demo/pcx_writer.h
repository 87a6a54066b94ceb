// tools/make_demo/pcx_writer.h — a small PCX writer (version 5, run-length encoded): 8-bit
// pictures with the 256-colour palette at the end, and 24-bit pictures in three planes.
#pragma once
#include <string>
#include <vector>

#include "tools/make_demo/picture.h"

namespace demo {

bool writePcxIndexed(const std::string& path, const IndexedPicture& picture);
bool writePcxRgb(const std::string& path, const RgbPicture& picture);

// One scan line of one plane, run-length encoded.
std::vector<uint8_t> pcxRunLength(const std::vector<uint8_t>& line);

} // namespace demo
