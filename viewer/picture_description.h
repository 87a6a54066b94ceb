// viewer/picture_description.h — what a format module tells the viewer core about the
// picture it decodes: size, samples, colour space and palette. The core chooses the colour
// path, the displayed size and the thumbnail from this record alone, so it knows no file
// format; a format module fills it before startPictureRows (picture_rows.h).
#pragma once
#include <cstdint>

#include "viewer/viewer_settings.h"

namespace viewer {

struct PictureDescription {
    uint32_t width;           // pixels a row, 1 to 65536 (the output refuses 65536)
    uint32_t height;          // rows, 1 to 65536
    uint16_t bitsPerSample;   // 1, 2, 4 or 8 with one sample; 8 with three
    uint16_t samplesPerPixel; // 1: a palette index or grey level; 3: colour components
    // What the samples are (ColourSpace): one sample: ColourRgb (indices into `palette`)
    // or ColourGreyscale (levels 0 to 2^bits - 1 from black to white, `palette` unused);
    // three samples: ColourRgb (red, green, blue) or ColourYCbCr (luma, blue and red
    // difference, as JFIF defines them).
    uint16_t colourSpace;
    uint8_t palette[256][3]; // red, green, blue of each index
};

// The picture of this run.
extern PictureDescription picture;

// The last column and row of the picture (width - 1, height - 1), as the display
// geometry counts.
inline uint32_t pictureLastColumn() {
    return picture.width - 1;
}
inline uint32_t pictureLastRow() {
    return picture.height - 1;
}

} // namespace viewer
