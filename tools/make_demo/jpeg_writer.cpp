// tools/make_demo/jpeg_writer.cpp — the demo's JPEG files.
#include "tools/make_demo/jpeg_writer.h"

#include <fstream>
#include <stb_image_write.h>

#include "tests/viewer/jpeg_writer.h"

namespace demo {

namespace {

// Turns pictures into JPEG files along two routes. The baseline route passes the pixels straight
// to stb_image_write, while the progressive one goes through coefficients and a scan script and
// saves the resulting bytes here. coloursOf expands an indexed picture so that either route can
// take it.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

bool writeJpegBaseline(const std::string& path, const RgbPicture& picture) {
    // stb_image_write halves the colour resolution only up to quality 90, so a higher value would
    // lose the 4:2:0 layout.
    return stbi_write_jpg(path.c_str(), picture.width, picture.height, 3, picture.rgb.data(), 90) !=
           0;
}

bool writeJpegProgressive(const std::string& path, const RgbPicture& picture) {
    const jpeg_test::Picture source{picture.width, picture.height, 3, picture.rgb};
    const jpeg_test::Coefficients coefficients = jpeg_test::makeCoefficients(source, {2, 2}, 90);
    return writeBytes(
        path, jpeg_test::writeProgressive(coefficients, jpeg_test::fullProgressiveScript(3)));
}

// Each index must lie within the palette, since the lookup has no range check.
RgbPicture coloursOf(const IndexedPicture& picture) {
    RgbPicture rgb{picture.width, picture.height, {}};
    for (uint8_t index : picture.pixels)
        rgb.rgb.insert(rgb.rgb.end(), picture.palette[index].begin(), picture.palette[index].end());
    return rgb;
}

} // namespace demo
