// The JPEG decoder against stb_image's decodes of files written by stb_image_write and by
// the tests' own writer: every sampling, baseline, extended and progressive, restart
// intervals, odd sizes; the inverse DCT against the exact transform; refusals, damaged
// and truncated data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "tests/viewer/jpeg_memory_host.h"
#include "tests/viewer/jpeg_writer.h"
#include "tests/viewer/stb_reference.h"
#include "viewer/jpeg/jpeg_idct.h"
#include "viewer/jpeg/jpeg_scan.h"

using namespace jpeg_test;

namespace {

// A plain width and height pair in pixels, so that one table can drive the comparison tests.
struct Size {
    int width, height;
};
// Sizes that leave blocks and MCUs partly filled: 17x9 is one sample past two blocks across and
// one past a block down, 1001x3 is long but lower than a block, and 40x33 has one row beyond two
// 16-row MCU rows. A single pixel is the smallest picture.
const Size kSizes[] = {{1, 1}, {17, 9}, {1001, 3}, {40, 33}};

// stb_image's horizontal-only upsampling weights the last two chroma samples of a row the
// wrong way round for the output sample left of the last one (3/4 of the second-to-last
// instead of 3/4 of the last). That column is left out of the comparison for such
// pictures; `chromaWidth` 0 compares every column.
void dropColumn(std::vector<uint8_t>& samples, int width, int channels, int column) {
    std::vector<uint8_t> kept;
    // Walks pixel by pixel over interleaved samples: i / channels is the pixel's index in the
    // picture and its remainder by width is its column. With width 17 and three channels, i = 48
    // is pixel 16, which is column 16 of row 0.
    for (size_t i = 0; i < samples.size(); i += size_t(channels))
        if (int(i / size_t(channels) % size_t(width)) != column)
            kept.insert(kept.end(), samples.begin() + long(i),
                        samples.begin() + long(i) + channels);
    // The kept samples form rows one pixel shorter. Both pictures must lose the same column, or
    // every later sample would be compared with a neighbour.
    samples = kept;
}

// Decodes with both decoders and expects the agreement of the acceptance: within 2 of
// every sample and at least 45 dB.
void expectMatchesReference(const Bytes& file, int channels, const std::string& what,
                            int horizontalOnlyChromaWidth = 0) {
    // The tests call this helper in nested loops, so the trace adds the case's name to each
    // failure reported from here.
    SCOPED_TRACE(what);
    Reference reference = stbDecode(file, channels);
    // The fatal assertions return from this helper alone and the caller's loops go on with the
    // next case. They come before the sample comparison because it needs two pictures of the same
    // size.
    ASSERT_FALSE(reference.samples.empty()) << "stb_image refused the file";
    const Decoded decoded = decodeInMemory(file);
    ASSERT_EQ(decoded.facts.width, reference.width);
    ASSERT_EQ(decoded.facts.rowsDelivered, uint32_t(reference.height));
    EXPECT_FALSE(decoded.facts.dataDamaged);
    // Taken before the comparison since the decoder delivers component planes, while the reference
    // holds interleaved pixels.
    std::vector<uint8_t> ours = toRgb(decoded);
    // Two output samples come from each chroma sample, so this is the second-to-last one of the
    // upsampled row. Chroma width 9 of a 17-pixel row gives column 16, the last visible one;
    // chroma width 20 of a 40-pixel row gives 38.
    const int column = 2 * horizontalOnlyChromaWidth - 2;
    // A chroma width of 1 has no second-to-last sample to weigh wrongly, so a picture one pixel
    // wide is compared whole.
    if (horizontalOnlyChromaWidth > 1 && column < reference.width) {
        dropColumn(ours, reference.width, channels, column);
        dropColumn(reference.samples, reference.width, channels, column);
    }
    // The two limits catch different errors: the maximum finds a single bad sample, the PSNR a
    // small error spread over the whole picture.
    const Agreement agreement = compare(ours, reference.samples);
    EXPECT_LE(agreement.maxDifference, 2);
    EXPECT_GE(agreement.psnr, 45.0);
}

} // namespace

TEST(JpegDecoder, FilesOfStbImageWriteMatchStbImage) {
    for (const Size size : kSizes)
        for (const int quality : {75, 90, 97}) // 4:2:0 up to 90, 4:4:4 above
            for (const int channels : {1, 3}) {
                const Picture p = testPicture(size.width, size.height, channels);
                // Three channels are asked of the reference below even for a grey source, because
                // stb_image_write stores a one-channel picture as YCbCr too.
                const Bytes file = stbEncode(p.width, p.height, channels, p.samples, quality);
                expectMatchesReference(
                    file, 3,
                    std::to_string(size.width) + "x" + std::to_string(size.height) + " q" +
                        std::to_string(quality) + " channels " + std::to_string(channels));
            }
}

