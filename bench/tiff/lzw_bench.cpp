// bench/tiff/lzw_bench.cpp — LZW decoding in MB/s of decoded picture bytes (Google
// Benchmark): the LZW pictures of the shared benchmark inputs through the viewer's decode
// path in mode 31 on an in-process machine (directory, strips, rows and the row writer).
//
//     lzw_bench [INPUTS_DIR] [--benchmark_...]      (default /dev/shm/kavbench)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/tiff/decode_machine.h"
#include "viewer/tiff/tiff_directory.h"

namespace {

std::filesystem::path scratch;

void decodeFile(benchmark::State& state, const std::string& file) {
    decode_bench::showAsPicture(scratch, file);
    for (auto _ : state) {
        if (!decode_bench::decodeOnce(31)) {
            state.SkipWithError("the viewer refused the picture");
            return;
        }
    }
    const auto& info = viewer::tiffInfo;
    const int64_t bytes = int64_t(info.lastColumn + 1) * (info.lastRow + 1) * info.samplesPerPixel *
                          info.bitsPerSample / 8;
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

int main(int argc, char** argv) {
    const std::string inputs = decode_bench::inputsFolder(argc, argv);
    std::string error;
    scratch = decode_bench::startMachine(error);
    if (scratch.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const char* name :
         {"photo_rgb_lzw", "photo_grey8_lzw", "photo_pal8_lzw", "graphic_rgb_lzw"}) {
        const std::string file = inputs + "/" + name + ".tif";
        if (std::filesystem::exists(file))
            benchmark::RegisterBenchmark(name, decodeFile, file)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime(); // the strips are decoded on helper threads too
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(scratch);
    return 0;
}
