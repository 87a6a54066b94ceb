// TIFF pictures written by other programs (ImageMagick, GraphicsMagick, libtiff's tools,
// netpbm, Pillow) at test time, each shown by `kav view --mode 31` and compared pixel for
// pixel with libtiff's own decode of the same file (tiff2rgba); the kinds the viewer does
// not read end with their message on the text screen and exit code 10. A row whose writer
// is not installed is left out; the test is skipped when none is.
#include "tests/e2e/foreign_folder.h"
#include "tests/one_processor.h"

namespace {

using namespace foreign_test;

// Reads a little-endian number: 2 bytes when size is 2, otherwise 4. A read that would pass the
// end of `b` gives 0 instead of failing, so a bad offset shows up in the callers as a zero count
// or value. The bytes C5 D0 D3 C6 read with size 4 give 0xC6D3D0C5.
uint32_t get(const Bytes& b, size_t at, int size) {
    if (at + size_t(size) > b.size())
        return 0;
    // The fourth byte is widened to unsigned before its shift; as a plain int, a byte of 0x80 or
    // more would be shifted into the sign bit.
    return size == 2
               ? uint32_t(b[at] | b[at + 1] << 8)
               : uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// Reads the uncompressed little-endian 3-sample file that `tiff2rgba -c none -n` writes.
bool readRgbTiff(const Bytes& file, Decoded& picture) {
    // The 8-byte header must be present, and "II" marks little-endian order, the only order get()
    // reads.
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I')
        return false;
    // Bytes 4 to 7 hold the offset of the first directory. Directories chained after it are not
    // followed.
    const size_t ifd = get(file, 4, 4);
    std::vector<uint32_t> offsets, counts;
    uint32_t samples = 0, fillOrder = 1;
    // An `ifd` past the end of the file makes `n` 0. The loop then does nothing, `samples` stays 0
    // and the check after the loop returns false.
    for (uint32_t i = 0, n = get(file, ifd, 2); i < n; ++i) {
        // The directory is a 2-byte entry count followed by 12-byte entries: tag (2), type (2),
        // value count (4), then the values or their offset (4).
        const size_t entry = ifd + 2 + 12 * size_t(i);
        const uint32_t tag = get(file, entry, 2), type = get(file, entry + 2, 2);
        const uint32_t count = get(file, entry + 4, 4);
        // Type 3 is SHORT. Every other type is read as 4 bytes wide, which suits LONG, the other
        // integer type used for sizes and strip tables.
        const int size = type == 3 ? 2 : 4;
        // Values that fit in 4 bytes sit in the entry itself, larger lists elsewhere in the file.
        // One SHORT takes 2 bytes and is read at entry + 8; three SHORTs take 6, so the field at
        // entry + 8 is their offset.
        const size_t values = count * size_t(size) > 4 ? get(file, entry + 8, 4) : entry + 8;
        std::vector<uint32_t> list;
        // Stopping at the end of the file keeps a huge false count from growing the list without
        // limit; the list just comes out shorter.
        for (uint32_t k = 0; k < count && values + size_t(k) * size < file.size(); ++k)
            list.push_back(get(file, values + size_t(k) * size, size));
        // The single-value tags below take list[0], so an entry without readable values must not
        // reach them.
        if (list.empty())
            continue;
        // Tag 256 is ImageWidth and 257 ImageLength, the height in rows.
        if (tag == 256)
            picture.width = list[0];
        if (tag == 257)
            picture.height = list[0];
        // Tag 277 is SamplesPerPixel. If it is absent, `samples` stays 0 and the file is rejected.
        if (tag == 277)
            samples = list[0];
        // Tag 266 is FillOrder; the initial value 1, high bit first, is the TIFF default when the
        // tag is absent.
        if (tag == 266)
            fillOrder = list[0];
        // Tags 273 and 279 are StripOffsets and StripByteCounts, parallel lists with one item per
        // strip, so both are kept whole.
        if (tag == 273)
            offsets = list;
        if (tag == 279)
            counts = list;
    }
    if (samples != 3 || offsets.size() != counts.size())
        return false;
    for (size_t s = 0; s < offsets.size(); ++s) {
        // Widening to size_t before adding keeps two large 32-bit values from wrapping round and
        // passing the check.
        if (size_t(offsets[s]) + counts[s] > file.size())
            return false;
        // Strips are joined in table order, which is top to bottom. Uncompressed RGB rows carry no
        // padding, so the result is one continuous run of samples.
        picture.rgb.insert(picture.rgb.end(), file.begin() + offsets[s],
                           file.begin() + offsets[s] + counts[s]);
    }
    if (fillOrder == 2) // tiff2rgba keeps the input's fill order: bits low first
        for (uint8_t& byte : picture.rgb) {
            // Mirrors the byte by moving bit n to bit 7 - n: 0x16 (00010110) becomes 0x68
            // (01101000).
            uint8_t reversed = 0;
            for (int bit = 0; bit < 8; ++bit)
                reversed = uint8_t(reversed | (((byte >> bit) & 1) << (7 - bit)));
            byte = reversed;
        }
    // Missing and surplus data both fail here. A 123 x 45 picture needs exactly 3 * 123 * 45 =
    // 16605 bytes.
    return picture.rgb.size() == size_t(3) * picture.width * picture.height;
}

// Adds the reference decoder to the shared folder fixture. The tests make a file, call decode()
// for the expected pixels and view() for the shown ones, and hand both to expectShown().
class ForeignPictures : public ForeignFolder {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so the base class prepares nothing and the test
        // body does not run.
        if (shell("command -v tiff2rgba >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "libtiff's tools are not installed";
        ForeignFolder::SetUp();
    }

    // libtiff's decode of `name` as RGB.
    bool decode(const std::string& name, Decoded& picture) const {
        // Each call overwrites reference.tif, and the && keeps a failed tiff2rgba from leaving an
        // earlier reference to be read. Pass a fresh `picture` for each file, since readRgbTiff
        // appends to its samples. `-c none` is required because the reader does not look at the
        // compression tag.
        return run("tiff2rgba -c none -n " + name + " reference.tif") == 0 &&
               readRgbTiff(readFile(folder / "reference.tif"), picture);
    }
};

// Writer commands that make pic.tif in a kind the viewer reads.
const char* const kReadable[] = {
    // ImageMagick
    "convert photo.png -compress None pic.tif",
    "convert photo.png -compress RLE -define tiff:rows-per-strip=1 pic.tif",
    "convert photo.png -compress LZW -define tiff:predictor=1 -define tiff:rows-per-strip=7 "
    "pic.tif",
    "convert photo.png -compress None -define tiff:rows-per-strip=1000 pic.tif",
    "convert photo.png -type TrueColor -endian MSB -compress None pic.tif",
    "convert photo.png -type Palette -compress LZW pic.tif",
    "convert photo.png -type Palette -colors 16 -compress RLE pic.tif",
    "convert photo.png -type Palette -colors 9 -depth 4 -compress None pic.tif",
    "convert photo.png -type Grayscale -compress RLE pic.tif",
    "convert photo.png -type Grayscale -depth 4 -compress LZW pic.tif",
    "convert photo.png -type Grayscale -define tiff:photometric=min-is-white -compress None "
    "pic.tif",
    "convert photo.pbm -compress LZW pic.tif",
    "convert photo.png -monochrome -depth 1 -compress None pic.tif",
    "convert photo.png -monochrome -compress RLE pic.tif",
    "convert -seed 3 -size 1x1 plasma:fractal -depth 8 -compress RLE pic.tif",
    "convert -seed 3 -size 1x37 plasma:fractal -depth 8 -type Palette pic.tif",
    "convert -seed 3 -size 37x1 plasma:fractal -depth 8 -type Grayscale pic.tif",
    "convert -seed 3 -size 9x5 plasma:fractal -monochrome -depth 1 -compress RLE pic.tif",
    "convert -seed 3 -size 3000x2 plasma:fractal -depth 8 -type Grayscale -depth 4 pic.tif",
    "convert -seed 3 -size 1500x1100 plasma:fractal -depth 8 -compress RLE pic.tif",
    // libtiff's tools
    "tiffcp -c lzw -r 3 photo.ppm.tif pic.tif",
    "tiffcp -c packbits -r 1 photo.ppm.tif pic.tif",
    "tiffcp -c none -s -r 2 photo.pgm.tif pic.tif",
    "tiff2bw -c lzw photo.ppm.tif pic.tif",
    "tiffmedian -c lzw -C 16 photo.ppm.tif pic.tif",
    "tiffmedian -c packbits photo.ppm.tif pic.tif",
    "tiffdither -c packbits photo.pgm.tif pic.tif",
    "pal2rgb -c lzw palette.tif pic.tif",
    "ppm2tiff -c lzw photo.ppm pic.tif",
    "ppm2tiff -c packbits -r 4 photo.pgm pic.tif",
    "ppm2tiff photo.pbm pic.tif",
    "tiffcrop -c lzw -R 90 photo.ppm.tif pic.tif",
    "tiffcp -p separate photo.pgm.tif pic.tif",
    "raw2tiff -w 123 -l 45 -b 3 -p rgb -c lzw photo.rgb pic.tif",
    "raw2tiff -w 123 -l 45 -b 1 -p miniswhite -r 3 photo.grey pic.tif",
    // netpbm
    "pnmtotiff -lzw photo.ppm > pic.tif",
    "pnmtotiff -packbits -rowsperstrip 1 photo.pgm > pic.tif",
    "pnmtotiff -none photo.pbm > pic.tif",
    "pnmtotiff -lzw -minisblack photo.pbm > pic.tif",
    "pnmtotiff -packbits -indexbits=1,2,4,8 photo.pgm > pic.tif",
    "pnmtotiff -color -none photo.pgm > pic.tif",
    "pnmtotiff -none -lsb2msb photo.pbm > pic.tif",
    "pnmtotiff -lzw -lsb2msb photo.pbm > pic.tif",
    "pnmtotiff -packbits -lsb2msb photo.pgm > pic.tif",
    "pamtotiff -lzw photo.pgm > pic.tif",
    // GraphicsMagick
    "gm convert photo.png -compress None pic.tif",
    "gm convert photo.png -type Palette -compress LZW pic.tif",
    "gm convert photo.png -monochrome -compress LZW pic.tif",
    "gm convert photo.png -colorspace Gray -depth 4 -compress RLE pic.tif",
    "gm convert photo.png -type Palette -colors 16 -compress RLE pic.tif",
    // Pillow, through libtiff and through its own writer
    "/usr/bin/python3 -c \"from PIL import Image, TiffImagePlugin; "
    "Image.open('photo.png').convert('RGB').save('pic.tif', compression='tiff_lzw')\"",
    "/usr/bin/python3 -c \"from PIL import Image, TiffImagePlugin; "
    "Image.open('photo.png').convert('P').save('pic.tif', compression='packbits')\"",
    "/usr/bin/python3 -c \"from PIL import Image, TiffImagePlugin; "
    "Image.open('photo.png').convert('1').save('pic.tif', compression='raw')\"",
    "/usr/bin/python3 -c \"from PIL import Image, TiffImagePlugin; "
    "TiffImagePlugin.WRITE_LIBTIFF = False; Image.open('photo.png').save('pic.tif')\"",
    "/usr/bin/python3 -c \"from PIL import Image, TiffImagePlugin; "
    "TiffImagePlugin.WRITE_LIBTIFF = False; "
    "Image.open('photo.png').convert('P', colors=16).save('pic.tif')\"",
};

// The first command makes the inputs that later rows name, so it must run before the loop.
// photo.rgb and photo.grey have no header, which is why the raw2tiff rows state the size 123 x 45
// themselves.
TEST_F(ForeignPictures, EveryWriterShowsThePixelsOfLibtiffsDecode) {
    // Inputs of libtiff's tools, themselves written by libtiff.
    ASSERT_EQ(
        run("ppm2tiff photo.ppm photo.ppm.tif && ppm2tiff photo.pgm photo.pgm.tif && "
            "tiffmedian photo.ppm.tif palette.tif && convert photo.png -depth 8 rgb:photo.rgb && "
            "convert photo.png -type Grayscale -depth 8 gray:photo.grey"),
        0);
    // Counts only the rows that really ran, so that a run with no writer at all is reported as
    // skipped and not as passed.
    int tried = 0;
    for (const char* command : kReadable) {
        if (!installed(command))
            continue;
        SCOPED_TRACE(command);
        ++tried;
        // Without this, a writer that returned 0 but wrote nothing would be judged by the previous
        // row's picture.
        std::filesystem::remove(folder / "pic.tif");
        ASSERT_EQ(run(command), 0);
        Decoded picture;
        ASSERT_TRUE(decode("pic.tif", picture));
        pc::Image image;
        ASSERT_EQ(view("pic.tif", "--mode 31", image), 0);
        expectShown(image, picture);
    }
    if (tried == 0)
        GTEST_SKIP() << "no writer is installed";
}

// On one processor the LZW strips are expanded whole on the viewer's own thread, without
// helpers: the same pixels.
TEST_F(ForeignPictures, LzwPicturesOnOneProcessor) {
    ASSERT_EQ(run("ppm2tiff photo.ppm photo.ppm.tif && convert photo.png -depth 8 rgb:photo.rgb"),
              0);
    int tried = 0;
    for (const char* command : kReadable) {
        const std::string text = command;
        if (!installed(command) ||
            (text.find("lzw") == std::string::npos && text.find("LZW") == std::string::npos) ||
            text.find("palette.tif") != std::string::npos)
            continue;
        SCOPED_TRACE(command);
        ++tried;
        std::filesystem::remove(folder / "pic.tif");
        ASSERT_EQ(run(command), 0);
        Decoded picture;
        ASSERT_TRUE(decode("pic.tif", picture));
        pc::Image image;
        {
            test_support::OneProcessor single;
            ASSERT_EQ(view("pic.tif", "--mode 31", image), 0);
        }
        expectShown(image, picture);
    }
    if (tried == 0)
        GTEST_SKIP() << "no writer is installed";
}

// Files without StripByteCounts are read strip by strip until the picture is complete.
TEST_F(ForeignPictures, StripsWithoutByteCounts) {
    if (shell("command -v tiffset >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffset is not installed";
    // The rows cover PackBits, LZW and uncompressed strips. The strip heights matter: 45 rows at 4
    // per strip make 12 strips, the last of a single row, while 5 per strip divides evenly into 9.
    for (const char* command : {
             "convert photo.png -compress RLE -define tiff:rows-per-strip=4 pic.tif",
             "convert photo.png -type Palette -compress LZW -define tiff:rows-per-strip=5 pic.tif",
             "convert photo.png -type Grayscale -compress None pic.tif",
             "convert photo.pbm -compress None -define tiff:rows-per-strip=2 pic.tif",
         }) {
        SCOPED_TRACE(command);
        ASSERT_EQ(run(command), 0);
        Decoded picture;
        // The reference is taken while the file still has its byte counts, so it does not depend
        // on how libtiff copes without them. This must stay ahead of the tiffset call.
        ASSERT_TRUE(decode("pic.tif", picture));
        // Removes tag 279, then lists the file's tags to confirm it. The `!` inverts grep's
        // result, so the command succeeds only when the tag is no longer found.
        ASSERT_EQ(run("tiffset -u StripByteCounts pic.tif && ! tiffdump pic.tif | grep -q '(279)'"),
                  0);
        pc::Image image;
        ASSERT_EQ(view("pic.tif", "--mode 31", image), 0);
        expectShown(image, picture);
    }
}

// A TIFF written by another program, wrapped as the preview of an EPS file by its binary
// header (PostScript part first, TIFF part after it).
TEST_F(ForeignPictures, EpsPreview) {
    // The same preview.tif is both embedded in the EPS and decoded on its own as the reference.
    // Offsets inside the TIFF still count from its own first byte, so the viewer has to add the
    // preview's position in the EPS file.
    ASSERT_EQ(run("convert photo.png -type Palette -compress LZW preview.tif"), 0);
    const Bytes tiff = readFile(folder / "preview.tif");
    const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 123 45\n";
    Bytes eps = {0xC5, 0xD0, 0xD3, 0xC6};
    // Appends a 32-bit value to `eps`, low byte first, the order the header's fields need.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            eps.push_back(uint8_t(v >> (8 * i)));
    };
    // Start and length pairs for the PostScript, Windows Metafile (absent, so zeros) and TIFF
    // parts. The header is 4 + 6 * 4 + 2 = 30 bytes. The PostScript text is 50 bytes, so the TIFF
    // starts at 80.
    put32(30), put32(uint32_t(postscript.size())), put32(0), put32(0);
    put32(uint32_t(30 + postscript.size())), put32(uint32_t(tiff.size()));
    eps.push_back(0xFF), eps.push_back(0xFF); // no checksum
    // The parts must follow in this order with nothing between them, or the offsets written above
    // no longer hold.
    eps.insert(eps.end(), postscript.begin(), postscript.end());
    eps.insert(eps.end(), tiff.begin(), tiff.end());
    writeFile(folder / "pic.eps", eps);

    Decoded picture;
    ASSERT_TRUE(decode("preview.tif", picture));
    pc::Image image;
    ASSERT_EQ(view("pic.eps", "--mode 31", image), 0);
    expectShown(image, picture);
}

// GraphicsMagick writes EPS files with a TIFF preview itself; the preview, cut out by the
// binary header's TIFF start and length, is the reference.
TEST_F(ForeignPictures, EpsPreviewWrittenByGraphicsMagick) {
    if (!installed("gm"))
        GTEST_SKIP() << "GraphicsMagick is not installed";
    // The format prefix on the output name selects the writer that adds a TIFF preview; the .eps
    // extension alone would choose plain EPS.
    for (const char* format : {"EPT", "EPT2"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(run(std::string("gm convert photo.png ") + format + ":pic.eps"), 0);
        const Bytes eps = readFile(folder / "pic.eps");
        // Makes sure the whole 30-byte header is there before its fields are read, as get() would
        // turn missing ones into 0.
        ASSERT_GE(eps.size(), 30u);
        ASSERT_EQ(get(eps, 0, 4), 0xC6D3D0C5u);
        // The TIFF pair follows the 4-byte signature and two other pairs: 4 + 4 * 4 = 20 for the
        // start, 24 for the length.
        const uint32_t start = get(eps, 20, 4), length = get(eps, 24, 4);
        // Keeps the write below inside the buffer; the sum is made in size_t so that it cannot
        // wrap at 32 bits.
        ASSERT_LE(size_t(start) + length, eps.size());
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes preview.tif before tiff2rgba opens it.
        std::ofstream(folder / "preview.tif", std::ios::binary)
            .write(reinterpret_cast<const char*>(eps.data() + start), length);
        Decoded picture;
        ASSERT_TRUE(decode("preview.tif", picture));
        pc::Image image;
        ASSERT_EQ(view("pic.eps", "--mode 31", image), 0);
        expectShown(image, picture);
    }
}

// Writer commands that make pic.tif in the kinds today's writers make beyond the plain
// files above: Motorola byte order, horizontal differencing (Predictor 2) with LZW and
// Deflate, Deflate, 2-bit and 16-bit samples, separate planes, tiles, extra samples
// (alpha), CMYK, YCbCr and files of several pages. 16-bit and CMYK pictures may differ by
// one from libtiff's decode (which takes the high byte of a 16-bit grey sample where the
// viewer rounds).
const struct {
    const char* command;
    int tolerance;
} kTodaysKinds[] = {
    // ImageMagick
    {"convert photo.png -compress LZW pic.tif", 0},
    {"convert photo.png -compress Zip pic.tif", 0},
    {"convert photo.png -type Palette -compress Zip pic.tif", 0},
    {"convert photo.png -type Grayscale -compress LZW pic.tif", 0},
    {"convert photo.png -endian MSB -compress LZW pic.tif", 0},
    {"convert photo.png -endian MSB -type Palette -colors 16 -compress RLE pic.tif", 0},
    {"convert photo16.png -compress LZW pic.tif", 1},
    {"convert photo16.png -endian MSB -compress Zip pic.tif", 1},
    {"convert photo16.png -type Grayscale -compress Zip pic.tif", 1},
    {"convert photo16.png -type Grayscale -compress None pic.tif", 1},
    {"convert photo.png -type Grayscale -depth 2 -compress None pic.tif", 0},
    {"convert photo.png -type Palette -colors 4 -depth 2 -compress LZW pic.tif", 0},
    {"convert photo.png -alpha on -compress None pic.tif", 0},
    {"convert photo.png -alpha on -compress LZW pic.tif", 0},
    {"convert photo.png -type GrayscaleAlpha -compress LZW pic.tif", 0},
    {"convert photo.png -colorspace CMYK -compress None pic.tif", 1},
    {"convert photo.png -colorspace CMYK -compress LZW pic.tif", 1},
    {"convert photo.png -interlace Plane -compress LZW pic.tif", 0},
    {"convert photo.png -interlace Plane -alpha on -compress Zip pic.tif", 0},
    {"convert photo.png -define tiff:tile-geometry=32x32 -compress Zip pic.tif", 0},
    {"convert photo.png -define tiff:tile-geometry=16x16 -type Grayscale -compress None pic.tif",
     0},
    {"convert photo.png photo.ppm -compress LZW pic.tif", 0},
    // GraphicsMagick
    {"gm convert photo.png -endian MSB pic.tif", 0},
    {"gm convert photo.png -compress Zip pic.tif", 0},
    {"gm convert photo.png -define tiff:predictor=2 -compress LZW pic.tif", 0},
    {"gm convert photo16.png -depth 16 -compress LZW pic.tif", 1},
    {"gm convert photo.png -colorspace CMYK pic.tif", 1},
    {"gm convert photo.png -interlace Plane -compress Zip pic.tif", 0},
    // netpbm
    {"pnmtotiff -lzw -predictor=2 photo.ppm > pic.tif", 0},
    {"pnmtotiff -flate photo.ppm > pic.tif", 0},
    {"pnmtotiff -flate -predictor=2 photo16.ppm > pic.tif", 1},
    {"pnmtotiff -adobeflate photo.pgm > pic.tif", 0},
    {"pnmtotiff -flate -msb2lsb photo.pbm > pic.tif", 0},
    {"pnmtotiff -lzw photo16.pgm > pic.tif", 1},
    // Pillow
    {"/usr/bin/python3 -c \"from PIL import Image; "
     "Image.open('photo.png').convert('RGBA').save('pic.tif', compression='tiff_adobe_deflate')\"",
     0},
    {"/usr/bin/python3 -c \"from PIL import Image; "
     "Image.open('photo.png').convert('CMYK').save('pic.tif', compression='tiff_deflate')\"",
     1},
    {"/usr/bin/python3 -c \"from PIL import Image; "
     "Image.open('photo.png').convert('LA').save('pic.tif', compression='tiff_lzw')\"",
     0},
    {"/usr/bin/python3 -c \"from PIL import Image; "
     "Image.open('photo.png').convert('YCbCr').save('pic.tif')\"",
     0},
    {"/usr/bin/python3 -c \"from PIL import Image; "
     "Image.open('photo.png').convert('L').convert('I;16B').save('pic.tif')\"",
     1},
    {"/usr/bin/python3 -c \"from PIL import Image, TiffImagePlugin; "
     "TiffImagePlugin.WRITE_LIBTIFF = False; "
     "Image.open('photo.png').convert('CMYK').save('pic.tif')\"",
     1},
    // libtiff's tools
    {"tiffcp -B photo.ppm.tif pic.tif", 0},
    {"tiffcp -B -c lzw photo.pgm.tif pic.tif", 0},
    {"tiffcp -c lzw:2 photo.ppm.tif pic.tif", 0},
    {"tiffcp -c zip:2 photo.ppm.tif pic.tif", 0},
    {"tiffcp -c zip photo.pgm.tif pic.tif", 0},
    {"tiffcp -B -c zip:2 photo16.ppm.tif pic.tif", 1},
    {"tiffcp -c lzw:2 photo16.pgm.tif pic.tif", 1},
    {"tiffcp -p separate photo.ppm.tif pic.tif", 0},
    {"tiffcp -p separate -c packbits photo.ppm.tif pic.tif", 0},
    {"tiffcp -p separate -c zip:2 -r 5 photo.ppm.tif pic.tif", 0},
    {"convert photo16.png -interlace Plane -compress Zip pic.tif", 1},
    {"tiffcp -t photo.ppm.tif pic.tif", 0},
    {"tiffcp -t -w 32 -l 16 photo.ppm.tif pic.tif", 0},
    {"tiffcp -t -w 16 -l 32 -c lzw:2 photo.pgm.tif pic.tif", 0},
    {"tiffcp -t -w 48 -l 16 -c packbits palette.tif pic.tif", 0},
    {"tiffcp -t -w 16 -l 16 -c zip photo.pbm.tif pic.tif", 0},
    {"tiffcp -t -w 32 -l 32 -p separate -c zip:2 photo.ppm.tif pic.tif", 0},
    {"tiffcp -t -B -w 16 -l 16 -c lzw:2 photo16.ppm.tif pic.tif", 1},
    {"convert photo16.png -interlace Plane -define tiff:tile-geometry=16x32 -compress LZW pic.tif",
     1},
    {"tiffcp photo.ppm.tif photo.pgm.tif pic.tif", 0},
};

TEST_F(ForeignPictures, TodaysWritersShowThePixelsOfLibtiffsDecode) {
    ASSERT_EQ(run("convert -seed 7 -size 123x45 plasma:fractal -depth 16 photo16.png && "
                  "convert photo16.png photo16.ppm && "
                  "convert photo16.png -type Grayscale photo16.pgm && "
                  "ppm2tiff photo.ppm photo.ppm.tif && ppm2tiff photo.pgm photo.pgm.tif && "
                  "ppm2tiff photo.pbm photo.pbm.tif && tiffmedian photo.ppm.tif palette.tif && "
                  "convert photo16.ppm -compress None photo16.ppm.tif && "
                  "convert photo16.pgm -compress None photo16.pgm.tif"),
              0);
    int tried = 0;
    for (const auto& kind : kTodaysKinds) {
        if (!installed(kind.command))
            continue;
        SCOPED_TRACE(kind.command);
        ++tried;
        std::filesystem::remove(folder / "pic.tif");
        ASSERT_EQ(run(kind.command), 0);
        Decoded picture;
        ASSERT_TRUE(decode("pic.tif", picture));
        pc::Image image;
        ASSERT_EQ(view("pic.tif", "--mode 31", image), 0);
        expectShown(image, picture, kind.tolerance);
    }
    if (tried == 0)
        GTEST_SKIP() << "no writer is installed";
}

// Reads the 8-bit RGB that `convert FILE -depth 8 rgb:` writes for a picture of `width` x
// `height`.
bool readRawRgb(const Bytes& file, uint32_t width, uint32_t height, Decoded& picture) {
    picture.width = width;
    picture.height = height;
    picture.rgb = file;
    return file.size() == size_t(3) * width * height;
}

// A picture of few colours, which GraphicsMagick writes as a 16-bit palette (3 x 65,536
// map values), in either byte order and compressed: each index shows its map entry. libtiff's
// tiff2rgba does not decode 16-bit palettes, so ImageMagick's decode of the same file is the
// reference; it takes the map's 16-bit values to 8 bits rounding down, the viewer to the
// nearest (as 16-bit samples), hence within 1. The thumbnail is written as for any picture.
TEST_F(ForeignPictures, SixteenBitPalettesOfGraphicsMagick) {
    if (!installed("gm"))
        GTEST_SKIP() << "GraphicsMagick is not installed";
    const char* const options[] = {"", "-endian MSB", "-compress LZW",
                                   "-compress Zip -define tiff:predictor=2 -endian MSB"};
    for (const char* option : options) {
        SCOPED_TRACE(option);
        std::filesystem::remove(folder / "pic.tif");
        ASSERT_EQ(
            run(std::string("gm convert -size 800x600 gradient:red-blue ") + option + " pic.tif"),
            0);
        ASSERT_EQ(run("tiffinfo pic.tif | grep -q 'Bits/Sample: 16' && "
                      "tiffinfo pic.tif | grep -q 'palette color'"),
                  0)
            << "GraphicsMagick wrote no 16-bit palette";
        ASSERT_EQ(run("convert pic.tif -depth 8 rgb:reference.rgb"), 0);
        Decoded picture;
        ASSERT_TRUE(readRawRgb(readFile(folder / "reference.rgb"), 800, 600, picture));
        pc::Image image;
        ASSERT_EQ(view("pic.tif", "--mode 31", image), 0);
        expectShown(image, picture, 1);
    }
    pc::Image image;
    ASSERT_EQ(view("pic.tif", "--thumb", image), 0);
    const Bytes thumb = readFile(folder / "pic.tft");
    ASSERT_GE(thumb.size(), 9u);
    EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 5), "THUMB");
    const uint32_t width = thumb[5] | thumb[6] << 8, height = thumb[7] | thumb[8] << 8;
    EXPECT_EQ(width, 86u);
    EXPECT_EQ(thumb.size(), 9 + width * height / 2);
    // The gradient's red top and blue bottom reach the thumbnail as different colours.
    EXPECT_NE(thumb[9], thumb[thumb.size() - 1]);
}

// Files of several directories: the first full picture is shown, a reduced-resolution
// picture or a mask before it is passed over; a file whose only directory is a
// reduced-resolution picture shows it.
TEST_F(ForeignPictures, TheFirstFullPictureOfSeveralDirectoriesIsShown) {
    if (!installed("tiffset"))
        GTEST_SKIP() << "tiffset is not installed";
    ASSERT_EQ(run("convert photo.png -resize 20x7! small.png"), 0);
    const struct {
        const char* command;
        const char* shown; // the directory shown, as tiffcp names it
    } cases[] = {
        {"convert small.png photo.png -compress LZW pic.tif && tiffset -s 254 1 pic.tif",
         "pic.tif,1"},
        {"convert small.png photo.png -compress LZW pic.tif && tiffset -s 254 4 pic.tif",
         "pic.tif,1"},
        {"convert small.png small.png photo.png -compress None pic.tif && tiffset -s 254 1 pic.tif "
         "&& tiffset -d 1 -s 254 5 pic.tif",
         "pic.tif,2"},
        {"convert photo.png small.png -compress LZW pic.tif", "pic.tif,0"},
        {"convert photo.png -compress Zip pic.tif && tiffset -s 254 1 pic.tif", "pic.tif,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(run(c.command), 0);
        ASSERT_EQ(run(std::string("tiffcp -c none ") + c.shown + " shown.tif"), 0);
        Decoded picture;
        ASSERT_TRUE(decode("shown.tif", picture));
        ASSERT_EQ(picture.width, 123u);
        pc::Image image;
        ASSERT_EQ(view("pic.tif", "--mode 31", image), 0);
        expectShown(image, picture);
    }
}

// Writer commands that make pic.tif in a kind the viewer refuses, with the message.
const struct {
    // Must leave pic.tif behind and exit with 0, because a failing writer fails the test before
    // the viewer is tried.
    const char* command;
    // Compared for equality with the screen text, so wording, capitals and punctuation all count.
    const char* message;
} kRefused[] = {
    {"convert photo.png -depth 4 -type TrueColor -compress None pic.tif",
     "File type not supported yet by this program."},
    {"convert photo.png -depth 32 -compress None pic.tif",
     "File type not supported yet by this program."},
    {"convert photo.png -define quantum:format=floating-point -depth 32 -compress Zip float.tif "
     "&& tiffcp -c none float.tif pic.tif",
     "File type not supported yet by this program."},
    {"convert photo.png -define quantum:format=floating-point -depth 32 -compress Zip pic.tif",
     "Unsupported Predictor"},
    {"convert photo.png -colorspace Lab -compress None pic.tif",
     "File is not supported Tiff type aborting..."},
    {"convert photo.png -colorspace CMYK -depth 4 -compress None pic.tif",
     "File type not supported yet by this program."},
    {"convert photo.png -compress None pic.tif && tiffset -s 254 4 pic.tif",
     "File is not supported Tiff type aborting..."},
};

// The two files made first are the inputs of the tiffcp rows. A failing writer stops the test, but
// a wrong exit code or message is only recorded, so one run reports every row that differs.
TEST_F(ForeignPictures, RefusedKindsEndWithTheirMessageAndExitCode10) {
    ASSERT_EQ(run("ppm2tiff photo.ppm photo.ppm.tif && ppm2tiff photo.pbm photo.pbm.tif"), 0);
    int tried = 0;
    for (const auto& refused : kRefused) {
        if (!installed(refused.command))
            continue;
        SCOPED_TRACE(refused.command);
        ++tried;
        // A leftover pic.tif from the row before could be refused with the same message and hide a
        // writer that produced nothing.
        std::filesystem::remove(folder / "pic.tif");
        ASSERT_EQ(run(refused.command), 0);
        pc::Image image;
        EXPECT_EQ(view("pic.tif", "--mode 9", image), 10);
        EXPECT_EQ(screenText(), refused.message);
    }
    if (tried == 0)
        GTEST_SKIP() << "no writer is installed";
}

// Foreign pictures in the quantized and grey modes, one pass and two: each run ends
// normally with the picture's colours on a screen of the mode's size; and each makes its
// thumbnail.
TEST_F(ForeignPictures, QuantizedModesShowForeignPictures) {
    ASSERT_EQ(run("convert photo.png -compress RLE rgb.tif && "
                  "convert photo.png -type Palette -compress LZW palette.tif && "
                  "convert photo.pbm -compress None bilevel.tif && "
                  "convert -seed 7 -size 123x45 plasma:fractal -depth 16 -compress Zip deep.tif && "
                  "convert photo.png -colorspace CMYK -compress LZW cmyk.tif && "
                  "convert photo.png -type Grayscale -depth 2 grey2.tif && "
                  "convert photo.png -interlace Plane -alpha on "
                  "-define tiff:tile-geometry=32x16 -compress Zip tiles.tif"),
              0);
    std::vector<std::string> names = {"rgb.tif",  "palette.tif", "bilevel.tif", "deep.tif",
                                      "cmyk.tif", "grey2.tif",   "tiles.tif"};
    const std::string ycbcr =
        std::string(kPillow) + "; Image.open('photo.png').convert('YCbCr').save('ycbcr.tif')\"";
    if (installed(ycbcr)) { // Pillow writes YCbCr
        ASSERT_EQ(run(ycbcr), 0);
        names.push_back("ycbcr.tif");
    }
    const struct {
        const char* options;
        int width, height;
    } modes[] = {
        {"--mode 4", 640, 480},
        {"--mode 9 --twopass --dither", 640, 480},
        {"--mode 12 --greyscale --aspect", 1024, 768},
        {"--mode 16 --twopass --aspect", 1280, 1024},
    };
    for (const std::string& name : names) {
        // The thumbnail is written as for any picture.
        {
            SCOPED_TRACE(testing::Message() << name << " --thumb");
            pc::Image image;
            ASSERT_EQ(view(name, "--thumb", image), 0);
            std::string thumb = name;
            thumb.replace(thumb.size() - 3, 3, "tft");
            const Bytes file = readFile(folder / thumb);
            ASSERT_GE(file.size(), 9u);
            EXPECT_EQ(std::string(file.begin(), file.begin() + 5), "THUMB");
            const uint32_t width = file[5] | file[6] << 8, height = file[7] | file[8] << 8;
            EXPECT_EQ(width, 86u);
            EXPECT_EQ(file.size(), 9 + width * height / 2);
        }
        for (const auto& mode : modes) {
            SCOPED_TRACE(testing::Message() << name << " " << mode.options);
            pc::Image image;
            ASSERT_EQ(view(name, mode.options, image), 0);
            ASSERT_EQ(image.width, mode.width);
            ASSERT_EQ(image.height, mode.height);
            // The picture is drawn (more than the black of the empty screen), and in grey
            // when grey output was asked for.
            size_t lit = 0, coloured = 0;
            for (size_t i = 0; i < image.rgb.size(); i += 3) {
                const uint8_t r = image.rgb[i], g = image.rgb[i + 1], b = image.rgb[i + 2];
                lit += (r | g | b) != 0;
                coloured += r != g || g != b;
            }
            EXPECT_GT(lit, size_t(123 * 45 / 10));
            if (std::string(mode.options).find("--greyscale") != std::string::npos) {
                EXPECT_EQ(coloured, 0u);
            }
        }
    }
}

} // namespace
