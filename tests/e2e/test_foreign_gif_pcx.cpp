// GIF and PCX pictures written by other programs (ImageMagick, GraphicsMagick, netpbm,
// Pillow, gifsicle) at test time, each shown by `kav view --mode 31` and compared pixel for
// pixel with netpbm's decode of the same file (giftopnm, pcxtoppm); the quantized modes
// against the TIFF viewer on the same pixels; secured pictures against their sources; the
// thumbnail runs; and the refusals with their messages. A row whose writer is not
// installed is left out.
#include <cstring>

#include "tests/e2e/foreign_folder.h"
#include "tests/viewer/secured_writer.h"

namespace {

using namespace foreign_test;

// A binary PPM (P6 with a maximum of 255), as netpbm's decoders write it.
bool readPpm(const Bytes& file, Decoded& picture) {
    size_t at = 0;
    uint32_t fields[3] = {};
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6')
        return false;
    at = 2;
    for (uint32_t& field : fields) {
        while (at < file.size() && std::isspace(file[at]))
            ++at;
        while (at < file.size() && std::isdigit(file[at]))
            field = field * 10 + (file[at++] - '0');
    }
    ++at; // the one white-space byte before the pixels
    picture.width = fields[0], picture.height = fields[1];
    if (fields[2] != 255 || file.size() < at + size_t(3) * picture.width * picture.height)
        return false;
    picture.rgb.assign(file.begin() + long(at),
                       file.begin() + long(at + size_t(3) * picture.width * picture.height));
    return true;
}

class ForeignGifPcx : public ForeignFolder {
  protected:
    void SetUp() override {
        if (shell("command -v giftopnm >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "netpbm is not installed";
        ForeignFolder::SetUp();
    }

    // The reference decode: the PPM that `command` writes to standard output.
    bool decode(const std::string& command, Decoded& picture) const {
        return run(command + " > reference.ppm") == 0 &&
               readPpm(readFile(folder / "reference.ppm"), picture);
    }

    // Writes `name` with `writer`, shows it in mode 31 and compares it with `reference`.
    void expectWriterShown(const std::string& writer, const std::string& name,
                           const std::string& reference) {
        SCOPED_TRACE(writer);
        std::filesystem::remove(folder / name);
        ASSERT_EQ(run(writer), 0);
        Decoded picture;
        ASSERT_TRUE(decode(reference, picture));
        pc::Image image;
        ASSERT_EQ(view(name, "--mode 31", image), 0);
        expectShown(image, picture);
    }

    static bool sameScreen(const pc::Image& a, const pc::Image& b) {
        return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
    }
};

// Writers of pic.gif: 256 colours and fewer, grey, two colours, interlaced and not.
const char* const kGifWriters[] = {
    "convert photo.png pic.gif",
    "convert photo.png -interlace GIF pic.gif",
    "convert photo.png -colors 16 pic.gif",
    "convert photo.png -colors 4 -interlace GIF pic.gif",
    "convert photo.pbm pic.gif",
    "convert photo.pgm pic.gif",
    "gm convert photo.png pic.gif",
    "gm convert photo.png -interlace Line pic.gif",
    "pnmquant 256 photo.ppm | ppmtogif > pic.gif",
    "pnmquant 200 photo.ppm | ppmtogif -interlace > pic.gif",
    "pnmquant 7 photo.ppm | ppmtogif -sort > pic.gif",
    "ppmtogif photo.pbm > pic.gif",
    "/usr/bin/python3 -c \"from PIL import Image; "
    "Image.open('photo.png').convert('P').save('pic.gif')\"", // interlaced
    "/usr/bin/python3 -c \"from PIL import Image; "
    "Image.open('photo.png').convert('P').save('pic.gif', interlace=False)\"",
    "/usr/bin/python3 -c \"from PIL import Image; "
    "Image.open('photo.png').convert('L').save('pic.gif', optimize=False)\"",
    "convert photo.png source.gif && gifsicle --interlace source.gif > pic.gif",
    "convert photo.png -colors 64 source.gif && gifsicle -O3 source.gif > pic.gif",
    "convert -seed 3 -size 1x1 plasma:fractal pic.gif",
    "convert -seed 3 -size 1500x1100 plasma:fractal -interlace GIF pic.gif",
};

TEST_F(ForeignGifPcx, EveryGifWriterShowsThePixelsOfNetpbmsDecode) {
    for (const char* writer : kGifWriters)
        if (installed(writer))
            expectWriterShown(writer, "pic.gif", "giftopnm pic.gif | ppmtoppm");
}

// Writers of pic.pcx with the reference decode of each: netpbm for the run-length files,
// the source itself or ImageMagick for GraphicsMagick's uncompressed ones, which netpbm
// and Pillow do not read.
const struct {
    const char* writer;
    const char* reference;
} kPcxWriters[] = {
    {"convert photo.png pic.pcx", "pcxtoppm pic.pcx"},               // 8 bits x 3 planes
    {"convert photo.png -type Palette pic.pcx", "pcxtoppm pic.pcx"}, // 8 bits x 1 plane
    {"convert photo.png -colors 16 pic.pcx", "pcxtoppm pic.pcx"},
    {"convert photo.pbm pic.pcx", "pcxtoppm pic.pcx"}, // 1 bit x 1 plane
    {"convert photo.pgm pic.pcx", "pcxtoppm pic.pcx"},
    {"ppmtopcx photo.ppm > pic.pcx", "pcxtoppm pic.pcx"},
    {"ppmtopcx -24bit photo.ppm > pic.pcx", "pcxtoppm pic.pcx"},
    {"pnmquant 256 photo.ppm | ppmtopcx > pic.pcx", "pcxtoppm pic.pcx"},
    {"pnmquant 16 photo.ppm | ppmtopcx > pic.pcx", "pcxtoppm pic.pcx"},         // 1 bit x 4 planes
    {"pnmquant 8 photo.ppm | ppmtopcx > pic.pcx", "pcxtoppm pic.pcx"},          // 1 bit x 3 planes
    {"pnmquant 4 photo.ppm | ppmtopcx > pic.pcx", "pcxtoppm pic.pcx"},          // 1 bit x 2 planes
    {"pnmquant 4 photo.ppm | ppmtopcx -packed > pic.pcx", "pcxtoppm pic.pcx"},  // 2 bits
    {"pnmquant 16 photo.ppm | ppmtopcx -packed > pic.pcx", "pcxtoppm pic.pcx"}, // 4 bits
    {"pnmquant 2 photo.ppm | ppmtopcx -packed > pic.pcx", "pcxtoppm pic.pcx"},
    {"ppmtopcx photo.pbm > pic.pcx", "pcxtoppm pic.pcx"},
    {"ppmtopcx -8bit photo.pgm > pic.pcx", "pcxtoppm pic.pcx"},
    {"/usr/bin/python3 -c \"from PIL import Image; "
     "Image.open('photo.png').convert('P').save('pic.pcx')\"",
     "pcxtoppm pic.pcx"},
    {"/usr/bin/python3 -c \"from PIL import Image; "
     "Image.open('photo.png').convert('RGB').save('pic.pcx')\"",
     "pcxtoppm pic.pcx"},
    {"/usr/bin/python3 -c \"from PIL import Image; "
     "Image.open('photo.png').convert('1').save('pic.pcx')\"",
     "pcxtoppm pic.pcx"},
    {"/usr/bin/python3 -c \"from PIL import Image; "
     "Image.open('photo.png').convert('L').save('pic.pcx')\"",
     "pcxtoppm pic.pcx"},
    {"gm convert photo.png pic.pcx", "cat photo.ppm"},
    {"gm convert photo.png -type Palette pic.pcx", "convert pic.pcx ppm:-"},
    {"convert -seed 3 -size 1x1 plasma:fractal pic.pcx", "pcxtoppm pic.pcx"},
    {"convert -seed 3 -size 1500x1100 plasma:fractal pic.pcx", "pcxtoppm pic.pcx"},
};

TEST_F(ForeignGifPcx, EveryPcxWriterShowsThePixelsOfTheReferenceDecode) {
    for (const auto& pcx : kPcxWriters)
        if (installed(pcx.writer))
            expectWriterShown(pcx.writer, "pic.pcx", pcx.reference);
    // The same file under the other extension goes to the same viewer.
    ASSERT_EQ(run("convert photo.png -colors 16 pcx:pic.pcc"), 0);
    Decoded picture;
    ASSERT_TRUE(decode("pcxtoppm pic.pcc", picture));
    pc::Image image;
    ASSERT_EQ(view("pic.pcc", "--mode 31", image), 0);
    expectShown(image, picture);
}

// An image smaller than its logical screen, at a position inside it: the rest of the
// screen in the background colour; an image with its own (local) colour table.
TEST_F(ForeignGifPcx, GifImagePositionAndLocalColourTable) {
    if (!installed("gifsicle"))
        GTEST_SKIP() << "gifsicle is not installed";
    ASSERT_EQ(run("convert photo.png -colors 32 source.gif && "
                  "gifsicle -S 200x100 -p 30,20 source.gif > pic.gif"),
              0);
    Decoded source;
    ASSERT_TRUE(decode("giftopnm source.gif | ppmtoppm", source));
    const Bytes gif = readFile(folder / "pic.gif");
    ASSERT_GE(gif.size(), 13u + 96);
    const uint8_t* background = &gif[13 + 3 * gif[11]]; // its entry in the global table
    Decoded screen{200, 100, Bytes(3 * 200 * 100)};
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 200; ++x) {
            const bool inside =
                x >= 30 && x < 30 + source.width && y >= 20 && y < 20 + source.height;
            const uint8_t* colour =
                inside ? &source.rgb[3 * ((y - 20) * source.width + x - 30)] : background;
            std::memcpy(&screen.rgb[3 * (y * 200 + x)], colour, 3);
        }
    pc::Image image;
    ASSERT_EQ(view("pic.gif", "--mode 31", image), 0);
    expectShown(image, screen);

    // The global table moved into the image descriptor as a local one, and a global table
    // of other colours left in its place.
    ASSERT_EQ(run("convert photo.png -colors 64 source.gif"), 0);
    Bytes file = readFile(folder / "source.gif");
    ASSERT_TRUE(file[10] & 0x80);
    const size_t tableBytes = 3u << ((file[10] & 7) + 1);
    const Bytes table(file.begin() + 13, file.begin() + long(13 + tableBytes));
    for (size_t i = 13; i < 13 + tableBytes; ++i)
        file[i] = uint8_t(255 - file[i]);
    size_t at = 13 + tableBytes;
    while (at < file.size() && file[at] == 0x21) { // extensions up to the image
        at += 2;
        while (at < file.size() && file[at] != 0)
            at += file[at] + 1u;
        ++at;
    }
    ASSERT_LT(at + 10, file.size());
    ASSERT_EQ(file[at], 0x2C);
    file[at + 9] = uint8_t(0x80 | (file[10] & 7));
    file.insert(file.begin() + long(at + 10), table.begin(), table.end());
    writeFile(folder / "local.gif", file);
    Decoded local;
    ASSERT_TRUE(decode("giftopnm local.gif | ppmtoppm", local));
    ASSERT_EQ(view("local.gif", "--mode 31", image), 0);
    expectShown(image, local);
}

// In the 16 and 256-colour modes a GIF or PCX gives the screen the TIFF viewer gives for
// the same pixels: an RGB TIFF of the reference decode for the 24-bit PCX and for palette
// pictures quantized in 16 colours, a palette TIFF where the palette is loaded directly.
TEST_F(ForeignGifPcx, QuantizedModesGiveTheColoursOfTheSamePixels) {
    ASSERT_EQ(run("convert photo.png rgb.pcx && pcxtoppm rgb.pcx > rgb.ppm && "
                  "convert rgb.ppm -compress None rgb-pcx.tif && "
                  "convert photo.png palette.gif && giftopnm palette.gif > palette.ppm && "
                  "convert palette.ppm -compress None rgb-gif.tif && "
                  "convert palette.gif -type Palette -compress None palette-gif.tif"),
              0);
    const struct {
        const char* picture;
        const char* tiff;
        const char* options;
    } cases[] = {
        {"rgb.pcx", "rgb-pcx.tif", "--mode 4 --onepass --dither"},
        {"rgb.pcx", "rgb-pcx.tif", "--mode 9 --twopass --dither"},
        {"rgb.pcx", "rgb-pcx.tif", "--mode 16 --twopass --nodither --aspect"},
        {"rgb.pcx", "rgb-pcx.tif", "--mode 12 --greyscale"},
        {"palette.gif", "rgb-gif.tif", "--mode 4 --twopass --dither"},
        {"palette.gif", "rgb-gif.tif", "--mode 3 --onepass --nodither --aspect"},
        {"palette.gif", "palette-gif.tif", "--mode 9"},
        {"palette.gif", "palette-gif.tif", "--mode 7 --greyscale --aspect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture << " " << c.options);
        pc::Image shown, reference;
        ASSERT_EQ(view(c.picture, c.options, shown), 0);
        ASSERT_EQ(view(c.tiff, c.options, reference), 0);
        EXPECT_TRUE(sameScreen(shown, reference));
    }
}

// Secured pictures (secured with the system's cipher, the PCX with and without its palette
// copy) show the screen of their sources.
TEST_F(ForeignGifPcx, SecuredGifAndPcxShowTheirSourcesScreen) {
    ASSERT_EQ(run("convert photo.png -interlace GIF pic.gif && "
                  "convert photo.png -type Palette pic.pcx && convert photo.png rgb.pcx"),
              0);
    const uint8_t key[5] = {0x5A, 0x01, 0xC7, 0x33, 0x9E};
    auto secure = [&](const char* source, const char* format, bool paletteCopy) {
        const Bytes file = readFile(folder / source);
        Bytes stream(10, ' ');
        stream.reserve(10 + 768 + file.size());
        if (paletteCopy)
            stream.insert(stream.end(), file.end() - 768, file.end());
        stream.insert(stream.end(), file.begin(), file.end());
        Bytes secured = secured_test::securedFile(stream, format, key);
        secured[5] = paletteCopy ? 1 : 0;
        writeFile(folder / "pic.sec", secured);
    };
    const struct {
        const char* source;
        const char* format;
        bool paletteCopy;
        const char* options;
    } cases[] = {
        {"pic.gif", "GIF", false, "--mode 31"}, {"pic.gif", "GIF", false, "--mode 9"},
        {"pic.pcx", "PCX", true, "--mode 31"},  {"pic.pcx", "PCX", true, "--mode 4"},
        {"pic.pcx", "PCX", false, "--mode 31"}, {"rgb.pcx", "PCC", false, "--mode 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.format << " " << c.options);
        secure(c.source, c.format, c.paletteCopy);
        pc::Image secured, plain;
        ASSERT_EQ(view("pic.sec", c.options, secured), 0);
        ASSERT_EQ(view(c.source, c.options, plain), 0);
        EXPECT_TRUE(sameScreen(secured, plain));
    }
    // A palette copy of other colours wins over the palette at the file's end: the copy
    // is what a secured PCX's first block gives.
    Bytes file = readFile(folder / "pic.pcx");
    Bytes stream(10, ' ');
    stream.insert(stream.end(), 768, 0xFF);
    stream.insert(stream.end(), file.begin(), file.end());
    Bytes white = secured_test::securedFile(stream, "PCX", key);
    white[5] = 1;
    writeFile(folder / "pic.sec", white);
    pc::Image image;
    ASSERT_EQ(view("pic.sec", "--mode 31", image), 0);
    for (uint32_t x = 0; x < 123; ++x)
        EXPECT_EQ(image.rgb[3 * x], 255) << x;
}

TEST_F(ForeignGifPcx, ThumbnailRunsWriteTheThumbnailFileOfTheExtension) {
    ASSERT_EQ(run("convert -seed 5 -size 300x200 plasma:fractal pic.gif && "
                  "convert pic.gif pic.pcx && convert pic.gif -colors 16 pcx:pic.pcc"),
              0);
    for (const char* name : {"pic.gif", "pic.pcx", "pic.pcc"}) {
        SCOPED_TRACE(name);
        pc::Image image;
        ASSERT_EQ(view(name, "--thumb", image), 0);
        const std::string thumbName = std::string("pic.") + (name[4] == 'g'   ? "gft"
                                                             : name[6] == 'x' ? "pxt"
                                                                              : "pct");
        const Bytes thumb = readFile(folder / thumbName);
        ASSERT_GE(thumb.size(), 9u);
        EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 5), "THUMB");
        const uint32_t width = thumb[5] | thumb[6] << 8, height = thumb[7] | thumb[8] << 8;
        EXPECT_GE(width, 80u);
        EXPECT_LE(width, 86u);
        EXPECT_GE(height, 50u);
        EXPECT_LE(height, 86u);
        EXPECT_EQ(thumb.size(), 9 + width * height / 2);
    }
}

// Files the viewers refuse: the message on the text screen, exit code 10.
TEST_F(ForeignGifPcx, RefusedFilesShowTheirMessageAndExitWith10) {
    ASSERT_EQ(run("convert photo.png photo.gif && convert photo.png -colors 16 photo16.pcx"), 0);
    const Bytes gif = readFile(folder / "photo.gif");
    const Bytes pcx = readFile(folder / "photo16.pcx");
    auto patched = [](Bytes file, size_t at, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
        return file;
    };
    Bytes noImage(gif.begin(), gif.begin() + 13 + long(3u << ((gif[10] & 7) + 1)));
    noImage.push_back(0x3B);
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"pic.gif", readFile(folder / "photo.png"), "File is not a GIF picture."},
        {"pic.gif", Bytes(gif.begin(), gif.begin() + 5), "File is not a GIF picture."},
        {"pic.gif", noImage, "GIF file holds no picture."},
        {"pic.gif", patched(noImage, noImage.size() - 1, {0x99}),
         "GIF header corrupt, aborting..."},
        {"pic.pcx", readFile(folder / "photo.png"), "File is not a PCX picture."},
        {"pic.pcx", patched(pcx, 1, {9}), "File is not a PCX picture."},
        {"pic.pcx", patched(pcx, 65, {4}), "PCX type not supported yet by this program."},
        {"pic.pcx", patched(pcx, 2, {2}), "PCX type not supported yet by this program."},
        {"pic.pcx", patched(pcx, 4, {200, 0}), "PCX header corrupt, aborting..."}, // xMin
        {"pic.pcx", patched(pcx, 66, {2, 0}), "PCX header corrupt, aborting..."},  // lines
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        writeFile(folder / c.name, c.file);
        pc::Image image;
        EXPECT_EQ(view(c.name, "--mode 9", image), 10);
        EXPECT_EQ(screenText(), c.message);
    }
    // PCX with 4 planes of 8 bits, as ImageMagick writes a picture with transparency.
    ASSERT_EQ(run("convert photo.png -alpha set -channel A -evaluate set 50% pic.pcx"), 0);
    pc::Image image;
    EXPECT_EQ(view("pic.pcx", "--mode 9", image), 10);
    EXPECT_EQ(screenText(), "PCX type not supported yet by this program.");
}

} // namespace
