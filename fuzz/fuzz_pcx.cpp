// fuzz/fuzz_pcx.cpp — libFuzzer harness of the PCX viewer: each input is a choice byte and
// one PCX file (fuzz_gif_pcx.h), shown by the header reader, the scan-line decoder and the
// viewer core on an in-process machine.
#include "fuzz/fuzz_gif_pcx.h"
#include "viewer/pcx/pcx_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_harness::showGifOrPcx(viewer::pcxFormat, "pic.pcx", "PCX", data, size);
    return 0;
}