TEST(JpegDecoder, EverySamplingAndProcessMatchesStbImage) {
    // Horizontal and vertical factors of the luma component: 4:4:4, 4:2:2, 4:2:0 and 4:4:0 in that
    // order.
    const Sampling samplings[] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    for (const Size size : kSizes)
        for (const Sampling sampling : samplings)
            for (const int restart : {0, 3}) {
                // The same coefficients go into every file written in this round, so a mismatch in
                // one of them points to its coding process and not to the picture.
                const Picture p = testPicture(size.width, size.height, 3, restart + 2);
                const Coefficients co = makeCoefficients(p, sampling);
                Options options;
                options.restartInterval = restart;
                // Rounded up, as an odd row still needs a chroma sample for its last pixel: 17
                // pixels have 9. The other samplings pass 0 because the column exception belongs
                // to horizontal-only upsampling.
                const int chromaWidth =
                    sampling.horizontal == 2 && sampling.vertical == 1 ? (size.width + 1) / 2 : 0;
                const std::string what =
                    std::to_string(size.width) + "x" + std::to_string(size.height) + " sampling " +
                    std::to_string(sampling.horizontal) + "x" + std::to_string(sampling.vertical) +
                    " restart " + std::to_string(restart);
                expectMatchesReference(writeSequential(co, options), 3, "baseline " + what,
                                       chromaWidth);
                // Frame marker 0xC1 is extended sequential coding with Huffman codes. The table
                // offset is tried here because a baseline frame may name just the Huffman tables 0
                // and 1.
                Options extended = options;
                extended.frameMarker = 0xC1;
                extended.sixteenBitQuant = true;
                extended.huffmanTableOffset = 2;
                expectMatchesReference(writeSequential(co, extended), 3, "extended " + what,
                                       chromaWidth);
                // In a scan of a single component an MCU is one block, and the blocks that merely
                // fill up an interleaved MCU are absent. The decoder must therefore count blocks
                // and restart intervals differently from the interleaved file above.
                Options separate = options;
                separate.separateScans = true;
                expectMatchesReference(writeSequential(co, separate), 3, "separate " + what,
                                       chromaWidth);
                expectMatchesReference(writeProgressive(co, fullProgressiveScript(3), options), 3,
                                       "progressive " + what, chromaWidth);
            }
}

TEST(JpegDecoder, GreyscaleSequentialAndProgressiveMatchStbImage) {
    for (const Size size : kSizes)
        for (const int restart : {0, 2}) {
            // A lone component has no chroma to upsample, so no column is left out and the
            // reference is asked for one channel.
            const Picture p = testPicture(size.width, size.height, 1);
            const Coefficients co = makeCoefficients(p, {1, 1});
            Options options;
            options.restartInterval = restart;
            const std::string what = std::to_string(size.width) + "x" +
                                     std::to_string(size.height) + " restart " +
                                     std::to_string(restart);
            expectMatchesReference(writeSequential(co, options), 1, "baseline " + what);
            expectMatchesReference(writeProgressive(co, fullProgressiveScript(1), options), 1,
                                   "progressive " + what);
        }
}

TEST(JpegDecoder, SameCoefficientsSequentialOrProgressiveGiveIdenticalPlanes) {
    // Neither side is a multiple of 16 (83 = 5 * 16 + 3, 61 = 3 * 16 + 13), so the planes also
    // depend on how the partly filled MCUs at the right and bottom are handled.
    const Picture p = testPicture(83, 61, 3);
    for (const Sampling sampling : {Sampling{2, 2}, Sampling{2, 1}, Sampling{1, 2}}) {
        const Coefficients co = makeCoefficients(p, sampling, 75);
        const Decoded sequential = decodeInMemory(writeSequential(co));
        // Each scan lists its components, the first and last zigzag position, and the high and low
        // bit positions of successive approximation. Here the low bit is 0 throughout, so each
        // band arrives complete in one pass. A scan beyond DC may hold one component only, and
        // Cr's two bands come before Cb's to show that the order of components is free.
        const std::vector<Scan> spectralOnly = {{{0, 1, 2}, 0, 0, 0, 0},
                                                {{0}, 1, 63, 0, 0},
                                                {{2}, 1, 9, 0, 0},
                                                {{2}, 10, 63, 0, 0},
                                                {{1}, 1, 63, 0, 0}};
        for (const auto& script : {fullProgressiveScript(3), spectralOnly}) {
            const Decoded progressive = decodeInMemory(writeProgressive(co, script));
            EXPECT_TRUE(progressive.facts.buffered);
            // Exact equality is right here, unlike against stb_image: the same coefficients pass
            // through the same inverse transform and upsampling, so any difference comes from the
            // entropy decoding or the storing of coefficients.
            EXPECT_EQ(progressive.planes, sequential.planes);
        }
    }
}

TEST(JpegDecoder, RefinementOfDenseBlocksGivesTheSequentialPlanes) {
    // Blocks of up to 63 non-zero coefficients, large and small, some with a run of 26
    // zeros: the refinement scans pass more corrections in a block than one bit buffer
    // holds, and runs of sixteen zeros between known coefficients.
    Coefficients co = makeCoefficients(testPicture(40, 24, 3), {2, 1}, 75);
    for (Component& component : co.components)
        for (size_t b = 0; b < component.blocks.size() / 64; ++b)
            for (int k = 1; k < 64; ++k) {
                // Every seventh position is zero, shifted by one from block to block, and every
                // third block also has zeros from 20 to 45. That long gap exceeds the sixteen
                // zeros a single code can skip.
                const bool zero = (b + size_t(k)) % 7 == 0 || (b % 3 == 0 && k >= 20 && k < 46);
                // Values reach 900 at the first nine positions and 60 after them, which stays
                // within the ten bits a baseline AC coefficient may have. For b = 0 and k = 1 the
                // magnitude is 1 + 37 = 38, and the odd sum of k and b makes it -38.
                const int magnitude = 1 + int(size_t(k) * 37 + b * 11) % (k < 10 ? 900 : 60);
                const int sign = (k + int(b)) % 2 == 0 ? 1 : -1;
                // The loops count in zigzag order while the block is stored in natural order, so
                // the position is translated. DC at index 0 keeps the encoder's value because k
                // starts at 1.
                component.blocks[b * 64 + size_t(kZigzag[k])] =
                    int16_t(zero ? 0 : sign * magnitude);
            }
    // Each band begins with a high bit of 0 and is refined one bit at a time down to bit 0; a band
    // that stopped earlier could not match the sequential planes. Y's -38 is first sent as -4 (38
    // >> 3), then its bits 2, 1 and 0 follow as 1, 1 and 0: 32 + 4 + 2 = 38. The components' scans
    // are mixed so that one band's state must survive scans of the others.
    const std::vector<Scan> script = {
        {{0, 1, 2}, 0, 0, 0, 2}, {{0}, 1, 63, 0, 3}, {{1}, 1, 9, 0, 2},       {{1}, 10, 63, 0, 1},
        {{2}, 1, 63, 0, 1},      {{0}, 1, 63, 3, 2}, {{0, 1, 2}, 0, 0, 2, 1}, {{1}, 1, 9, 2, 1},
        {{0}, 1, 63, 2, 1},      {{2}, 1, 63, 1, 0}, {{0, 1, 2}, 0, 0, 1, 0}, {{1}, 10, 63, 1, 0},
        {{1}, 1, 9, 1, 0},       {{0}, 1, 63, 1, 0}};
    // With the processor's bit deposit (where it has one) and without.
    for (const bool deposit : {true, false})
        for (const int restartInterval : {0, 2}) {
            Options options;
            options.restartInterval = restartInterval;
            // Decoded before the switch below is changed, so both settings of it are measured
            // against a reference made with the default.
            const Decoded sequential = decodeInMemory(writeSequential(co, options));
            // The switch is shared by the whole program, so it is put back right after the one
            // decode it is meant for.
            viewer::jpeg::bitDepositAllowed = deposit;
            const Decoded progressive = decodeInMemory(writeProgressive(co, script, options));
            viewer::jpeg::bitDepositAllowed = true;
            const std::string what = "restart interval " + std::to_string(restartInterval) +
                                     (deposit ? "" : ", no bit deposit");
            EXPECT_FALSE(progressive.facts.dataDamaged) << what;
            EXPECT_EQ(progressive.planes, sequential.planes) << what;
        }
}

