// fuzz/fuzz_gif.cpp — libFuzzer harness of the GIF viewer: each input is a choice byte and
// one GIF file (fuzz_gif_pcx.h), shown by the GIF reader, its LZW decoder, the interlaced
// row store and the viewer core on an in-process machine.
#include "fuzz/fuzz_gif_pcx.h"
#include "viewer/gif/gif_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_harness::showGifOrPcx(viewer::gifFormat, "pic.gif", "GIF", data, size);
    return 0;
}
