// viewer/gif/main.cpp — the gif program: attaches to the launcher's machine and runs the
// viewer with the GIF decoder.
#include <cstdio>

#include "pc/power.h"
#include "viewer/gif/gif_format.h"
#include "viewer/viewer_main.h"

int main() {
    if (!pc::startProgram()) {
        std::fprintf(stderr, "gif: no machine to run on; start it through kav\n");
        return 1;
    }
    viewer::runViewer(viewer::gifFormat);
}
