// JPEG-compressed TIFF pictures (compression 7) in the viewer, shown in the 24-bit mode 31:
// files of libtiff's tiffcp and ImageMagick in YCbCr, RGB and grey, in strips and tiles,
// against stb_image's decode of the same streams (the JPEGTables stream and each segment
// joined into one JPEG file) within 2 and against the picture they were made from at 38 dB
// or better; a strip that holds a whole JPEG file of its own; and the streams the viewer
// refuses.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/viewer/jpeg_writer.h"
#include "tests/viewer/tiff_jpeg_reference.h"
#include "tests/viewer/tiff_machine.h"
#include "viewer/picture_rows.h"

namespace {

using tiff_test::Bytes;
using tiff_test::Samples;
using tiff_test::stbDecodeTiff;

class TiffJpeg : public tiff_test::TiffMachine {
  protected:
    // The screen's pixels where the picture is, as samples of `channels` (grey: red).
    static Bytes screen(uint32_t width, uint32_t height, int channels) {
        Bytes out;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* pixel = linear(y * 3840 + 3 * x);
                const uint8_t rgb[3] = {pixel[2], pixel[1], pixel[0]};
                out.insert(out.end(), rgb, rgb + channels);
            }
        return out;
    }

    static Bytes readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Writes the picture as a PPM or PGM file for the writers.
    void writeNetpbm(const std::string& name, const jpeg_test::Picture& p) const {
        std::ofstream out(folder / name, std::ios::binary);
        out << (p.channels == 1 ? "P5\n" : "P6\n") << p.width << " " << p.height << "\n255\n";
        out.write(reinterpret_cast<const char*>(p.samples.data()),
                  std::streamsize(p.samples.size()));
    }

    int run(const std::string& command) const {
        return std::system(
            ("cd '" + folder.string() + "' && (" + command + ") >/dev/null 2>&1").c_str());
    }
};

// A photograph-like picture without sharp edges (which the chroma's subsampling blurs):
// gradients and broad rings.
jpeg_test::Picture smoothPicture(int width, int height, int channels) {
    jpeg_test::Picture p{width, height, channels, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double ring = 60 * std::sin(std::sqrt(double(x * x + 4 * y * y)) / 11.0);
            const double values[3] = {128 + ring - 30 * std::cos(y / 17.0),
                                      90 + 100.0 * x / (width - 1) + ring / 2,
                                      200 - 120.0 * y / (height - 1) - ring / 3};
            for (int c = 0; c < channels; ++c)
                p.samples.push_back(uint8_t(std::lround(std::clamp(values[c], 0.0, 255.0))));
        }
    return p;
}

