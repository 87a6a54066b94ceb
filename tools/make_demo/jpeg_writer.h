// tools/make_demo/jpeg_writer.h — the demo's JPEG pictures: a baseline file by
// stb_image_write (4:2:0) and a progressive one by the tests' own JPEG writer.
#pragma once
#include <string>

#include "tools/make_demo/picture.h"

namespace demo {

bool writeJpegBaseline(const std::string& path, const RgbPicture& picture);
bool writeJpegProgressive(const std::string& path, const RgbPicture& picture);

// An indexed picture as RGB.
RgbPicture coloursOf(const IndexedPicture& picture);

} // namespace demo
