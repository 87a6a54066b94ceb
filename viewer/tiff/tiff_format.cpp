// viewer/tiff/tiff_format.cpp — the TIFF viewer's decode entry point.
#include "viewer/tiff/tiff_format.h"

#include "viewer/thumbnail_output.h"
#include "viewer/tiff/strip_decoder.h"
#include "viewer/tiff/tiff_directory.h"

namespace viewer {

namespace {

void decodeTiff(FileKind kind) {
    tiffBase = 0;
    if (kind == FileKind::Other)
        prepareEps();
    readTiffDirectory();
    decodePicture();
}

} // namespace

const PictureFormat tiffFormat = {'t', {"TIF"}, decodeTiff, finishThumbnail};

} // namespace viewer
