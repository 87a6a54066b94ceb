// fuzz/fuzz_tiff.cpp — libFuzzer harness: each input is one picture file for the TIFF
// viewer on an in-process machine. The first byte chooses the mode number, the file kind
// (plain, secured or EPS) and the options "aspect" and "centre"; the rest is the file.
// The directory reader, the strip decoders, the segment path (tiles, planes, every codec,
// its helper threads), the colour paths and the row writers run as in a real run.
#include "fuzz/viewer_harness.h"
#include "viewer/tiff/tiff_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    const char* name = (choice & 0x20) ? "pic.sec" : (choice & 0x40) ? "pic.eps" : "pic.tif";
    fuzz_harness::showPicture(viewer::tiffFormat, name, data + 1, size - 1, choice);
    return 0;
}
