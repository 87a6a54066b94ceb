// tests/viewer/tiff_jpeg_reference.h — the reference decode of a JPEG-compressed TIFF
// file: stb_image on each strip or tile joined to the JPEGTables stream, the segments put
// together into the picture.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/viewer/stb_reference.h"
#include "tests/viewer/tiff_segments.h"

namespace tiff_test {

// A picture of `channels` samples a pixel, row by row.
struct Samples {
    uint32_t width = 0, height = 0;
    int channels = 3;
    std::vector<uint8_t> samples;
};

// The file's segments decoded by stb_image, each joined to the JPEGTables stream (its end
// marker and the segment's start marker taken out between them), put together into the
// picture. An RGB file's streams get an Adobe marker that says so, since nothing in them
// says what their components are.
inline bool stbDecodeTiff(const TiffSegments& f, Samples& out) {
    out.width = f.width;
    out.height = f.height;
    out.channels = f.photometric <= 1 ? 1 : 3;
    out.samples.assign(size_t(f.width) * f.height * out.channels, 0);
    const uint32_t segmentWidth = f.tileWidth != 0 ? f.tileWidth : f.width;
    const uint32_t segmentLength =
        f.tileWidth != 0 ? f.tileLength : std::min(f.rowsPerStrip, f.height);
    const uint32_t across = (f.width + segmentWidth - 1) / segmentWidth;
    // Separate planes: the segments of each sample in turn, one component each.
    const bool planes = f.planar == 2 && out.channels == 3;
    const size_t perPlane = planes ? f.segments.size() / 3 : f.segments.size();
    const int components = planes ? 1 : out.channels;
    for (size_t i = 0; i < f.segments.size(); ++i) {
        const size_t s = i % perPlane;
        const int plane = planes ? int(i / perPlane) : 0;
        std::vector<uint8_t> stream = {0xFF, 0xD8};
        if (f.photometric == 2 && !planes) {
            const std::vector<uint8_t> adobe = {0xFF, 0xEE, 0,   14, 'A', 'd', 'o', 'b',
                                                'e',  0,    100, 0,  0,   0,   0,   0};
            stream.insert(stream.end(), adobe.begin(), adobe.end());
        }
        const std::vector<uint8_t>& tables = f.jpegTables;
        if (tables.size() >= 4)
            stream.insert(stream.end(), tables.begin() + 2, tables.end() - 2);
        const std::vector<uint8_t>& segment = f.segments[i];
        if (segment.size() < 2)
            return false;
        stream.insert(stream.end(), segment.begin() + 2, segment.end());
        const jpeg_test::Reference r = jpeg_test::stbDecode(stream, components);
        if (r.samples.empty())
            return false;
        const uint32_t left = uint32_t(s % across) * segmentWidth;
        const uint32_t top = uint32_t(s / across) * segmentLength;
        for (int y = 0; y < r.height && top + uint32_t(y) < f.height; ++y)
            for (int x = 0; x < r.width && left + uint32_t(x) < f.width; ++x)
                for (int c = 0; c < components; ++c)
                    out.samples[((size_t(top) + y) * f.width + left + x) * out.channels + c +
                                plane] = r.samples[(size_t(y) * r.width + x) * components + c];
    }
    return true;
}

} // namespace tiff_test