// Blocks whose codes end early or skip long runs of zeros (sixteen zeros in a code of their
// own, a run of fifteen, a last coefficient at 63) go through the sequential decoder's
// table of whole coefficients; the progressive decoder reads the same coefficients code
// by code.
TEST(JpegDecoder, RunsOfZerosAndTheEndOfBlockDecodeAsCodeByCode) {
    Coefficients co = makeCoefficients(testPicture(48, 40, 3), {2, 2}, 75);
    struct Pattern {
        // Positions must rise from 1 to 63, since the comments and the run lengths count the zeros
        // between neighbours. DC is not part of a pattern.
        std::vector<std::pair<int, int>> coefficients; // zigzag position, value
    };
    // The first pattern has 62 zeros before its value: three codes of sixteen zeros and a run of
    // 14, and no end-of-block code as position 63 is filled. The second has exactly sixteen zeros
    // before 17 and before 34. The third has runs of fifteen, the longest that fits into a value's
    // own code. The fourth leaves one position for the end of block to cover, and the last ends at
    // once.
    const Pattern patterns[] = {
        {{{63, 1}}},
        {{{17, 5}, {34, -2}, {63, 100}}},
        {{{16, 1}, {32, -1}}},
        {{{1, -1}, {18, 3}, {35, 1}, {62, 2}}},
        {},
    };
    for (Component& component : co.components) {
        for (size_t b = 0; b * 64 < component.blocks.size(); ++b) {
            const Pattern& pattern = patterns[b % std::size(patterns)];
            // Five patterns against a step of six: in 30 blocks each pattern is used five times
            // and gives way once to the encoder's own coefficients, so codes of both kinds follow
            // each other.
            if (b % 6 == 5)
                continue; // some blocks as the encoder made them
            int16_t* block = component.blocks.data() + b * 64;
            // Clears the encoder's AC coefficients first, otherwise the zero runs would be broken
            // by what is left of them. The DC value before this range stays, so the blocks keep
            // their brightness.
            std::fill(block + 1, block + 64, int16_t(0));
            for (const auto& [position, value] : pattern.coefficients)
                block[kZigzag[position]] = int16_t(value);
        }
    }
    const Decoded sequential = decodeInMemory(writeSequential(co));
    const Decoded progressive = decodeInMemory(writeProgressive(co, fullProgressiveScript(3)));
    // Equal planes alone would not prove success, as two decodes could fail alike; the flag and
    // the full row count rule that out.
    EXPECT_FALSE(sequential.facts.dataDamaged);
    EXPECT_EQ(sequential.facts.rowsDelivered, 40u);
    EXPECT_EQ(sequential.planes, progressive.planes);
}

TEST(JpegDecoder, AdobeTransformZeroKeepsRedGreenBlue) {
    const Picture p = testPicture(30, 20, 3);
    const Coefficients co = makeCoefficients(p, {1, 1}, 90, true);
    Options options;
    // A JFIF header declares YCbCr by itself, so it is left out and the Adobe segment alone
    // decides about the colours.
    options.jfif = false;
    options.adobeTransform = 0;
    const Bytes file = writeSequential(co, options);
    EXPECT_TRUE(decodeInMemory(file).facts.rgb);
    expectMatchesReference(file, 3, "Adobe RGB");
    // Transform 1 means YCbCr whatever the component names say.
    options.adobeTransform = 1;
    EXPECT_FALSE(decodeInMemory(writeSequential(co, options)).facts.rgb);
}