double psnr(const Bytes& a, const Bytes& b) {
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i)
        squares += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (squares == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

TEST_F(TiffJpeg, WritersFilesAgreeWithStbImageAndThePicture) {
    if (std::system("command -v tiffcp >/dev/null 2>&1 && command -v ppm2tiff >/dev/null 2>&1") !=
        0)
        GTEST_SKIP() << "libtiff's tools are not installed";
    const bool haveImageMagick = std::system("command -v convert >/dev/null 2>&1") == 0;
    const struct {
        const char* command; // makes pic.tif from src.tif (or src.ppm, src.pgm)
        int channels;
        uint16_t photometric;
    } cases[] = {
        {"tiffcp -c jpeg:95 src.tif pic.tif", 3, 6},
        {"tiffcp -c jpeg:95 -r 16 src.tif pic.tif", 3, 6},
        {"tiffcp -c jpeg:95 -r 32 src.tif pic.tif", 3, 6},
        {"tiffcp -c jpeg:r:95 src.tif pic.tif", 3, 2},
        {"tiffcp -c jpeg:r:95 -r 24 src.tif pic.tif", 3, 2},
        {"tiffcp -c jpeg:95 src.tif pic.tif", 1, 1},
        {"tiffcp -c jpeg:95 -r 8 src.tif pic.tif", 1, 1},
        // Tiles: the ones on the right and bottom edges reach past the picture.
        {"tiffcp -c jpeg:95 -t -w 64 -l 32 src.tif pic.tif", 3, 6},
        {"tiffcp -c jpeg:r:95 -t -w 32 -l 48 src.tif pic.tif", 3, 2},
        {"tiffcp -c jpeg:95 -t -w 48 -l 16 src.tif pic.tif", 1, 1},
        // Separate planes of red, green and blue: a grey stream each.
        {"tiffcp -c jpeg:r:95 -p separate -r 16 src.tif pic.tif", 3, 2},
        {"convert src.ppm -compress JPEG -quality 95 pic.tif", 3, 2}, // RGB as it writes it
        {"convert src.pgm -compress JPEG -quality 95 pic.tif", 1, 1},
    };
    for (const auto& c : cases) {
        if (std::string(c.command).starts_with("convert") && !haveImageMagick)
            continue;
        SCOPED_TRACE(testing::Message() << c.command << ", " << c.channels << " channels");
        const jpeg_test::Picture source = smoothPicture(150, 70, c.channels);
        const std::string netpbm = c.channels == 1 ? "src.pgm" : "src.ppm";
        writeNetpbm(netpbm, source);
        ASSERT_EQ(run("ppm2tiff " + netpbm + " src.tif && " + c.command), 0);
        tiff_test::TiffSegments f;
        ASSERT_TRUE(tiff_test::readTiffSegments(folder / "pic.tif", f));
        ASSERT_EQ(f.compression, 7u);
        ASSERT_EQ(f.photometric, c.photometric);
        Samples reference;
        ASSERT_TRUE(stbDecodeTiff(f, reference));

        ASSERT_EQ(view("pic.tif", readFile(folder / "pic.tif"), "R 31 "), viewer_test::kReturned)
            << screenRow(0);
        EXPECT_EQ(viewer::decodedRowCount(), 70u);
        const Bytes shown = screen(150, 70, c.channels);
        const jpeg_test::Agreement withStb = jpeg_test::compare(shown, reference.samples);
        EXPECT_LE(withStb.maxDifference, 2);
        EXPECT_GE(psnr(shown, source.samples), 38.0);
        startMachine(pc::MachineOptions{});
    }
}

// A strip may hold a whole JPEG file, its tables in it, without a JPEGTables tag: the
// tests' own writer's baseline and extended files, one strip each.
TEST_F(TiffJpeg, StripsWithTheirOwnTables) {
    for (const int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        const jpeg_test::Picture p = jpeg_test::testPicture(40, 24, channels, 5);
        // Two strips of 16 and 8 rows, each a file of its own.
        std::vector<Bytes> strips;
        Samples reference{40, 24, channels, {}};
        for (int top : {0, 16}) {
            jpeg_test::Picture part{40, top == 0 ? 16 : 8, channels, {}};
            part.samples.assign(p.samples.begin() + long(top) * 40 * channels,
                                p.samples.begin() + long(top + part.height) * 40 * channels);
            const Bytes file = jpeg_test::writeSequential(jpeg_test::makeCoefficients(
                part, channels == 1 ? jpeg_test::Sampling{1, 1} : jpeg_test::Sampling{2, 2}));
            const jpeg_test::Reference r = jpeg_test::stbDecode(file, channels);
            ASSERT_FALSE(r.samples.empty());
            reference.samples.insert(reference.samples.end(), r.samples.begin(), r.samples.end());
            strips.push_back(file);
        }
        tiff_test::TiffFile f;
        f.entries = {tiff_test::longs(256, {40}),
                     tiff_test::longs(257, {24}),
                     tiff_test::shorts(258, std::vector<uint32_t>(size_t(channels), 8)),
                     tiff_test::shorts(259, {7}),
                     tiff_test::shorts(262, {channels == 1 ? 1u : 6u}),
                     tiff_test::shorts(277, {uint32_t(channels)}),
                     tiff_test::longs(278, {16})};
        f.strips = strips;
        ASSERT_EQ(view("pic.tif", f.build(), "R 31 "), viewer_test::kReturned) << screenRow(0);
        EXPECT_EQ(viewer::decodedRowCount(), 24u);
        EXPECT_LE(jpeg_test::compare(screen(40, 24, channels), reference.samples).maxDifference, 2);
        startMachine(pc::MachineOptions{});
    }
}

// Streams the viewer does not decode in a TIFF file: a progressive one, one whose component
// count is not the picture's, and a palette picture.
TEST_F(TiffJpeg, RefusedStreams) {
    const jpeg_test::Picture p = jpeg_test::testPicture(16, 16, 3, 2);
    const jpeg_test::Coefficients co = jpeg_test::makeCoefficients(p, jpeg_test::Sampling{1, 1});
    const Bytes progressive = jpeg_test::writeProgressive(co, jpeg_test::fullProgressiveScript(3));
    const Bytes sequential = jpeg_test::writeSequential(co);
    auto file = [](const Bytes& strip, uint32_t samples, uint32_t photometric) {
        tiff_test::TiffFile f;
        f.entries = {tiff_test::longs(256, {16}),
                     tiff_test::longs(257, {16}),
                     tiff_test::shorts(258, std::vector<uint32_t>(samples, 8)),
                     tiff_test::shorts(259, {7}),
                     tiff_test::shorts(262, {photometric}),
                     tiff_test::shorts(277, {samples})};
        f.strips = {strip};
        return f.build();
    };
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"progressive", file(progressive, 3, 6), "File has compression scheme not supported."},
        {"three components in a grey picture", file(sequential, 1, 1),
         "Header corrupt, aborting..."},
        {"a palette picture", file(sequential, 1, 3),
         "File type not supported yet by this program."},
        {"no JPEG stream", file(Bytes(64, 0x55), 3, 6), "Header corrupt, aborting..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rejection(c.file), c.message);
        startMachine(pc::MachineOptions{});
    }
}

// A broken stream after the first strip ends the picture with the rows before it; the
// first strip's is refused (above).
TEST_F(TiffJpeg, BrokenStripAfterTheFirstEndsThePicture) {
    const jpeg_test::Picture p = jpeg_test::testPicture(24, 32, 1, 4);
    jpeg_test::Picture top{24, 16, 1, {p.samples.begin(), p.samples.begin() + 24 * 16}};
    const Bytes first =
        jpeg_test::writeSequential(jpeg_test::makeCoefficients(top, jpeg_test::Sampling{1, 1}));
    const jpeg_test::Reference r = jpeg_test::stbDecode(first, 1);
    ASSERT_FALSE(r.samples.empty());
    Bytes truncatedHeader(first.begin(), first.begin() + 30);
    for (const Bytes& second : {Bytes(40, 0x55), truncatedHeader}) {
        tiff_test::TiffFile f;
        f.entries = {tiff_test::longs(256, {24}), tiff_test::longs(257, {32}),
                     tiff_test::shorts(258, {8}), tiff_test::shorts(259, {7}),
                     tiff_test::shorts(262, {1}), tiff_test::longs(278, {16})};
        f.strips = {first, second};
        ASSERT_EQ(view("pic.tif", f.build(), "R 31 "), viewer_test::kReturned) << screenRow(0);
        EXPECT_EQ(viewer::decodedRowCount(), 16u);
        EXPECT_LE(jpeg_test::compare(screen(24, 16, 1), r.samples).maxDifference, 2);
        startMachine(pc::MachineOptions{});
    }
}

} // namespace
