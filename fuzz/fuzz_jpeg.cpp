// fuzz/fuzz_jpeg.cpp — libFuzzer harness of the JPEG viewer: each input is a choice byte and
// one JPEG file (fuzz_gif_pcx.h: mode number, "aspect" and "centre", or a secured file),
// shown by the JPEG decoder (markers, tables, sequential and progressive scans, restart
// resynchronisation, the coefficient store in virtual arrays) and the viewer core on an
// in-process machine.
#include "fuzz/fuzz_gif_pcx.h"
#include "viewer/jpeg/jpeg_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_harness::showGifOrPcx(viewer::jpegFormat, "pic.jpg", "JPG", data, size);
    return 0;
}