TEST(JpegDecoder, IntegerInverseDctStaysWithinOneOfTheExactTransform) {
    // Fixed seeds make a failing block come back on the next run.
    std::mt19937 random(17);
    // A quantization table of ones makes the coefficients in the block the ones that are
    // transformed, so the exact formula below needs no table.
    uint16_t ones[64];
    std::fill(ones, ones + 64, 1);
    int worst = 0;
    // Small ranges test the rounding, where most samples stay inside 0 to 255; at 1024 many
    // samples overflow and the clamping is tested as well.
    for (const int range : {5, 256, 300, 1024}) {
        std::uniform_int_distribution<int> value(-range, range - 1);
        for (int trial = 0; trial < 5000; ++trial) {
            int16_t block[64];
            for (int16_t& c : block)
                c = int16_t(value(random));
            uint8_t samples[64];
            uint8_t* rows[8];
            for (int y = 0; y < 8; ++y)
                rows[y] = samples + 8 * y;
            viewer::jpeg::inverseDct(block, ones, rows, 0);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // The textbook sum: the row and column of frequency zero are weighted by
                    // 1/sqrt(2), the total is divided by 4, and 128 is added for the level shift.
                    // A block with DC 80 alone gives s = 40, so each sample is 10 + 128 = 138.
                    double s = 0;
                    for (int v = 0; v < 8; ++v)
                        for (int u = 0; u < 8; ++u)
                            s += (u ? 1 : M_SQRT1_2) * (v ? 1 : M_SQRT1_2) * block[v * 8 + u] *
                                 std::cos((2 * x + 1) * u * M_PI / 16) *
                                 std::cos((2 * y + 1) * v * M_PI / 16);
                    const double exact = std::clamp(std::round(s / 4 + 128), 0.0, 255.0);
                    // The exact value is rounded and clamped before the comparison, so the
                    // permitted 1 is a whole step of the output sample.
                    worst = std::max(worst, std::abs(int(samples[y * 8 + x]) - int(exact)));
                }
        }
    }
    EXPECT_LE(worst, 1);
}

// The transform the machine runs (AVX2 where it has it) gives the portable code's samples
// exactly: the samples are part of the screen. Blocks of every kind: small and large
// coefficients, DC alone, sparse, beyond the coefficient limit, and columns beyond the
// 32-bit row range; with real quantization values; at a column inside the rows.
TEST(JpegDecoder, InverseDctOfTheMachineGivesThePortableSamples) {
    std::mt19937 random(29);
    uint16_t quant[64];
    // Steps from 1 to 40 that change from place to place, so that a table read in the wrong order
    // gives other samples.
    for (int i = 0; i < 64; ++i)
        quant[i] = uint16_t(1 + (i * 7) % 40);
    uint16_t ones[64];
    std::fill(ones, ones + 64, 1);
    int differing = 0;
    for (int kind = 0; kind < 6; ++kind) {
        // Kinds 3, 4 and 5 share the full range and differ in how many coefficients are set: one,
        // up to three, and all 64.
        const int range = kind == 0 ? 4 : kind == 1 ? 300 : kind == 2 ? 2048 : 32767;
        std::uniform_int_distribution<int> value(-range, range);
        std::uniform_int_distribution<int> place(0, 63);
        for (int trial = 0; trial < 4000; ++trial) {
            int16_t block[64] = {};
            if (kind == 3) // DC alone
                block[0] = int16_t(value(random));
            else if (kind == 4) // a few coefficients
                for (int k = 0; k < 3; ++k)
                    block[place(random)] = int16_t(value(random));
            else
                for (int16_t& c : block)
                    c = int16_t(value(random));
            // The condition reads as (kind 5 or an odd trial): dense full-range blocks always get
            // the larger steps, with products up to 32767 * 40, and the other kinds alternate
            // between both tables.
            const uint16_t* q = kind == 5 || trial % 2 ? quant : ones;
            // Rows of 24 with the block at column 8 leave eight bytes free on each side. Both
            // arrays start with the same filling and are compared whole, so a wide store by one
            // transform beyond its eight columns counts as a difference.
            uint8_t machine[8][24], portable[8][24];
            std::memset(machine, 0xA5, sizeof machine);
            std::memset(portable, 0xA5, sizeof portable);
            uint8_t* machineRows[8];
            uint8_t* portableRows[8];
            for (int y = 0; y < 8; ++y)
                machineRows[y] = machine[y], portableRows[y] = portable[y];
            viewer::jpeg::inverseDct(block, q, machineRows, 8);
            viewer::jpeg::inverseDctPortable(block, q, portableRows, 8);
            // Counts blocks, not samples: one differing byte anywhere in the 8 x 24 area adds one.
            differing += std::memcmp(machine, portable, sizeof machine) != 0;
        }
    }
    EXPECT_EQ(differing, 0);
}

namespace {

// A small valid file to damage: baseline 4:2:0.
Bytes smallBaseline(int restart = 0) {
    // Chroma at half size in both directions gives MCUs of 16 x 16, so the picture is three MCUs
    // across and two and a half down.
    const Coefficients co = makeCoefficients(testPicture(48, 40, 3), {2, 2}, 80);
    Options options;
    options.restartInterval = restart;
    return writeSequential(co, options);
}

// Compares plain byte pairs from the start and does not step through the segments, so the first
// match counts. Entropy-coded data cannot imitate a table or scan marker, because a 0xFF in it is
// followed by a stuffed zero. A missing marker gives the file's size, which callers can test or
// use as a loop's end.
size_t findMarker(const Bytes& file, uint8_t code) {
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == code)
            return i;
    return file.size();
}

// An empty string means that the file was decoded, so a case that should be refused but is not
// fails the comparison with its message. Exceptions of other types pass through to the test.
std::string failureOf(const Bytes& file) {
    try {
        decodeInMemory(file);
    } catch (const JpegFailure& failure) {
        return failure.what();
    }
    return "";
}

} // namespace

