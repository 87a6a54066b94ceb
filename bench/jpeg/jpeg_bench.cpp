// bench/jpeg/jpeg_bench.cpp — decoding a 4000 x 3000 4:2:0 baseline JPEG (stb_image_write,
// quality 90) to RGB: our decoder (on host memory, with the viewer's YCbCr tables for the
// conversion) and stb_image, side by side in one run. Also the same coefficients as a
// progressive file (our decoder only; stb_image for comparison).
#include <benchmark/benchmark.h>

#include <cstring>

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

// This picture is 1000 x 750, a sixteenth of the baseline picture's pixels, so its times compare
// with each other and not with the baseline ones.
const std::vector<uint8_t>& progressiveFile() {
    static const std::vector<uint8_t> file = [] {
        const jpeg_test::Coefficients co =
            jpeg_test::makeCoefficients(jpeg_test::testPicture(1000, 750, 3), {2, 2}, 90);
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

void decodeOurs(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        // The host state is global, so each iteration resets it before pointing it at the file;
        // only the address is kept, and the file has to outlive the loop.
        jpeg_test::memoryHost = jpeg_test::MemoryHost{};
        jpeg_test::memoryHost.file = &file;
        viewer::jpeg::JpegHost host = jpeg_test::memoryJpegHost();
        host.putRow = convertRow;
        viewer::jpeg::startJpeg(host);
        viewer::jpeg::readJpegHeader();
        viewer::jpeg::decodeJpeg();
        benchmark::DoNotOptimize(viewer::jpeg::picture.rowsDelivered);
    }
}

void decodeStb(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        const jpeg_test::Reference r = jpeg_test::stbDecode(file, 3);
        benchmark::DoNotOptimize(r.samples.data());
    }
}

void BM_BaselineOurs(benchmark::State& state) {
    decodeOurs(state, baselineFile());
}
void BM_BaselineStbImage(benchmark::State& state) {
    decodeStb(state, baselineFile());
}
void BM_ProgressiveOurs(benchmark::State& state) {
    decodeOurs(state, progressiveFile());
}
void BM_ProgressiveStbImage(benchmark::State& state) {
    decodeStb(state, progressiveFile());
}

BENCHMARK(BM_BaselineOurs)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BaselineStbImage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ProgressiveOurs)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ProgressiveStbImage)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

BENCHMARK_MAIN();
