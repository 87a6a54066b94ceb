// The jpeg viewer through `kav view`: the screen of mode 31 against stb_image's decode of
// the same file for every process, colour space, sampling, restart interval and odd size;
// sequential and progressive files of the same coefficients; a 4000 x 3000 progressive
// picture through the temporary file; secured JPEG; thumbnails; damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/front_end/render.h"
#include "tests/e2e/view_folder.h"
#include "tests/one_processor.h"
#include "tests/viewer/jpeg_writer.h"
#include "tests/viewer/secured_writer.h"
#include "tests/viewer/stb_reference.h"

namespace {

using namespace jpeg_test;
namespace fs = std::filesystem;

class JpegViews : public e2e_test::ViewFolder {
  protected:
    // Runs `kav view` on `name`; returns the exit code, the screen in `image`.
    int view(const std::string& name, const std::string& options, pc::Image& image) {
        const std::string shot = (folder / "screen.png").string();
        fs::remove(shot);
        const int code = runView(options + " --png '" + shot + "' " + name);
        image = pc::Image{};
        pc::readPng(shot, image);
        return code;
    }
    std::string screenText() const {
        std::ifstream in(folder / "screen.txt");
        std::string first;
        std::getline(in, first);
        while (!first.empty() && first.back() == ' ')
            first.pop_back();
        return first;
    }
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 10 && (name.rfind("jpg", 0) == 0 || name.rfind("JPG", 0) == 0) &&
                (name.substr(6) == ".tmp" || name.substr(6) == ".TMP"))
                names.push_back(name);
        }
        return names;
    }
};

// The picture's part of the screen (the top left `width` x `height`, cut to the screen)
// as RGB samples; `reference` cut the same way.
std::vector<uint8_t> screenPart(const pc::Image& image, int width, int height) {
    std::vector<uint8_t> part;
    for (int y = 0; y < std::min(height, image.height); ++y)
        for (int x = 0; x < std::min(width, image.width); ++x)
            part.insert(part.end(), &image.rgb[(size_t(y) * image.width + x) * 3],
                        &image.rgb[(size_t(y) * image.width + x) * 3] + 3);
    return part;
}

std::vector<uint8_t> referencePart(const Reference& r, int width, int height) {
    std::vector<uint8_t> part;
    for (int y = 0; y < std::min(height, r.height); ++y)
        for (int x = 0; x < std::min(width, r.width); ++x) {
            const uint8_t* p = &r.samples[(size_t(y) * r.width + x) * 3];
            part.insert(part.end(), p, p + 3);
        }
    return part;
}

// The screen agrees with stb_image's decode within 2 (see below for a large picture) and
// by at least 45 dB. For
// horizontal-only subsampling the column that stb_image's upsampling weights the wrong
// way round (2 x chroma width - 2) is left out.
void expectScreenMatches(const pc::Image& image, const Bytes& file, const std::string& what,
                         int skippedColumn = -1, bool largePicture = false) {
    SCOPED_TRACE(what);
    const Reference reference = stbDecode(file, 3);
    ASSERT_FALSE(reference.samples.empty());
    ASSERT_EQ(image.width, 1280);
    std::vector<uint8_t> ours = screenPart(image, reference.width, reference.height);
    std::vector<uint8_t> theirs = referencePart(reference, 1280, 1024);
    if (skippedColumn >= 0 && skippedColumn < std::min(1280, reference.width)) {
        const int w = std::min(1280, reference.width);
        for (size_t i = 0; i < ours.size(); i += 3)
            if (int(i / 3 % size_t(w)) == skippedColumn)
                for (int k = 0; k < 3; ++k)
                    ours[i + k] = theirs[i + k];
    }
    const Agreement agreement = compare(ours, theirs);
    if (largePicture) {
        // Two decoders whose inverse DCTs each stay within 1 of the exact transform can
        // differ by 2 in luma and chroma alike; through the 1.772 of blue (1.402 of red) a
        // few samples in millions land 3 apart.
        EXPECT_LE(agreement.maxDifference, 3);
        EXPECT_LE(agreement.beyondTwo, ours.size() / 100000);
    } else {
        EXPECT_LE(agreement.maxDifference, 2);
    }
    EXPECT_GE(agreement.psnr, 45.0);
    // Outside the picture the screen stays black.
    for (int y = 0; y < image.height; y += 7)
        for (int x = reference.width; x < image.width; x += 13)
            ASSERT_EQ(image.rgb[(size_t(y) * image.width + x) * 3], 0) << x << "," << y;
}

enum class Process { Baseline, Extended, Progressive };

class JpegProcessViews : public JpegViews, public ::testing::WithParamInterface<Process> {};

