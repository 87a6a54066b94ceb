// Header probes on pictures written by other programs at test time (ImageMagick,
// GraphicsMagick, netpbm, Pillow, gifsicle, libtiff's tools; JPEG pictures by
// stb_image_write): every row the screen shows equals the row that a reading of the same
// header by tests/env/tools/header_rows.py gives, and the width and height equal what
// ImageMagick's identify (libtiff's tiffinfo for TIFF files) reports. A row whose writer is
// not installed is left out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "info_machine.h"

#ifdef KAV_HAVE_STB_IMAGE_WRITE
#include <stb/stb_image_write.h>
#endif

namespace kav {
namespace {

// Makes one small picture with ImageMagick, lets each installed program turn it into a GIF, PCX,
// TIFF or EPS file, and compares the ten rows read back from the screen with ten lines printed by
// a separate reader script. The commands go through run, which works inside the picture folder,
// and expectSameRows does the comparing, with rows 2 and 3 holding width and height. The JPEG test
// makes its files in-process but ends in the same comparison.
const char* const kPillow = "/usr/bin/python3 -c \"from PIL import Image; ";

struct Writer {
    // A command for "PIL" is only the tail of a Python call: kPillow is put before it and opens
    // the double quote that the command's last character closes.
    const char* command; // run in the picture folder
    const char* file;
    const char* needs; // the program it takes, or "PIL"
};

// Order matters, because some rows read files that earlier rows made: g07 is built from g05, t02
// from t01 and t15 from t13. The tiffset rows rewrite only tag 259, Compression, and leave the
// strips as they were, so they serve for reading headers and not for decoding.
const Writer kWriters[] = {
    // GIF, 87a and 89a, interlaced and not, with and without extension blocks
    {"convert photo.png -colors 16 g01.gif", "g01.gif", "convert"},
    {"convert photo.png -colors 64 -interlace GIF g02.gif", "g02.gif", "convert"},
    {"gm convert photo.png -colors 32 g03.gif", "g03.gif", "gm"},
    {"gm convert photo.png -interlace Line g04.gif", "g04.gif", "gm"},
    {"pamtogif photo16.ppm > g05.gif", "g05.gif", "pamtogif"},
    {"pamtogif -interlace photo16.ppm > g06.gif", "g06.gif", "pamtogif"},
    {"gifsicle -i --comment 'one comment' --loopcount=3 --delay 5 g05.gif > g07.gif", "g07.gif",
     "gifsicle"},
    {"gifsicle --delay 10 --loopcount=forever g01.gif g03.gif > g08.gif", "g08.gif", "gifsicle"},
    {"Image.open('photo.png').convert('P').save('g09.gif', interlace=False)\"", "g09.gif", "PIL"},
    {"Image.open('photo.png').convert('L').save('g10.gif', interlace=True)\"", "g10.gif", "PIL"},
    // PCX of every bit and plane layout the writers make
    {"ppmtopcx photo.ppm > x01.pcx", "x01.pcx", "ppmtopcx"},
    {"ppmtopcx -24bit photo.ppm > x02.pcx", "x02.pcx", "ppmtopcx"},
    {"ppmtopcx photo16.ppm > x03.pcx", "x03.pcx", "ppmtopcx"},
    {"ppmtopcx -planes=4 photo16.ppm > x04.pcc", "x04.pcc", "ppmtopcx"},
    {"ppmtopcx -packed photo16.ppm > x05.pcx", "x05.pcx", "ppmtopcx"},
    {"ppmtopcx -packed photo4.ppm > x06.pcx", "x06.pcx", "ppmtopcx"},
    {"ppmtopcx photo4.ppm > x07.pcx", "x07.pcx", "ppmtopcx"},
    {"ppmtopcx photo.pbm > x08.pcx", "x08.pcx", "ppmtopcx"},
    {"convert photo.png -depth 8 x09.pcx", "x09.pcx", "convert"},
    {"gm convert photo.png -depth 8 x10.pcc", "x10.pcc", "gm"},
    {"Image.open('photo.png').convert('1').save('x11.pcx')\"", "x11.pcx", "PIL"},
    {"Image.open('photo.png').convert('L').save('x12.pcx')\"", "x12.pcx", "PIL"},
    {"Image.open('photo.png').convert('RGB').save('x13.pcx')\"", "x13.pcx", "PIL"},
    // TIFF: both byte orders and every compression the table names
    {"ppm2tiff photo.ppm t01.tif", "t01.tif", "ppm2tiff"},
    {"tiffcp -c lzw t01.tif t02.tif", "t02.tif", "tiffcp"},
    {"tiffcp -B -c packbits t01.tif t03.tif", "t03.tif", "tiffcp"},
    {"tiffcp -c g3 bilevel.tif t04.tif", "t04.tif", "tiffcp"},
    {"tiffcp -B -c g4 bilevel.tif t05.tif", "t05.tif", "tiffcp"},
    {"convert photo.png -depth 8 -compress Zip t06.tif", "t06.tif", "convert"},
    {"convert photo.png -colorspace Gray -depth 8 -define tiff:endian=msb -compress LZW t07.tif",
     "t07.tif", "convert"},
    {"convert photo.png -colors 16 -type Palette -depth 4 t08.tif", "t08.tif", "convert"},
    {"convert photo.png -depth 16 t09.tif", "t09.tif", "convert"},
    {"gm convert photo.png -depth 8 -compress None -endian MSB t10.tif", "t10.tif", "gm"},
    {"gm convert photo.png -monochrome -compress Fax t11.tif", "t11.tif", "gm"},
    {"pnmtotiff -packbits photo.pgm > t12.tif", "t12.tif", "pnmtotiff"},
    {"pnmtotiff -none photo.pbm > t13.tif", "t13.tif", "pnmtotiff"},
    {"Image.open('photo.png').convert('RGB').save('t14.tif', compression='tiff_lzw')\"", "t14.tif",
     "PIL"},
    {"cp t13.tif t15.tif && tiffset -s 259 2 t15.tif", "t15.tif", "tiffset"},
    {"cp t13.tif t16.tif && tiffset -s 259 32771 t16.tif", "t16.tif", "tiffset"},
    {"cp t01.tif t17.tif && tiffset -s 259 32766 t17.tif", "t17.tif", "tiffset"},
    {"cp t01.tif t18.tif && tiffset -s 259 32809 t18.tif", "t18.tif", "tiffset"},
    {"cp t01.tif t19.tif && tiffset -s 259 32900 t19.tif", "t19.tif", "tiffset"},
    {"cp t01.tif t20.tif && tiffset -s 259 32901 t20.tif", "t20.tif", "tiffset"},
    // EPS with a TIFF preview
    {"gm convert photo.png -depth 8 EPT:e01.eps", "e01.eps", "gm"},
    {"gm convert photo.png EPT:e02.eps", "e02.eps", "gm"},
    {"convert photo.png EPT2:e03.eps", "e03.eps", "convert"},
};

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // system returns a wait status, not the exit code: on Linux a command that exits with 1 gives
    // 256, which is unpacked to 1 here. A command ended by a signal, or a shell that could not be
    // started, gives -1, so it never passes for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pillow is a Python module and not a program on the path, so it is looked for by importing it;
// the other names are looked up by the shell.
bool installed(const char* needs) {
    if (std::string(needs) == "PIL")
        return shell("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
    return shell(std::string("command -v ") + needs + " >/dev/null 2>&1") == 0;
}

// Collects the whole output before splitting it, since a chunk of 256 bytes can end in the middle
// of a line. Blank lines stay as empty strings, which the row comparison needs because a blank row
// is still one of the ten. A pipe that cannot be opened gives an empty list, which the callers'
// size checks catch.
std::vector<std::string> outputLines(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::string text;
    char chunk[256];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        text.append(chunk, n);
    pclose(pipe);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct ForeignHeaders : test::InfoMachine {
    int run(const std::string& command) {
        // The parentheses make the redirection cover a whole chain such as cp followed by tiffset,
        // while a "> g05.gif" inside the command keeps its own target. If cd fails, the command is
        // not run and the result is not 0.
        return shell("cd '" + root.string() + "' && (" + command + ") >/dev/null 2>&1");
    }

    // The rows of the screen and of the reader for one file, and the size another tool
    // reports.
    void expectSameRows(const std::string& file, bool withSize) {
        const std::string path = (root / file).string();
        std::vector<std::string> expected =
            outputLines("/usr/bin/python3 " HEADER_ROWS_READER " '" + path + "'");
        // Must come before any indexing of the rows. An ASSERT leaves only this function, so the
        // caller's loop goes on with the next picture.
        ASSERT_EQ(expected.size(), 10u);
        std::vector<std::string> shown = probeRows(file);
        EXPECT_EQ(shown, expected);
        EXPECT_NE(shown[0], ""); // every file here has a version row
        // A blank width row leaves nothing to compare with the second tool.
        if (withSize && !expected[2].empty()) {
            // Both tools are brought to the form "37 23". For TIFF, sed keeps only the numbers of
            // the line with the image width and length; for the rest, identify prints one line per
            // image, of which the first is used, so an animation is compared by its first frame.
            std::string tool =
                file.find(".tif") != std::string::npos
                    ? "tiffinfo '" + path +
                          "' 2>/dev/null | sed -n 's/.*Image Width: \\([0-9]*\\) Image Length: "
                          "\\([0-9]*\\).*/\\1 \\2/p'"
                    : "identify -ping -format '%w %h\\n' '" + path + "' 2>/dev/null";
            std::vector<std::string> size = outputLines(tool);
            ASSERT_FALSE(size.empty());
            EXPECT_EQ(size[0], shown[2] + " " + shown[3]);
        }
    }
};

TEST_F(ForeignHeaders, EveryRowEqualsAnIndependentReading) {
    // Every source picture is made by convert, so without it there is nothing for the other
    // writers to read.
    if (shell("command -v convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    // The variants feed writers that choose their layout by colour count: photo16 has at most 16
    // colours, photo4 at most 4, and photo.pbm is bilevel. The width of 37 is no multiple of 8, so
    // a packed 1-bit row takes 5 bytes, the last one partly padding.
    ASSERT_EQ(run("convert -size 37x23 gradient:red-blue -depth 8 photo.png && "
                  "convert photo.png -depth 8 photo.ppm && "
                  "convert photo.png -depth 8 -colors 16 photo16.ppm && "
                  "convert photo.png -depth 8 -colors 4 photo4.ppm && "
                  "convert photo.png -monochrome photo.pbm && "
                  "convert photo.png -depth 8 -colorspace Gray photo.pgm && "
                  "convert photo.pbm -compress None bilevel.tif"),
              0);
    int tried = 0;
    for (const Writer& writer : kWriters) {
        if (!installed(writer.needs))
            continue;
        SCOPED_TRACE(writer.command);
        std::string command = writer.command;
        if (std::string(writer.needs) == "PIL")
            command = kPillow + command;
        // A writer that is installed but fails ends the test here, so no later row is tried.
        ASSERT_EQ(run(command), 0);
        std::string file = writer.file;
        // For EPS files only the rows are compared, and the size tools are not asked.
        expectSameRows(file, file.find(".eps") == std::string::npos);
        ++tried;
    }
    std::printf("%d pictures of other writers probed\n", tried);
    // A run in which no writer was found counts as skipped, so it cannot be mistaken for a passed
    // comparison.
    if (tried == 0)
        GTEST_SKIP() << "no writer is installed";
}

#ifdef KAV_HAVE_STB_IMAGE_WRITE
TEST_F(ForeignHeaders, JpegPicturesOfStbImageWrite) {
    const struct {
        const char* file;
        int width, height, components, quality;
    } pictures[] = {{"j01.jpg", 37, 23, 3, 90},
                    {"j02.jif", 640, 480, 1, 75},
                    {"j03.jpg", 1, 1, 4, 10},
                    {"j04.jpg", 1200, 3, 3, 100}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.file);
        // The cast to size_t comes first so that the whole product is computed in that type; 640 x
        // 480 x 1 gives 307200 bytes.
        std::vector<uint8_t> pixels(size_t(p.width) * p.height * p.components);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 7);
        // stb_image_write returns 0 on failure, so any other value means that the file was
        // written.
        ASSERT_NE(stbi_write_jpg((root / p.file).c_str(), p.width, p.height, p.components,
                                 pixels.data(), p.quality),
                  0);
        expectSameRows(p.file, true);
    }
}
#endif

} // namespace
} // namespace kav
