// viewer/main.cpp — the tif program: attaches to the launcher's machine and runs the viewer
// with the TIFF decoder.
#include <cstdio>

#include "pc/power.h"
#include "viewer/tiff/tiff_format.h"
#include "viewer/viewer_main.h"

int main() {
    if (!pc::startProgram()) {
        std::fprintf(stderr, "tif: no machine to run on; start it through kav\n");
        return 1;
    }
    viewer::runViewer(viewer::tiffFormat);
}
