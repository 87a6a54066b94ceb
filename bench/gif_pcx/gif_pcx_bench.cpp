// bench/gif_pcx/gif_pcx_bench.cpp — GIF and PCX decoding in MB/s of decoded picture bytes
// (Google Benchmark): pictures made from the shared benchmark photograph through the
// viewers' decode paths in mode 31 on an in-process machine (the file stream, run-length or
// LZW decoding, the rows and the row writer).
//
//     gif_pcx_bench [INPUTS_DIR] [--benchmark_...]      (default /dev/shm/kavbench)
//
// INPUTS_DIR holds photo24.pcx (24-bit, three planes) and photo8.gif (256 colours), as
// bench/run.sh makes them; photo8.pcx (256 colours, one plane) and interlaced.gif are used
// when there.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/tiff/decode_machine.h"
#include "viewer/gif/gif_format.h"
#include "viewer/pcx/pcx_format.h"
#include "viewer/picture_description.h"

namespace {

std::filesystem::path scratch;

// One decode of `name` in the scratch folder by `format`; false on the viewer's error.
bool decodeOnce(const viewer::PictureFormat& format, const std::string& name) {
    const viewer::ModeGeometry g = viewer::modeGeometry(31);
    pc::vesa::setMode(g.videoMode);
    viewer::startViewer();
    viewer::parseOptionLine(" " + name + " / /R 31 ", viewer::settings);
    pc::machine().input.mouse.buttons = 1; // an error's wait returns at once
    if (pc::dos::open(viewer::settings.fileName, 0, viewer::pictureHandle) != 0)
        return false;
    bool ok = true;
    try {
        format.decodePicture(viewer::preparePictureInput(format));
    } catch (const pc::Terminated&) {
        ok = false;
    }
    pc::dos::close(viewer::pictureHandle);
    return ok;
}

void decodeFile(benchmark::State& state, const viewer::PictureFormat* format,
                const std::string& file) {
    const std::string name = std::filesystem::path(file).filename().string();
    decode_bench::showAsPicture(scratch, file, name);
    for (auto _ : state) {
        if (!decodeOnce(*format, name)) {
            state.SkipWithError("the viewer refused the picture");
            return;
        }
    }
    const auto& p = viewer::picture;
    const int64_t bytes =
        int64_t(p.width) * p.height * p.samplesPerPixel * std::max<int>(8, p.bitsPerSample) / 8;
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
    const struct {
        const char* name;
        const viewer::PictureFormat* format;
    } files[] = {{"photo24.pcx", &viewer::pcxFormat},
                 {"photo8.pcx", &viewer::pcxFormat},
                 {"photo8.gif", &viewer::gifFormat},
                 {"interlaced.gif", &viewer::gifFormat}};
    for (const auto& f : files) {
        const std::string file = inputs + "/" + f.name;
        if (std::filesystem::exists(file))
            benchmark::RegisterBenchmark(f.name, decodeFile, f.format, file)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(scratch);
    return 0;
}
