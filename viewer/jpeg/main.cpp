// viewer/jpeg/main.cpp — the jpeg program: attaches to the launcher's machine and runs the
// viewer with the JPEG decoder.
#include <cstdio>

#include "pc/power.h"
#include "viewer/jpeg/jpeg_format.h"
#include "viewer/viewer_main.h"

int main() {
    if (!pc::startProgram()) {
        std::fprintf(stderr, "jpeg: no machine to run on; start it through kav\n");
        return 1;
    }
    viewer::runViewer(viewer::jpegFormat);
}