TEST(JpegDecoder, RefusesWhatItCannotShowWithItsMessages) {
    const Bytes good = smallBaseline();
    // The cases change bytes relative to the frame marker: the precision is at 4, the width at 7
    // and 8, the first component's sampling at 11 and its quantization table at 12.
    const size_t sof = findMarker(good, 0xC0);
    struct Case {
        const char* what;
        // The lambdas capture nothing and so convert to a plain function pointer. Those that
        // damage another segment ignore the frame's position and look for their own marker.
        void (*damage)(Bytes& file, size_t sof);
        const char* message;
    };
    const Case cases[] = {
        {"lossless", [](Bytes& f, size_t s) { f[s + 1] = 0xC3; },
         "File has lossless JPEG, not supported."},
        {"arithmetic", [](Bytes& f, size_t s) { f[s + 1] = 0xC9; },
         "File has arithmetic coding, not supported."},
        {"arithmetic progressive", [](Bytes& f, size_t s) { f[s + 1] = 0xCA; },
         "File has arithmetic coding, not supported."},
        {"hierarchical", [](Bytes& f, size_t s) { f[s + 1] = 0xC5; },
         "File has hierarchical JPEG, not supported."},
        {"12-bit", [](Bytes& f, size_t s) { f[s + 4] = 12; },
         "File has 12-bit samples, not supported."},
        {"sampling 3", [](Bytes& f, size_t s) { f[s + 11] = 0x32; },
         "File has sampling factors not supported."},
        {"no SOI", [](Bytes& f, size_t) { f[1] = 0xD9; }, "Header corrupt, aborting..."},
        {"zero width", [](Bytes& f, size_t s) { f[s + 7] = f[s + 8] = 0; },
         "Header corrupt, aborting..."},
        {"quant table 5", [](Bytes& f, size_t s) { f[s + 12] = 5; }, "Header corrupt, aborting..."},
        {"garbage between segments",
         [](Bytes& f, size_t s) { f.insert(f.begin() + long(s), 0x42); },
         "Header corrupt, aborting..."},
        {"segment length past the file", [](Bytes& f, size_t) { f.resize(30); },
         "Header corrupt, aborting..."},
        {"Huffman counts beyond their segment",
         [](Bytes& f, size_t) {
             const size_t dht = findMarker(f, 0xC4);
             // The segment now claims ten bytes. Two are the length itself, and the remaining
             // eight cannot hold the table's class byte and its sixteen counts.
             f[dht + 2] = 0, f[dht + 3] = 10;
         },
         "Header corrupt, aborting..."},
        {"scan of an unknown component", [](Bytes& f, size_t) { f[findMarker(f, 0xDA) + 5] = 9; },
         "Header corrupt, aborting..."},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so one kind of damage cannot hide or cause another's
        // message.
        Bytes file = good;
        c.damage(file, sof);
        EXPECT_EQ(failureOf(file), c.message) << c.what;
    }

    // Four components: a CMYK picture.
    Coefficients cmyk = makeCoefficients(testPicture(16, 16, 3), {1, 1});
    // The fourth component repeats the third one's blocks under a new id, so the file is well
    // formed and the number of components is what it is refused for.
    cmyk.components.push_back(cmyk.components[2]);
    cmyk.components[3].id = 4;
    EXPECT_EQ(failureOf(writeSequential(cmyk)), "File has CMYK colour, not supported.");
}

TEST(JpegDecoder, TruncatedFilesShowTheRowsDecodedSoFar) {
    for (const bool progressive : {false, true}) {
        const Coefficients co = makeCoefficients(testPicture(48, 40, 3), {2, 2}, 80);
        const Bytes file =
            progressive ? writeProgressive(co, fullProgressiveScript(3)) : writeSequential(co);
        const Decoded whole = decodeInMemory(file);
        const size_t firstScan = findMarker(file, 0xDA);
        // Tries every prefix from the empty file to one byte short of the whole, so the cut falls
        // once on each byte of each segment and code.
        for (size_t length = 0; length < file.size(); ++length) {
            Bytes cut(file.begin(), file.begin() + long(length));
            Decoded part;
            try {
                // The throw leaves part empty, and the handler moves on to the next length before
                // anything reads it.
                part = decodeInMemory(cut);
            } catch (const JpegFailure& failure) {
                // Only a file cut before its first scan's data is refused.
                EXPECT_LE(length, firstScan + 14) << length;
                EXPECT_STREQ(failure.what(), "Header corrupt, aborting...");
                continue;
            }
            ASSERT_LE(part.facts.rowsDelivered, 40u);
            // A progressive picture is put out after its scans have been collected, so any
            // accepted prefix gives all 40 rows, with less detail. Their samples are not compared,
            // since the missing scans change them.
            if (progressive) {
                EXPECT_EQ(part.facts.rowsDelivered, 40u) << length;
                continue;
            }
            // Whole MCU rows (16 picture rows) came before the cut, the last of them with
            // its lower neighbour repeated.
            const uint32_t rows = part.facts.rowsDelivered;
            EXPECT_TRUE(rows == 40 || rows % 16 == 0) << length << ": " << rows;
            for (uint16_t c = 0; c < 3; ++c) {
                // The last row is left out since its chroma was interpolated without the row below
                // it. With 16 rows delivered, 48 * 15 = 720 samples of each plane are compared;
                // with none delivered the count stays 0 and does not wrap around.
                const size_t compared = size_t(48) * (rows > 0 ? rows - 1 : 0);
                EXPECT_TRUE(std::equal(part.planes[c].begin(),
                                       part.planes[c].begin() + long(compared),
                                       whole.planes[c].begin()))
                    << length;
            }
        }
    }
}

