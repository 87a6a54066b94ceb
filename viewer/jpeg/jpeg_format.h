// viewer/jpeg/jpeg_format.h — the JPEG viewer's part of the common viewer sequence: the
// decoder of viewer/jpeg on the viewer core. Sequential pictures hand their rows on as
// their MCU rows are decoded; progressive ones keep their coefficients in virtual arrays
// (memory, then XMS, EMS or a temporary file) until the last scan.
#pragma once
#include "viewer/viewer_main.h"

namespace viewer {

extern const PictureFormat jpegFormat;

} // namespace viewer
