// viewer/pcx/pcx_format.h — the PCX viewer's part of the common viewer sequence (PCX and
// PCC pictures): the header, the run-length or plain scan lines, each made into a row of
// the picture's layout (planes of 1 bit combined into 4-bit indices, three colour planes
// interleaved) and handed on as it is complete.
#pragma once
#include "viewer/viewer_main.h"

namespace viewer {

extern const PictureFormat pcxFormat;

} // namespace viewer