TEST(JpegDecoder, DamagedIntervalIsSkippedAndTheNextRestartMarkerResynchronises) {
    // Five MCU rows of three 16 x 16 MCUs, a restart interval each; the data of the second
    // interval is damaged, and then also its restart marker lost.
    const Coefficients co = makeCoefficients(testPicture(48, 80, 3), {2, 2}, 80);
    Options options;
    options.restartInterval = 3;
    const Bytes file = writeSequential(co, options);
    const Decoded whole = decodeInMemory(file);
    // Restart markers stand between intervals: 0xD0 closes the first and 0xD1 the second, so the
    // bytes between them are the second interval, which is MCU row 1.
    const size_t first = findMarker(file, 0xD0);
    const size_t second = findMarker(file, 0xD1);
    ASSERT_LT(second, file.size());
    for (const bool dropMarker : {false, true}) {
        Bytes damaged = file;
        // Each byte is mapped by 7x + 1 modulo 256, and a result of 0xFF is replaced by zero. The
        // damaged stretch therefore holds no 0xFF and no marker of its own, and the next one the
        // decoder meets is the true restart marker.
        for (size_t i = first + 2; i < second; ++i)
            damaged[i] = uint8_t(damaged[i] * 7 + 1) == 0xFF ? 0x00 : uint8_t(damaged[i] * 7 + 1);
        // Without its marker the second interval runs on into the third. The next marker found is
        // then 0xD2, so the third interval is lost too.
        if (dropMarker)
            damaged.erase(damaged.begin() + long(second), damaged.begin() + long(second) + 2);
        const Decoded d = decodeInMemory(damaged);
        EXPECT_TRUE(d.facts.dataDamaged);
        ASSERT_EQ(d.facts.rowsDelivered, 80u) << dropMarker;
        // MCU row 0 and the rows after the lost intervals are as in the undamaged file
        // (the picture rows next to a damaged MCU row take some of its chroma).
        const long intactFrom = (dropMarker ? 3 : 2) * 16 + 1;
        for (uint16_t c = 0; c < 3; ++c) {
            EXPECT_TRUE(std::equal(d.planes[c].begin(), d.planes[c].begin() + 48 * 15,
                                   whole.planes[c].begin()));
            EXPECT_TRUE(std::equal(d.planes[c].begin() + 48 * intactFrom, d.planes[c].end(),
                                   whole.planes[c].begin() + 48 * intactFrom))
                << "component " << c << (dropMarker ? " marker lost" : "");
        }
    }
}

TEST(JpegDecoder, CorruptEntropyDataEndsQuietly) {
    const Bytes file = smallBaseline();
    // The header of a scan with three components takes 14 bytes with its marker: two for the
    // marker, two for the length, one for the count, six for the components and three for the band
    // and bits.
    const size_t data = findMarker(file, 0xDA) + 14;
    std::mt19937 random(5);
    for (int trial = 0; trial < 200; ++trial) {
        Bytes damaged = file;
        // The position stays clear of the last two bytes, so the end marker remains. A random byte
        // may be 0xFF and form a marker in the middle of the data.
        for (int n = 0; n < 4; ++n)
            damaged[data + random() % (file.size() - data - 2)] = uint8_t(random());
        // A refusal would throw and fail the test, so returning at all is the main expectation.
        // The damage flag is not checked: a changed byte can equal the old one or still form valid
        // codes.
        const Decoded d = decodeInMemory(damaged);
        EXPECT_LE(d.facts.rowsDelivered, 40u);
    }
}

TEST(JpegDecoder, ScanWhoseDataBreaksAtTheNextMarkerLeavesTheScansAfterIt) {
    // The full script's seventh scan is Cr's band 6 to 63; the next one (a refinement of Y)
    // comes after its own Huffman table. With the Cr scan's data gone, its decoding breaks
    // on the padding after the table's marker, which the bit reader has already taken.
    const Coefficients co = makeCoefficients(testPicture(48, 40, 3), {2, 2}, 80);
    const Bytes file = writeProgressive(co, fullProgressiveScript(3));
    const Decoded whole = decodeInMemory(file);
    size_t scan = 0;
    // Each search starts one byte past the previous scan marker in a copy of the rest, and adding
    // scan + 1 turns the result back into a position in the file.
    for (int n = 0; n < 7; ++n)
        scan = findMarker(Bytes(file.begin() + long(scan) + 1, file.end()), 0xDA) + scan + 1;
    // In a scan of one component the id is at 5 and the first zigzag position at 7. These checks
    // stop the test if the script's order changes, as the test would otherwise damage another
    // scan.
    ASSERT_EQ(file[scan + 5], 3); // Cr
    ASSERT_EQ(file[scan + 7], 6);
    // The length field counts itself but not the marker, hence the 2 added before it.
    const size_t data = scan + 2 + size_t(file[scan + 2] << 8 | file[scan + 3]);
    size_t end = data;
    // Stops at the first 0xFF without a stuffed zero after it. That is a real marker, as the file
    // has no restart intervals.
    while (!(file[end] == 0xFF && file[end + 1] != 0))
        ++end;
    ASSERT_EQ(file[end + 1], 0xC4);
    Bytes damaged = file;
    damaged.erase(damaged.begin() + long(data), damaged.begin() + long(end));
    const Decoded d = decodeInMemory(damaged);
    EXPECT_TRUE(d.facts.dataDamaged);
    // The data of this scan is gone but the file goes on. Taking the break for the end of the file
    // would drop the remaining scans and with them the last refinements of Y and Cb.
    EXPECT_FALSE(d.facts.dataEnded);
    ASSERT_EQ(d.facts.rowsDelivered, 40u);
    // Y and Cb have every scan of their own.
    EXPECT_EQ(d.planes[0], whole.planes[0]);
    EXPECT_EQ(d.planes[1], whole.planes[1]);
    // Cr must differ, which shows that the erased band mattered and the equalities above were not
    // won by an undamaged picture.
    EXPECT_NE(d.planes[2], whole.planes[2]);
}

