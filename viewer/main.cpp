// viewer/main.cpp — the tif program: attaches to the launcher's machine and runs the viewer
// with the TIFF decoder.
#include <cstdio>

#include "pc/process.h"
#include "viewer/viewer_main.h"

#if __has_include("viewer/tiff/tiff_format.h")
#include "viewer/tiff/tiff_format.h"
#define KAV_HAVE_TIFF_FORMAT 1
#endif

int main() {
#ifdef KAV_HAVE_TIFF_FORMAT
    if (!pc::startProgram()) {
        std::fprintf(stderr, "tif: no machine to run on; start it through kav\n");
        return 1;
    }
    viewer::runViewer(viewer::tiffFormat);
#else
    std::fprintf(stderr, "tif: built without the TIFF decoder\n");
    return 1;
#endif
}
