// bench/quantize/quantize_bench.cpp — the quantizers' second half on an in-process machine:
// the two-pass mapping of a stored picture through the lazily filled inverse colour map,
// with and without Floyd-Steinberg dithering, and the one-pass mapping of a group, in
// nanoseconds a pixel. The picture is photograph-like: smooth colour fields with noise.
//
//     quantize_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "pc/bios/vesa.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/dos/process.h"
#include "pc/machine.h"
#include "viewer/backing_store.h"
#include "viewer/colour_convert.h"
#include "viewer/display_output.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_description.h"
#include "viewer/picture_input.h"
#include "viewer/quantize_one_pass.h"
#include "viewer/quantize_two_pass.h"
#include "viewer/quantizer.h"
#include "viewer/viewer_settings.h"

namespace {

using namespace viewer;

constexpr int kWidth = 4000;
constexpr int kHeight = 256;

// A smooth field of colour with noise, as a scanned photograph has.
void photograph(int x, int y, uint8_t rgb[3]) {
    static uint32_t seed = 12345;
    seed = seed * 1103515245 + 12345;
    const int noise = int((seed >> 8) % 17) - 8;
    const double u = x / 700.0, v = y / 90.0;
    const int red = int(128 + 100 * std::sin(u) * std::cos(v * 0.7));
    const int green = int(120 + 90 * std::sin(u * 0.6 + v));
    const int blue = int(110 + 80 * std::cos(u * 1.3 - v * 0.4));
    rgb[0] = uint8_t(std::clamp(red + noise, 0, 255));
    rgb[1] = uint8_t(std::clamp(green - noise, 0, 255));
    rgb[2] = uint8_t(std::clamp(blue + noise / 2, 0, 255));
}

// A machine with drive C: in a scratch folder, a process and the viewer's core started.
void startMachine() {
    static bool started = false;
    if (!started) {
        if (pc::createMachine(pc::MachineOptions{}) < 0)
            std::abort();
        pc::setInProcess(true);
        const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                             ("kav-quantize-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::string error;
        if (!pc::dos::mountFolder(2, folder.string(), error))
            std::abort();
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(2, lastDrive);
        static const uint8_t environment[16] = {};
        static pc::ProcessImage process;
        pc::createProcess(environment, sizeof environment, "", process);
        started = true;
    }
    release_all();
    initMemoryManager();
    initBackingStore();
    initPictureInput();
    settings = ViewerSettings{};
    settings.modeNumber = 16;
    settings.displayClass = DisplayTwoFiftySix;
    settings.quantizeColours = 1;
    settings.outColourSpace = ColourRgb;
    settings.desiredColours = 256;
    buildRangeLimitTable();
}

// The first pass: the picture stored and counted, the colours chosen.
void storeAndChooseColours(bool dither) {
    startMachine();
    settings.useDithering = dither ? 3 : 0;
    selectTwoPass();
    twoPassStart(kWidth, kHeight);
    for (int first = 0; first < kHeight; first += quantizeGroupRows) {
        for (int r = 0; r < quantizeGroupRows; ++r) {
            for (int x = 0; x < kWidth; ++x) {
                uint8_t rgb[3];
                photograph(x, first + r, rgb);
                for (int c = 0; c < 3; ++c)
                    groupPlanes[c][r][x] = rgb[c];
            }
        }
        prescan(quantizeGroupRows);
    }
    selectColours(settings.desiredColours);
}

// Time per pixel of `pixels` mapped in each iteration.
void countPixels(benchmark::State& state, double pixels) {
    state.counters["per pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The second pass: the inverse colour map cleared, every group mapped.
void TwoPassMapping(benchmark::State& state) {
    storeAndChooseColours(state.range(0) != 0);
    const bool refill = state.range(1) != 0;
    clearHistogram();
    for (auto _ : state) {
        if (refill)
            clearHistogram();
        for (int first = 0; first < kHeight; first += quantizeGroupRows)
            mapTwoPassGroup(first, quantizeGroupRows);
        benchmark::DoNotOptimize(twoPassOutput[0][0]);
    }
    countPixels(state, double(kWidth) * kHeight);
}
BENCHMARK(TwoPassMapping)
    ->ArgNames({"dither", "refill"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

// One group of 16 rows through the one-pass mapping: the 8 x 8 x 4 colour cube, or 256
// greys (the group converted to grey first). A dithered group is mapped on helper threads,
// a component each, and awaited here, so the time is wall time: in a picture the helpers
// map while the next groups are decoded.
void OnePassMapping(benchmark::State& state) {
    startMachine();
    settings.useDithering = state.range(0) != 0 ? 3 : 0;
    const bool grey = state.range(1) != 0;
    settings.greyscale = grey ? 1 : 0;
    settings.outColourSpace = grey ? ColourGreyscale : ColourRgb;
    settings.inColourSpace = ColourYCbCr;
    selectColourConverter();
    if (grey)
        settings.inColourSpace = ColourGreyscale;
    selectOnePass();
    onePassStart(kWidth, quantizeGroupRows);
    for (int r = 0; r < quantizeGroupRows; ++r) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t rgb[3];
            photograph(x, r * 16, rgb);
            for (int c = 0; c < 3; ++c)
                groupPlanes[c][r][x] = rgb[c];
        }
    }
    for (auto _ : state) {
        mapOnePassGroup(quantizeGroupRows);
        benchmark::DoNotOptimize(onePassOutput[0][0]);
    }
    countPixels(state, double(kWidth) * quantizeGroupRows);
}
BENCHMARK(OnePassMapping)
    ->ArgNames({"dither", "grey"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A picture of kWidth x kHeight from decoded rows to the screen of mode 9: the row
// collector, the one-pass mapping and the display output, as the rows of a picture go
// through them (wall time). Dithered groups are mapped on helper threads while the next
// ones are collected, so the dithering costs little more than the mapping without it.
void OnePassPicture(benchmark::State& state) {
    startMachine();
    settings.modeNumber = 9;
    settings.useDithering = state.range(0) != 0 ? 3 : 0;
    settings.inColourSpace = ColourYCbCr;
    selectColourConverter();
    std::vector<std::vector<uint8_t>> rows(kHeight, std::vector<uint8_t>(3 * kWidth));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t rgb[3];
            photograph(x, y, rgb);
            for (int c = 0; c < 3; ++c)
                rows[y][3 * x + 2 - c] = rgb[c]; // blue, green, red
        }
    }
    if (pc::vesa::setMode(0x101) != pc::vesa::kSuccess)
        std::abort();
    viewer::picture.width = kWidth;
    viewer::picture.height = kHeight;
    for (auto _ : state) {
        // A fresh memory manager for each picture, as each run of the viewer has.
        release_all();
        initMemoryManager();
        buildRangeLimitTable();
        startOutput();
        selectOnePass();
        startQuantizer(kWidth, kHeight);
        for (const auto& row : rows)
            quantizeRow(row.data());
        finishQuantizer(false);
    }
    countPixels(state, double(kWidth) * kHeight);
}
BENCHMARK(OnePassPicture)
    ->ArgNames({"dither"})
    ->Args({1})
    ->Args({0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