namespace {

// Decodes on the calling thread, or in stages with the rows as planes or as the host's
// prepared rows; the host asks to stop after `stopAfter` rows (0: never).
enum class Way { OneThread, Stages, StagesPrepared };

// Sets up the shared memory host anew, decodes, and hands back the planes with the decoder's
// facts. The file is used through a pointer and has to outlive the call. A failure of the decoder
// passes through to the caller.
Decoded decodeWithStages(const Bytes& file, Way way, uint32_t stopAfter = 0) {
    viewer::jpeg::stagesAllowed = way != Way::OneThread;
    memoryHost = MemoryHost{};
    memoryHost.file = &file;
    viewer::jpeg::JpegHost host = memoryJpegHost();
    // Static because the stop callback captures nothing; each call sets it again before the
    // decoder can ask.
    static uint32_t stopRow = 0;
    stopRow = stopAfter;
    if (stopAfter != 0)
        host.stopRequested = [] { return viewer::jpeg::picture.rowsDelivered >= stopRow; };
    if (way == Way::StagesPrepared) {
        // Pixels of all components, each sample inverted, taken apart again on the way in.
        host.prepareRow = [](const uint8_t* const* planes, uint8_t* row) {
            const auto& facts = viewer::jpeg::picture;
            for (uint32_t x = 0; x < facts.width; ++x)
                for (uint16_t c = 0; c < facts.components; ++c)
                    row[x * facts.components + c] = uint8_t(~planes[c][x]);
        };
        host.putPreparedRow = [](uint8_t* row) {
            auto& d = memoryHost.decoded;
            const auto& facts = viewer::jpeg::picture;
            // Takes effect on the first row and changes nothing later, so the rows pile up in each
            // plane.
            d.planes.resize(facts.components);
            for (uint32_t x = 0; x < facts.width; ++x)
                for (uint16_t c = 0; c < facts.components; ++c)
                    d.planes[c].push_back(uint8_t(~row[x * facts.components + c]));
        };
    }
    // The order is fixed: the host is installed first, the header read through it fills in the
    // picture's facts, and the decoding and the row callbacks rely on those.
    viewer::jpeg::startJpeg(host);
    viewer::jpeg::readJpegHeader();
    viewer::jpeg::decodeJpeg();
    viewer::jpeg::stagesAllowed = true;
    // The facts are copied before the result is moved out. The moved-from host is replaced at the
    // start of the next call.
    memoryHost.decoded.facts = viewer::jpeg::picture;
    return std::move(memoryHost.decoded);
}

struct Case {
    const char* name;
    Bytes file;
};

// Each file decoded in stages (rows as planes and as prepared rows) against the decode on
// the calling thread, the host stopping after some rows or never.
void expectStagesGiveTheSameRows(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // 0 lets the picture finish, 1 stops at once, 17 stops one row into the second 16-row MCU
        // row, and 40 and 300 stop later or not at all in lower pictures. In stages, rows may be
        // decoded ahead of the stop, but they must not be delivered.
        for (const uint32_t stopAfter : {0u, 1u, 17u, 40u, 300u}) {
            const Decoded one = decodeWithStages(c.file, Way::OneThread, stopAfter);
            for (const Way way : {Way::Stages, Way::StagesPrepared}) {
                const Decoded staged = decodeWithStages(c.file, way, stopAfter);
                const std::string name = std::string(c.name) + ", stop after " +
                                         std::to_string(stopAfter) +
                                         (way == Way::Stages ? "" : ", prepared rows");
                EXPECT_EQ(staged.facts.rowsDelivered, one.facts.rowsDelivered) << name;
                // The flags have to match as well: damage found ahead in rows the host did not
                // want must not show in the facts if one thread would not have reached it.
                EXPECT_EQ(staged.facts.dataDamaged, one.facts.dataDamaged) << name;
                EXPECT_EQ(staged.facts.dataEnded, one.facts.dataEnded) << name;
                EXPECT_EQ(staged.planes, one.planes) << name;
            }
        }
    }
}

} // namespace

TEST(JpegDecoder, DecodingInStagesGivesTheSameRowsAndFlags) {
    const auto file = [](int width, int height, int channels, Sampling sampling, int restart) {
        Options options;
        options.restartInterval = restart;
        return writeSequential(makeCoefficients(testPicture(width, height, channels), sampling, 85),
                               options);
    };
    // 96 pixels are six MCUs, so every MCU row consists of two restart intervals and damage to one
    // leaves half a row intact.
    const Bytes restarts = file(96, 160, 3, {2, 2}, 3);
    Bytes damagedInterval = restarts;
    // Markers 0xD1 and 0xD2 enclose the third interval, the left half of the second MCU row. The
    // codes repeat after 0xD7, and findMarker returns the first of each.
    const size_t first = findMarker(restarts, 0xD1);
    const size_t second = findMarker(restarts, 0xD2);
    for (size_t i = first + 2; i < second; ++i)
        damagedInterval[i] = damagedInterval[i] == 0xFF ? 0x00 : uint8_t(damagedInterval[i] ^ 0x5A);
    Bytes lostMarker = damagedInterval;
    lostMarker.erase(lostMarker.begin() + long(second), lostMarker.begin() + long(second) + 2);
    const Bytes plain = file(200, 150, 3, {2, 2}, 0);
    // 700 rows make 44 MCU rows, many more than the other pictures have, so the stages must hand
    // rows on over a long run.
    const Bytes tall = file(40, 700, 3, {2, 2}, 0);
    const size_t plainData = findMarker(plain, 0xDA) + 14;
    const size_t restartsData = findMarker(restarts, 0xDA) + 14;
    // Here 33x97 is one pixel past whole MCUs both ways, and its interval of five MCUs does not
    // line up with rows of three. The last entry loses just the two bytes of the end marker.
    std::vector<Case> cases = {
        {"4:2:0", plain},
        {"4:2:2", file(120, 72, 3, {2, 1}, 0)},
        {"4:4:0", file(72, 120, 3, {1, 2}, 0)},
        {"4:4:4", file(64, 90, 3, {1, 1}, 0)},
        {"grey", file(100, 70, 1, {1, 1}, 2)},
        {"4:2:0, many MCU rows", tall},
        {"many MCU rows, cut after two thirds",
         Bytes(tall.begin(), tall.end() - long(tall.size() / 3))},
        {"4:2:0, one row below the MCU rows", file(33, 97, 3, {2, 2}, 5)},
        {"restart intervals", restarts},
        {"damaged interval", damagedInterval},
        {"damaged interval and its marker lost", lostMarker},
        {"cut in the third MCU row",
         Bytes(plain.begin(), plain.begin() + long(plainData + (plain.size() - plainData) / 3))},
        {"cut at the end of the data", Bytes(plain.begin(), plain.end() - 2)},
    };
    std::mt19937 random(11);
    // Three random bytes in each copy, with the end marker kept. What such a file should look like
    // is not known; the decode on the calling thread defines it.
    for (int trial = 0; trial < 20; ++trial) {
        Bytes damaged = restarts;
        for (int n = 0; n < 3; ++n)
            damaged[restartsData + random() % (restarts.size() - restartsData - 2)] =
                uint8_t(random());
        cases.push_back({"random damage", damaged});
    }
    expectStagesGiveTheSameRows(cases);
}

