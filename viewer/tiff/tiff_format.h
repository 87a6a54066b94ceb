// viewer/tiff/tiff_format.h — the TIFF viewer's part of the common viewer sequence: prepare
// the input by file kind, read the directory, decode; and write the thumbnail.
#pragma once
#include "viewer/viewer_main.h"

namespace viewer {

extern const PictureFormat tiffFormat;

} // namespace viewer
