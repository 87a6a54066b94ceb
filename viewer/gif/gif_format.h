// viewer/gif/gif_format.h — the GIF viewer's part of the common viewer sequence: the first
// image of the file placed on its logical screen (the rest in the background colour),
// sequential rows handed on as they are decoded, interlaced rows collected in a virtual
// array and handed on in order.
#pragma once
#include "viewer/viewer_main.h"

namespace viewer {

extern const PictureFormat gifFormat;

} // namespace viewer