TEST_P(JpegProcessViews, ScreenMatchesStbImageForEverySamplingRestartAndOddSize) {
    struct Size {
        int width, height;
    };
    const Sampling samplings[] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    for (const Size size : {Size{1, 1}, Size{17, 9}, Size{1001, 3}})
        for (const int channels : {1, 3})
            for (const Sampling sampling : samplings) {
                if (channels == 1 && (sampling.horizontal != 1 || sampling.vertical != 1))
                    continue;
                for (const int restart : {0, 5}) {
                    const Picture p = testPicture(size.width, size.height, channels, restart);
                    const Coefficients co = makeCoefficients(p, sampling);
                    Options options;
                    options.restartInterval = restart;
                    Bytes file;
                    if (GetParam() == Process::Progressive) {
                        file = writeProgressive(co, fullProgressiveScript(channels), options);
                    } else {
                        if (GetParam() == Process::Extended) {
                            options.frameMarker = 0xC1;
                            options.sixteenBitQuant = true;
                            options.huffmanTableOffset = 2;
                        }
                        file = writeSequential(co, options);
                    }
                    writeFile("pic.jpg", file);
                    pc::Image image;
                    ASSERT_EQ(view("pic.jpg", "--mode 31", image), 0);
                    const bool horizontalOnly =
                        channels == 3 && sampling.horizontal == 2 && sampling.vertical == 1;
                    expectScreenMatches(image, file,
                                        std::to_string(size.width) + "x" +
                                            std::to_string(size.height) + " channels " +
                                            std::to_string(channels) + " sampling " +
                                            std::to_string(sampling.horizontal) + "x" +
                                            std::to_string(sampling.vertical) + " restart " +
                                            std::to_string(restart),
                                        horizontalOnly ? 2 * ((size.width + 1) / 2) - 2 : -1);
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Processes, JpegProcessViews,
                         ::testing::Values(Process::Baseline, Process::Extended,
                                           Process::Progressive));

TEST_F(JpegViews, FilesOfStbImageWriteMatchStbImage) {
    const Picture p = testPicture(300, 200, 3);
    for (const int quality : {80, 95}) {
        const Bytes file = stbEncode(p.width, p.height, 3, p.samples, quality);
        writeFile("stb.jpg", file);
        pc::Image image;
        ASSERT_EQ(view("stb.jpg", "--mode 31", image), 0);
        expectScreenMatches(image, file, "quality " + std::to_string(quality));
    }
}

TEST_F(JpegViews, SequentialAndProgressiveOfTheSameCoefficientsGiveIdenticalScreens) {
    const Coefficients co = makeCoefficients(testPicture(333, 215, 3), {2, 2}, 75);
    writeFile("seq.jpg", writeSequential(co));
    writeFile("prog.jpg", writeProgressive(co, fullProgressiveScript(3)));
    for (const char* options : {"--mode 31", "--mode 16 --twopass --dither", "--mode 4"}) {
        pc::Image sequential, progressive;
        ASSERT_EQ(view("seq.jpg", options, sequential), 0);
        ASSERT_EQ(view("prog.jpg", options, progressive), 0);
        ASSERT_FALSE(sequential.rgb.empty());
        EXPECT_EQ(sequential.rgb, progressive.rgb) << options;
    }
}

TEST_F(JpegViews, LargeProgressivePictureGoesThroughTheTemporaryFile) {
    const Coefficients co = makeCoefficients(testPicture(4000, 3000, 3), {2, 2}, 75);
    const Bytes file = writeProgressive(co, fullProgressiveScript(3));
    writeFile("big.jpg", file);
    pc::Image image;
    ASSERT_EQ(view("big.jpg", "--xms 0 --ems 0 --mode 31", image), 0);
    expectScreenMatches(image, file, "4000x3000 progressive", -1, true);
    EXPECT_TRUE(temporaryFiles().empty());
    // The coefficients (36 MB) do not fit on a drive of 20 MB more than the picture: the
    // temporary file fills it, the run ends with its message and leaves no file behind.
    EXPECT_EQ(view("big.jpg",
                   "--xms 0 --ems 0 --mode 31 --quota C=" + std::to_string(file.size() + 20000000),
                   image),
              10);
    EXPECT_EQ(screenText(), "write failed on temporary file --- out of disk space?");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(JpegViews, SecuredJpegShowsAsItsSource) {
    // Several cipher blocks (a secured file's first block is always a whole one).
    const Coefficients co = makeCoefficients(testPicture(320, 240, 3), {2, 2}, 85);
    const Bytes file = writeSequential(co);
    ASSERT_GT(file.size(), 3u * 4096);
    writeFile("pic.jpg", file);
    // The 10-byte password field, then the file.
    std::vector<uint8_t> stream(file.size() + 10, ' ');
    std::copy(file.begin(), file.end(), stream.begin() + 10);
    const uint8_t key[5] = {0x21, 0x9E, 0x43, 0x07, 0xC5};
    pc::Image plain, secured;
    ASSERT_EQ(view("pic.jpg", "--mode 31", plain), 0);
    for (const char* format : {"JPG", "JIF"}) {
        writeFile("pic.sec", secured_test::securedFile(stream, format, key));
        ASSERT_EQ(view("pic.sec", "--mode 31", secured), 0) << screenText();
        EXPECT_EQ(secured.rgb, plain.rgb) << format;
    }
}

TEST_F(JpegViews, ThumbnailRunsWriteJgtAndJft) {
    const Coefficients co = makeCoefficients(testPicture(800, 600, 3), {2, 2}, 85);
    const Bytes file = writeProgressive(co, fullProgressiveScript(3));
    for (const auto& [picture, thumbnail] :
         {std::pair{"pic.jpg", "pic.jgt"}, std::pair{"pic.jif", "pic.jft"}}) {
        writeFile(picture, file);
        pc::Image image;
        ASSERT_EQ(view(picture, "--thumb", image), 0);
        std::ifstream in(folder / thumbnail, std::ios::binary);
        const Bytes thumb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(thumb.size(), 9u) << thumbnail;
        EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 5), "THUMB");
        const uint32_t width = thumb[5] | thumb[6] << 8, height = thumb[7] | thumb[8] << 8;
        EXPECT_EQ(width, 86u);
        EXPECT_GT(height, 50u);
        EXPECT_LE(height, 86u);
        EXPECT_EQ(thumb.size(), 9 + width * height / 2);
    }
}

TEST_F(JpegViews, DamagedFilesEndClearly) {
    const Coefficients co = makeCoefficients(testPicture(64, 48, 3), {2, 2}, 85);
    const Bytes file = writeSequential(co);
    pc::Image image;
    // Truncated anywhere after the header: the rows so far, a normal end.
    for (size_t length = file.size() / 2; length < file.size(); length += file.size() / 9) {
        writeFile("cut.jpg", Bytes(file.begin(), file.begin() + long(length)));
        EXPECT_EQ(view("cut.jpg", "--mode 31", image), 0) << length;
    }
    // A segment length that runs past the file, and a refused process.
    Bytes lying = file;
    lying[4] = 0x7F;
    writeFile("lying.jpg", lying);
    EXPECT_EQ(view("lying.jpg", "--mode 31", image), 10);
    EXPECT_EQ(screenText(), "Header corrupt, aborting...");
    Bytes arithmetic = writeProgressive(co, fullProgressiveScript(3));
    for (size_t i = 0; i + 1 < arithmetic.size(); ++i)
        if (arithmetic[i] == 0xFF && arithmetic[i + 1] == 0xC2) {
            arithmetic[i + 1] = 0xCA;
            break;
        }
    writeFile("arith.jpg", arithmetic);
    EXPECT_EQ(view("arith.jpg", "--mode 31", image), 10);
    EXPECT_EQ(screenText(), "File has arithmetic coding, not supported.");
}

// A sequential picture is decoded in stages on worker threads where the viewer may run on
// more than one processor, on its one thread under an affinity of one: the same screens in
// every colour path, with intact, damaged and cut data.
TEST_F(JpegViews, StagesAndOneProcessorGiveTheSameScreens) {
    Options restarts;
    restarts.restartInterval = 7;
    const Bytes colour = writeSequential(makeCoefficients(testPicture(333, 250, 3), {2, 2}, 85));
    Bytes damaged =
        writeSequential(makeCoefficients(testPicture(200, 180, 3), {2, 1}, 85), restarts);
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 40; ++i)
        damaged[i] = damaged[i] == 0xFF ? 0x00 : uint8_t(damaged[i] * 7 + 1);
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"colour.jpg", colour},
        {"damaged.jpg", damaged},
        {"cut.jpg", Bytes(colour.begin(), colour.begin() + long(colour.size() * 2 / 3))},
        {"grey.jpg", writeSequential(makeCoefficients(testPicture(150, 260, 1), {1, 1}, 85))},
    };
    for (const auto& f : files) {
        writeFile(f.name, f.file);
        for (const char* options : {"--mode 31", "--mode 16 --twopass", "--mode 16 --onepass",
                                    "--mode 16 --greyscale", "--mode 4 --nodither"}) {
            const std::string what = std::string(f.name) + " " + options;
            pc::Image staged, oneProcessor;
            EXPECT_EQ(view(f.name, options, staged), 0) << what;
            int code;
            {
                test_support::OneProcessor single;
                code = view(f.name, options, oneProcessor);
            }
            EXPECT_EQ(code, 0) << what;
            ASSERT_FALSE(staged.rgb.empty()) << what;
            EXPECT_EQ(staged.rgb, oneProcessor.rgb) << what;
        }
    }
}

} // namespace
