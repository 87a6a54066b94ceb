// bench/jpeg/jpeg_bench.cpp — decoding a 4000 x 3000 4:2:0 baseline JPEG (stb_image_write,
// quality 90) to RGB: our decoder (on host memory, with the viewer's YCbCr tables for the
// conversion) and stb_image, side by side in one run, in MB/s of RGB. Also a 3200 x 2400
// progressive picture (the tests' writer, successive approximation in every kind of scan),
// with its final pass in stages and on one thread, beside stb_image; and the
// stages on their own: the inverse DCT (MB/s of samples) and the chroma upsampling of 4:2:0
// (MB/s of output samples), and the entropy decoding of the baseline picture. A baseline
// picture is decoded in stages on worker threads, and again on one thread, and in stages to
// planes without the conversion (the stages alone; MB/s of RGB all the same).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "viewer/jpeg/jpeg_frame.h"
#include "viewer/jpeg/jpeg_idct.h"
#include "viewer/jpeg/jpeg_scan.h"
#include "viewer/jpeg/jpeg_upsample.h"

#include "tests/viewer/jpeg_memory_host.h"
#include "tests/viewer/jpeg_writer.h"
#include "tests/viewer/stb_reference.h"

namespace {

// The static is made at the first call and kept; callers fetch their file before the timing loop,
// so making and encoding the picture stays out of the measured time.
const jpeg_test::Picture& photograph() {
    static const jpeg_test::Picture picture = jpeg_test::testPicture(4000, 3000, 3);
    return picture;
}

const std::vector<uint8_t>& baselineFile() {
    static const std::vector<uint8_t> file =
        jpeg_test::stbEncode(photograph().width, photograph().height, 3, photograph().samples, 90);
    return file;
}

const std::vector<uint8_t>& progressiveFile() {
    static const std::vector<uint8_t> file = [] {
        const jpeg_test::Coefficients co =
            jpeg_test::makeCoefficients(jpeg_test::testPicture(3200, 2400, 3), {2, 2}, 90);
        return jpeg_test::writeProgressive(co, jpeg_test::fullProgressiveScript(3));
    }();
    return file;
}

// The viewer's YCbCr-to-RGB tables (Cb and Cr centred on 128), and one RGB row.
struct Conversion {
    int16_t crToRed[256], cbToBlue[256];
    int32_t crToGreen[256], cbToGreen[256];
    uint8_t limit[768];
    std::vector<uint8_t> row;
    Conversion() {
        for (int i = 0; i < 256; ++i) {
            const int x = i - 128;
            // Fixed point with 16 fraction bits: 91881 / 65536 is 1.402, and adding 32768 rounds
            // to nearest. For Cr 228, x is 100 and 9220868 >> 16 gives 140.
            crToRed[i] = int16_t((91881 * x + 32768) >> 16);
            cbToBlue[i] = int16_t((116130 * x + 32768) >> 16);
            // The green parts stay unshifted, because they are added first and shifted once; the
            // rounding half is therefore in only one of the two tables.
            crToGreen[i] = -46802 * x;
            cbToGreen[i] = -22554 * x + 32768;
        }
        // Entries 0 to 767 stand for sums of -256 to 511. The largest swings are blue's, -227 and
        // 225, so luma plus chroma stays within -227 to 480.
        for (int i = 0; i < 768; ++i)
            limit[i] = uint8_t(std::clamp(i - 256, 0, 255));
    }
};
Conversion conversion;

void convertRow(const uint8_t* const* planes) {
    const uint32_t width = viewer::jpeg::picture.width;
    conversion.row.resize(size_t(width) * 3);
    uint8_t* out = conversion.row.data();
    // Moved to the entry for zero, so a negative sum is a valid index: Y 10 with Cr 0 gives 10 -
    // 179 = -169, entry 87, which holds 0.
    const uint8_t* limit = conversion.limit + 256;
    for (uint32_t x = 0; x < width; ++x) {
        const int y = planes[0][x], cb = planes[1][x], cr = planes[2][x];
        out[3 * x] = limit[y + conversion.crToRed[cr]];
        out[3 * x + 1] = limit[y + ((conversion.cbToGreen[cb] + conversion.crToGreen[cr]) >> 16)];
        out[3 * x + 2] = limit[y + conversion.cbToBlue[cb]];
    }
    benchmark::DoNotOptimize(out);
}

void decodeOurs(benchmark::State& state, const std::vector<uint8_t>& file,
                void (*putRow)(const uint8_t* const*) = convertRow) {
    for (auto _ : state) {
        jpeg_test::memoryHost = jpeg_test::MemoryHost{};
        jpeg_test::memoryHost.file = &file;
        viewer::jpeg::JpegHost host = jpeg_test::memoryJpegHost();
        host.putRow = putRow;
        viewer::jpeg::startJpeg(host);
        viewer::jpeg::readJpegHeader();
        viewer::jpeg::decodeJpeg();
        benchmark::DoNotOptimize(viewer::jpeg::picture.rowsDelivered);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(viewer::jpeg::picture.width) *
                            viewer::jpeg::picture.height * 3);
}

void decodeStb(benchmark::State& state, const std::vector<uint8_t>& file) {
    int64_t bytes = 0;
    for (auto _ : state) {
        const jpeg_test::Reference r = jpeg_test::stbDecode(file, 3);
        benchmark::DoNotOptimize(r.samples.data());
        bytes = int64_t(r.samples.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_BaselineOurs(benchmark::State& state) {
    decodeOurs(state, baselineFile());
}
// The same with the entropy decoding on the calling thread, as on one core.
void BM_BaselineOursOneThread(benchmark::State& state) {
    viewer::jpeg::stagesAllowed = false;
    decodeOurs(state, baselineFile());
    viewer::jpeg::stagesAllowed = true;
}
// The decoder's rows as planes, not converted: the stages alone.
void BM_BaselineOursPlanes(benchmark::State& state) {
    decodeOurs(state, baselineFile(),
               [](const uint8_t* const* planes) { benchmark::DoNotOptimize(planes[0][0]); });
}
void BM_BaselineStbImage(benchmark::State& state) {
    decodeStb(state, baselineFile());
}
void BM_ProgressiveOurs(benchmark::State& state) {
    decodeOurs(state, progressiveFile());
}
// The same with the final pass (inverse DCT and upsampling) on the calling thread.
void BM_ProgressiveOursOneThread(benchmark::State& state) {
    viewer::jpeg::stagesAllowed = false;
    decodeOurs(state, progressiveFile());
    viewer::jpeg::stagesAllowed = true;
}
void BM_ProgressiveStbImage(benchmark::State& state) {
    decodeStb(state, progressiveFile());
}

// The entropy decoding of the baseline picture on its own, the first stage of a decode in
// stages (the worker's share): every MCU's blocks into one zeroed scratch MCU. MB/s of the
// picture's RGB, as the whole decodes, so that the figures compare.
int16_t scratchMcu[10 * 64];
uint32_t scratchBlocks = 0;

bool decodeMcuOnly(uint32_t) {
    using viewer::jpeg::frame;
    std::memset(scratchMcu, 0, size_t(scratchBlocks) * 64 * sizeof(int16_t));
    int16_t* block = scratchMcu;
    for (uint16_t i = 0; i < frame.scan.count; ++i) {
        const auto& component = frame.components[frame.scan.component[i]];
        for (int n = 0; n < component.horizontal * component.vertical; ++n, block += 64)
            if (!viewer::jpeg::decodeSequentialBlock(block, i))
                return false;
    }
    benchmark::DoNotOptimize(scratchMcu);
    return true;
}

void BM_BaselineEntropyDecoding(benchmark::State& state) {
    using viewer::jpeg::frame;
    for (auto _ : state) {
        jpeg_test::memoryHost = jpeg_test::MemoryHost{};
        jpeg_test::memoryHost.file = &baselineFile();
        viewer::jpeg::startJpeg(jpeg_test::memoryJpegHost());
        viewer::jpeg::readJpegHeader();
        scratchBlocks = 0;
        for (uint16_t i = 0; i < frame.scan.count; ++i) {
            const auto& component = frame.components[frame.scan.component[i]];
            scratchBlocks += uint32_t(component.horizontal) * component.vertical;
        }
        viewer::jpeg::ScanFlags flags{};
        const viewer::jpeg::ScanWalk walk{
            frame.mcusWide * frame.mcusHigh, frame.mcusWide, decodeMcuOnly, [](uint32_t) {},
            [](uint32_t) { return true; },   &flags};
        benchmark::DoNotOptimize(viewer::jpeg::walkScan(walk));
        if (flags.damaged)
            state.SkipWithError("the entropy data did not decode");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(photograph().width) * photograph().height *
                            3);
}

// 4096 blocks of quality-90-like coefficients (small, most high ones zero) through the
// inverse DCT the decoder runs, and through the portable one.
template <bool portable> void BM_InverseDct(benchmark::State& state) {
    std::mt19937 random(5);
    std::vector<int16_t> blocks(4096 * 64);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const int k = int(i % 64);
        const int range = k == 0 ? 200 : k < 10 ? 20 : k < 28 ? 3 : 0;
        blocks[i] = int16_t(std::uniform_int_distribution<int>(-range, range)(random));
    }
    uint16_t quant[64];
    for (int i = 0; i < 64; ++i)
        quant[i] = uint16_t(2 + i / 8);
    std::vector<uint8_t> samples(8 * 8 * 4096);
    uint8_t* rows[8];
    for (int y = 0; y < 8; ++y)
        rows[y] = samples.data() + size_t(y) * 8 * 4096;
    for (auto _ : state) {
        for (uint32_t b = 0; b < 4096; ++b) {
            if constexpr (portable)
                viewer::jpeg::inverseDctPortable(&blocks[b * 64], quant, rows, 8 * b);
            else
                viewer::jpeg::inverseDct(&blocks[b * 64], quant, rows, 8 * b);
        }
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(samples.size()));
}

// A 4:2:0 chroma row of 2000 samples to 4000 (both directions).
void BM_Upsample420(benchmark::State& state) {
    std::vector<uint8_t> near(2000), far(2000), out(4000);
    for (size_t i = 0; i < near.size(); ++i)
        near[i] = uint8_t(i * 7), far[i] = uint8_t(i * 13 + 5);
    for (auto _ : state) {
        viewer::jpeg::upsampleRow(near.data(), far.data(), 2000, out.data(), 4000, 2, 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(out.size()));
}

BENCHMARK(BM_InverseDct<false>)->Name("BM_InverseDct");
BENCHMARK(BM_InverseDct<true>)->Name("BM_InverseDctPortable");
BENCHMARK(BM_Upsample420);
BENCHMARK(BM_BaselineEntropyDecoding)->Unit(benchmark::kMillisecond)->MinTime(2);
// Whole decodes in wall-clock time: a baseline picture has its entropy decoding on a
// second thread.
BENCHMARK(BM_BaselineOurs)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_BaselineOursOneThread)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_BaselineOursPlanes)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_BaselineStbImage)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ProgressiveOurs)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_ProgressiveOursOneThread)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_ProgressiveStbImage)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