TEST(JpegDecoder, FinalPassOfABufferedPictureInStagesGivesTheSameRowsAndFlags) {
    const auto progressive = [](int width, int height, int channels, Sampling sampling) {
        return writeProgressive(
            makeCoefficients(testPicture(width, height, channels), sampling, 85),
            fullProgressiveScript(channels == 1 ? 1 : 3));
    };
    const Bytes tall = progressive(40, 300, 3, {2, 2});
    // A sequential file with one component in each scan also has to be collected before rows can
    // be put out, so it belongs with the progressive ones.
    Options separate;
    separate.separateScans = true;
    size_t lastScan = 0;
    // Goes from scan to scan and remembers the last. When none is left, findMarker returns the
    // size of the remaining copy, which with at + 1 added is the file's size and ends the loop.
    for (size_t at = findMarker(tall, 0xDA); at < tall.size();
         at = findMarker(Bytes(tall.begin() + long(at) + 1, tall.end()), 0xDA) + at + 1)
        lastScan = at;
    Bytes damaged = tall;
    uint8_t& byte = damaged[lastScan + (tall.size() - lastScan) / 2];
    // Whatever the byte was, it changes: zero becomes 0x3C and the rest become zero. Neither value
    // is 0xFF, so no new marker appears.
    byte = byte == 0x00 ? 0x3C : 0x00;
    const std::vector<Case> cases = {
        {"progressive 4:2:0", progressive(200, 150, 3, {2, 2})},
        {"progressive 4:2:2", progressive(120, 72, 3, {2, 1})},
        {"progressive 4:4:0", progressive(72, 120, 3, {1, 2})},
        {"progressive grey", progressive(100, 70, 1, {1, 1})},
        {"progressive, one row below the MCU rows", progressive(33, 97, 3, {2, 2})},
        {"progressive, many MCU rows", tall},
        {"progressive, cut in its last scan", Bytes(tall.begin(), tall.end() - 200)},
        {"progressive, damaged in its last scan", damaged},
        {"a component a scan",
         writeSequential(makeCoefficients(testPicture(90, 70, 3), {2, 2}, 85), separate)},
    };
    expectStagesGiveTheSameRows(cases);
}

// The row path fails in the middle of a picture decoded in stages (its failure does not
// return): the threads are ended and joined on the way out, and the next picture decodes
// as on one thread. A sequential picture, and a progressive one in its final pass.
TEST(JpegDecoder, AFailureOfTheHostInStagesEndsThePictureAndTheNextOneDecodes) {
    const Coefficients co = makeCoefficients(testPicture(64, 300, 3), {2, 2}, 85);
    for (const bool progressive : {false, true})
        for (const bool prepared : {false, true}) {
            SCOPED_TRACE(std::string(progressive ? "progressive" : "sequential") +
                         (prepared ? ", prepared rows" : ""));
            const Bytes file =
                progressive ? writeProgressive(co, fullProgressiveScript(3)) : writeSequential(co);
            // Made before the failure, and this call also leaves stages allowed, which the failing
            // decode below depends on.
            const Decoded expected = decodeWithStages(file, Way::OneThread);
            memoryHost = MemoryHost{};
            memoryHost.file = &file;
            viewer::jpeg::JpegHost host = memoryJpegHost();
            const auto failAtRow = [] {
                // The count is still 37 while the 38th row is handed over, so the failure falls
                // within the third MCU row, with rows before and after it.
                if (viewer::jpeg::picture.rowsDelivered == 37)
                    throw JpegFailure("the row path failed", 0);
            };
            // The callbacks capture nothing, so they reach the check through a static pointer.
            static void (*check)() = nullptr;
            check = failAtRow;
            host.putRow = [](const uint8_t* const*) { check(); };
            if (prepared) {
                // Preparing does nothing here because the row's contents do not matter; the
                // failure comes from the delivery.
                host.prepareRow = [](const uint8_t* const*, uint8_t*) {};
                host.putPreparedRow = [](uint8_t*) { check(); };
            }
            viewer::jpeg::startJpeg(host);
            viewer::jpeg::readJpegHeader();
            // The exception has to arrive on the calling thread, where the host's delivery
            // callback threw it.
            EXPECT_THROW(viewer::jpeg::decodeJpeg(), JpegFailure) << prepared;
            // The row whose delivery failed is not counted.
            EXPECT_EQ(viewer::jpeg::picture.rowsDelivered, 37u) << prepared;
            // The same file in the same way again: threads, rows or flags left over from the
            // broken picture would show as missing rows or other samples.
            const Decoded next =
                decodeWithStages(file, prepared ? Way::StagesPrepared : Way::Stages);
            EXPECT_EQ(next.facts.rowsDelivered, 300u) << prepared;
            EXPECT_EQ(next.planes, expected.planes) << prepared;
        }
}
