// viewer/pcx/main.cpp — the pcx program: attaches to the launcher's machine and runs the
// viewer with the PCX decoder (PCX and PCC pictures).
#include <cstdio>

#include "pc/power.h"
#include "viewer/pcx/pcx_format.h"
#include "viewer/viewer_main.h"

int main() {
    if (!pc::startProgram()) {
        std::fprintf(stderr, "pcx: no machine to run on; start it through kav\n");
        return 1;
    }
    viewer::runViewer(viewer::pcxFormat);
}
