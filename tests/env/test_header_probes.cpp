// Header probes on pictures made by small writers here, each showing one edge of the rules:
// the rows drawn (read back from the screen), the facts recorded, the failures and their
// messages, and the modes cleared after every probe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "env/critical_error.h"
#include "env/files/file_services.h"
#include "env/info/header_probes.h"
#include "env/screen/keyboard.h"
#include "info_machine.h"
#include "pc/dos/dos.h"
#include "tests/viewer/secured_writer.h"

namespace kav {
namespace {

using test::Bytes;
using test::put16;
using test::put32;
using Rows = std::vector<std::string>;

// Builds small GIF, JPEG, PCX, TIFF, EPS and secured files byte by byte, puts them on the test
// drive, probes them and compares the ten text rows read back from the screen. The rows keep a
// fixed order: version, compression, width, height, bits, planes or samples, colours, file size,
// security state and unpacked size, with an empty string for a blank row. The probes also record
// into the shared headerFacts, so some tests probe a second file to show that nothing of the first
// remains. Collecting facts without drawing works on the selected entry, so select comes before
// collectHeaderFacts.
const Rows kNoRows(10, "");

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// ---- GIF ----

// An extension block: introducer, label, the data sub-blocks and the terminator.
Bytes extension(uint8_t label, const std::vector<std::string>& subBlocks) {
    // Each sub-block is led by a one-byte length, so a string may hold at most 255 bytes. An empty
    // string would write a 0, which reads as the terminator and ends the block early.
    Bytes block = {0x21, label};
    for (const std::string& data : subBlocks) {
        block.push_back(uint8_t(data.size()));
        append(block, text(data));
    }
    block.push_back(0);
    return block;
}

// The defaults give a GIF89a of 37 x 23 with no extensions. Width and height go into both the
// screen and the image descriptor, so the two agree in every picture built here.
struct GifPicture {
    std::string version = "GIF89a";
    uint8_t screenFlags = 0x80 | 0x02; // global table of 8 colours
    std::vector<Bytes> blocks;         // between the colour table and the image
    uint16_t width = 37, height = 23;
    uint8_t imageFlags = 0;
};

Bytes gif(const GifPicture& picture) {
    // The version must be six characters long, because the screen size follows at the fixed
    // offsets 6 and 8. The header and screen descriptor together take 13 bytes.
    Bytes file = text(picture.version);
    put16(file, 6, picture.width);
    put16(file, 8, picture.height);
    file.push_back(picture.screenFlags);
    file.push_back(0);
    file.push_back(0);
    // Bit 7 announces the table and the low three bits n give 2 << n colours of three bytes. For
    // 0x82 that is 8 colours in 24 bytes, so the next block starts at 13 + 24 = 37.
    if (picture.screenFlags & 0x80)
        file.resize(file.size() + 3 * (2u << (picture.screenFlags & 7)), 0x40);
    for (const Bytes& block : picture.blocks)
        append(file, block);
    // The separator is followed by a left and top of 0; width, height and flags then land at
    // offsets 5, 7 and 9 of the descriptor.
    Bytes descriptor = {0x2C, 0, 0, 0, 0};
    put16(descriptor, 5, picture.width);
    put16(descriptor, 7, picture.height);
    descriptor.push_back(picture.imageFlags);
    append(file, descriptor);
    append(file, {2, 2, 0x4C, 0x01, 0, 0x3B}); // code size, one sub-block, trailer
    return file;
}

std::string size(const Bytes& file) {
    return std::to_string(file.size());
}

// ---- JPEG ----

Bytes segment(uint8_t marker, const Bytes& payload) {
    // The length is stored high byte first and counts its own two bytes but not the marker: a
    // payload of 14 bytes gives 16.
    Bytes bytes = {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    append(bytes, payload);
    return bytes;
}

Bytes frameHeader(uint8_t marker, uint16_t width, uint16_t height, uint8_t components) {
    // Sample precision comes first, then height before width, both high byte first. Each component
    // adds three bytes, so three components make a payload of 15 and a segment length of 17.
    Bytes payload = {
        8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), components};
    for (uint8_t c = 1; c <= components; ++c)
        append(payload, {c, 0x11, 0});
    return segment(marker, payload);
}

// Start of image, the JFIF APP0 segment with its version, the segments, a scan and the end.
Bytes jpeg(uint8_t major, uint8_t minor, const std::vector<Bytes>& segments) {
    Bytes file = {0xFF, 0xD8};
    append(file, segment(0xE0, {'J', 'F', 'I', 'F', 0, major, minor, 0, 0, 1, 0, 1, 0, 0}));
    for (const Bytes& s : segments)
        append(file, s);
    append(file, segment(0xDA, {1, 1, 0, 0, 63, 0}));
    append(file, {0x12, 0x34, 0xFF, 0xD9});
    return file;
}

// ---- PCX ----

Bytes pcx(uint8_t bits, uint8_t planes, uint16_t width, uint16_t height, size_t bytes = 300) {
    // The buffer needs at least 66 bytes, since the plane count is written at offset 65; the zero
    // fill stands for the rest of the header and the data.
    Bytes file(bytes, 0);
    file[0] = 0x0A;
    file[1] = 5;
    file[2] = 1;
    file[3] = bits;
    put16(file, 4, 10);
    put16(file, 6, 20);
    // The header stores inclusive corners, not sizes. The left edge is 10 rather than 0, so a
    // width of 640 gives a right edge of 649, and the probe must compute 649 - 10 + 1.
    put16(file, 8, uint16_t(10 + width - 1));
    put16(file, 10, uint16_t(20 + height - 1));
    file[65] = planes;
    return file;
}

// ---- TIFF ----

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint32_t value;     // in the entry (placed as its type lays it out) ...
    Bytes outside = {}; // ... or these bytes elsewhere, the entry holding their offset
};

uint16_t swap16(uint16_t v) {
    return uint16_t(v >> 8 | v << 8);
}

// A TIFF with its directory at offset 8 and the out-of-line values after it.
Bytes tiff(bool motorola, const std::vector<Entry>& entries, uint16_t countField = 0) {
    auto w16 = [motorola](Bytes& b, size_t at, uint16_t v) {
        // put16 stores the low byte first, so a Motorola value is swapped beforehand: 42 becomes
        // 0x2A00 and lands as 00 2A.
        put16(b, at, motorola ? swap16(v) : v);
    };
    auto w32 = [motorola, &w16](Bytes& b, size_t at, uint32_t v) {
        // Motorola order also puts the high word first. 300 is written as 00 00 01 2C, against 2C
        // 01 00 00 for Intel.
        w16(b, at, uint16_t(motorola ? v >> 16 : v));
        w16(b, at + 2, uint16_t(motorola ? v : v >> 16));
    };
    Bytes file = motorola ? text("MM") : text("II");
    file.resize(8);
    w16(file, 2, 42);
    w32(file, 4, 8);
    // A nonzero countField replaces the true number of entries, which lets a test write a
    // directory that promises more than it holds.
    w16(file, 8, countField ? countField : uint16_t(entries.size()));
    // The directory is a two-byte count at offset 8, 12 bytes per entry and a four-byte link to
    // the next directory, left 0 for none. Six entries put the first outside value at 10 + 72 + 4
    // = 86.
    size_t outside = 10 + 12 * entries.size() + 4;
    file.resize(outside, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        size_t at = 10 + 12 * i;
        w16(file, at, e.tag);
        w16(file, at + 2, e.type);
        w32(file, at + 4, e.count);
        if (!e.outside.empty()) {
            // The offset is taken before the append, while the file's size is still the place
            // where the bytes will start.
            w32(file, at + 8, uint32_t(file.size()));
            append(file, e.outside);
        } else if (e.type == 3) {
            // A SHORT fills the first two of the four value bytes in both byte orders. Written as
            // a Motorola LONG it would land in the last two and read as 0.
            w16(file, at + 8, uint16_t(e.value));
        } else {
            w32(file, at + 8, e.value);
        }
    }
    file.resize(file.size() + 64, 0x55); // strip data
    return file;
}

// The flag must match the one given to tiff, because these bytes are copied in unchanged: an 8 in
// the wrong order reads as 2048.
Bytes shorts(bool motorola, std::vector<uint16_t> values) {
    Bytes b;
    for (uint16_t v : values) {
        b.push_back(uint8_t(motorola ? v >> 8 : v));
        b.push_back(uint8_t(motorola ? v : v >> 8));
    }
    return b;
}

std::vector<Entry> rgbEntries(bool motorola, std::vector<uint16_t> bits) {
    // BitsPerSample has three SHORTs, six bytes in all, which do not fit in the entry's four and
    // so go outside. The picture is 37 x 23, LZW, RGB, with three samples per pixel.
    return {{256, 3, 1, 37}, {257, 3, 1, 23}, {258, 3, 3, 0, shorts(motorola, bits)},
            {259, 3, 1, 5},  {262, 3, 1, 2},  {277, 3, 1, 3}};
}

struct HeaderProbes : test::InfoMachine {};

TEST_F(HeaderProbes, GifFindsItsImageBehindEveryKindOfExtension) {
    GifPicture picture;
    // The explicit length keeps the zero bytes; without it the string would end after its first
    // byte.
    picture.blocks = {extension(0xF9, {std::string("\x04\x00\x05\x00", 4)}),
                      extension(0xFE, {"a comment", "in three", "sub-blocks"}),
                      extension(0xFF, {"NETSCAPE2.0", std::string("\x01\x00\x00", 3)})};
    picture.width = 300;
    picture.height = 200;
    picture.imageFlags = 0x40;
    Bytes file = gif(picture);
    put("many.gif", file);
    // The 3 bits are the low three bits of 0x82 plus one, and image flag 0x40 marks interlacing.
    // The unpacked size is 300 x 200 x 3 / 8 = 22500.
    EXPECT_EQ(probeRows("many.gif"), (Rows{"GIF89a", "LZW|intlcd", "300", "200", "3", "1", "8",
                                           size(file), "Off", "22500"}));
    EXPECT_EQ(headerFacts.gifVersionFlag, 1);
    EXPECT_EQ(headerFacts.gifScreenFlags, 0x82);
    EXPECT_EQ(headerFacts.gifImageFlags, 0x40);

    // Without a global table, 256 colours: the descriptor follows the screen at once.
    GifPicture plain;
    plain.version = "GIF87a";
    // Bit 7 is clear, so no colour table is written, yet the low bits still give 8 bits and 256
    // colours. At a byte per pixel, 37 x 23 makes 851.
    plain.screenFlags = 0x07;
    Bytes second = gif(plain);
    put("plain.gif", second);
    EXPECT_EQ(probeRows("plain.gif"), (Rows{"GIF87a", "LZW|non-int", "37", "23", "8", "1", "256",
                                            size(second), "Off", "851"}));
    EXPECT_EQ(headerFacts.gifVersionFlag, 0); // after a GIF89a
}

TEST_F(HeaderProbes, GifExtensionsBeyondTheFirstThousandBytesAreReadOnwards) {
    GifPicture picture;
    // Twelve sub-blocks of 250 bytes, each with its length byte, take 3012 bytes and push the
    // image descriptor far beyond the first thousand.
    picture.blocks = {extension(0xFE, std::vector<std::string>(12, std::string(250, 'c')))};
    Bytes file = gif(picture);
    ASSERT_GT(file.size(), 3000u);
    put("long.gif", file);
    // 318 is 3 x (851 / 8) = 3 x 106: the division truncates before the multiplication, where 2553
    // / 8 would give 319.
    EXPECT_EQ(probeRows("long.gif"),
              (Rows{"GIF89a", "LZW|non-int", "37", "23", "3", "1", "8", size(file), "Off", "318"}));
}

TEST_F(HeaderProbes, TruncatedAndForeignGifsEndTheProbe) {
    GifPicture picture;
    picture.blocks = {extension(0xFE, {std::string(200, 'c'), std::string(200, 'd')})};
    Bytes whole = gif(picture);
    // Cut inside the comment: the walk ends at the end of the file, with no image rows.
    put("cut.gif", Bytes(whole.begin(), whole.begin() + 13 + 24 + 150));
    // The colour count comes from the screen descriptor and is known before any image is found.
    // The interlace part, the sizes and the security state wait for the image descriptor and stay
    // blank.
    const Rows headerOnly = {"GIF89a", "LZW", "", "", "", "", "8", "", "", ""};
    EXPECT_EQ(probeRows("cut.gif"), headerOnly);
    // A block that is neither an extension nor an image ends it too.
    Bytes odd = whole;
    // Offset 37 holds the comment's introducer, right after the 13 header bytes and the 24-byte
    // table; the trailer byte takes its place.
    odd[13 + 24] = 0x3B;
    put("odd.gif", odd);
    EXPECT_EQ(probeRows("odd.gif"), headerOnly);

    // A file too short for its screen descriptor after a complete one shows only what it
    // holds; a control byte of the version is drawn as a blank.
    put("full.gif", whole);
    // Fills headerFacts with a width of 37 and flags of 0x82, so the zeros checked below prove
    // that the short file's probe reset them.
    probeRows("full.gif");
    put("short.gif", text(std::string("GIF8\x01", 5)));
    EXPECT_EQ(probeRows("short.gif"), (Rows{"GIF8", "LZW", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(headerFacts.width, 0);
    EXPECT_EQ(headerFacts.gifScreenFlags, 0);

    put("other.gif", text("PNG picture"));
    EXPECT_EQ(probeRows("other.gif"), (Rows{"Not a|GIF", "", "", "", "", "", "", "", "", ""}));
}

TEST_F(HeaderProbes, JpegFrameHeaderIsFoundByWalkingTheSegments) {
    // An embedded thumbnail whose bytes hold FF C0 00 comes before the real frame header.
    Bytes thumbnail = {'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xC0, 0x00, 0x11, 8, 0, 10, 0, 12, 3};
    // The false marker is followed by a believable header of 12 x 10, so a plain search for FF C0
    // would show those numbers. Skipping the segment by its length leads to the real 640 x 480.
    thumbnail.resize(200, 0);
    Bytes file = jpeg(1, 2, {segment(0xE1, thumbnail), frameHeader(0xC0, 640, 480, 3)});
    put("photo.jpg", file);
    EXPECT_EQ(probeRows("photo.jpg"), (Rows{"1.02", "Huffman", "640", "480", "8", "3", "16.7M",
                                            size(file), "Off", "921600"}));

    // Progressive and extended frames show their sizes too; a grey picture 256 colours.
    Bytes progressive = jpeg(1, 1, {frameHeader(0xC2, 1024, 768, 1)});
    put("prog.jif", progressive);
    EXPECT_EQ(probeRows("prog.jif"), (Rows{"1.01", "Huffman", "1024", "768", "8", "1", "256",
                                           size(progressive), "Off", "786432"}));
    EXPECT_TRUE(headerFacts.isJif);

    // Versions are drawn as numbers; w x h x 3 saturates.
    Bytes large = jpeg(10, 0xAB, {frameHeader(0xC1, 65535, 65535, 3)});
    put("large.jpg", large);
    // Each half of the minor byte is drawn as its own decimal number: 0xAB gives 10 and 11, hence
    // 1011, just as 2 gives 02. 65535 x 65535 still fits in 32 bits, but three times that does
    // not, so the size stops at 4294967295.
    EXPECT_EQ(probeRows("large.jpg"), (Rows{"10.1011", "Huffman", "65535", "65535", "8", "3",
                                            "16.7M", size(large), "Off", "4294967295"}));
}

TEST_F(HeaderProbes, JpegWithoutAFrameHeaderInItsFirstThousandBytes) {
    // Two bytes of start marker, 18 of JFIF segment and 1104 of filler segment put the frame
    // header at offset 1124.
    Bytes file = jpeg(1, 2, {segment(0xE2, Bytes(1100, 0)), frameHeader(0xC0, 64, 48, 3)});
    put("late.jpg", file);
    // Failing to find a frame header is no refusal: version, compression, file size and security
    // state are still drawn, and only the rows that need the frame stay blank.
    const Rows onlyVersion = {"1.02", "Huffman", "", "", "", "", "", size(file), "Off", ""};
    EXPECT_EQ(probeRows("late.jpg"), onlyVersion);
    // A lossless frame (SOF3) is none of the three either.
    Bytes lossless = jpeg(1, 2, {frameHeader(0xC3, 64, 48, 3)});
    put("lossless.jpg", lossless);
    EXPECT_EQ(probeRows("lossless.jpg"),
              (Rows{"1.02", "Huffman", "", "", "", "", "", size(lossless), "Off", ""}));
}

// Start of image followed straight by `segments`, without the JFIF APP0 segment.
Bytes jpegWithoutJfif(const std::vector<Bytes>& segments) {
    Bytes file = {0xFF, 0xD8};
    for (const Bytes& s : segments)
        append(file, s);
    // Fills the six-byte cases up to 100 bytes with zeros; longer files keep their length.
    file.resize(std::max<size_t>(file.size(), 100), 0);
    return file;
}

// Camera files start with an Exif APP1 segment and Adobe's with an APP14 one, without the
// JFIF APP0: the frame facts are read as for JFIF files, the version row stays empty.
TEST_F(HeaderProbes, JpegWithoutJfifShowsItsFrameFactsAndNoVersion) {
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    exif.resize(300, 0);
    const Bytes adobe = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
    const Rows notJpg = {"Not a|JPG", "", "", "", "", "", "", "", "", ""};
    // What follows the start marker decides acceptance. FF E1 is a marker, so short.jpg is taken
    // as a JPEG even though no frame header follows. FF 00 is not a marker, and FE E1 does not
    // start with FF, so those two are refused.
    const struct {
        const char* name;
        Bytes file;
        Rows rows; // the file size goes in row 7 unless the file is refused
    } cases[] = {
        {"exif.jpg",
         jpegWithoutJfif({segment(0xE1, exif), frameHeader(0xC0, 640, 480, 3)}),
         {"", "Huffman", "640", "480", "8", "3", "16.7M", "", "Off", "921600"}},
        {"adobe.jif",
         jpegWithoutJfif({segment(0xEE, adobe), frameHeader(0xC2, 20, 30, 1)}),
         {"", "Huffman", "20", "30", "8", "1", "256", "", "Off", "600"}},
        {"tables.jpg", // straight to a quantization table
         jpegWithoutJfif({segment(0xDB, Bytes(65, 1)), frameHeader(0xC0, 16, 8, 3)}),
         {"", "Huffman", "16", "8", "8", "3", "16.7M", "", "Off", "384"}},
        {"short.jpg",
         jpegWithoutJfif({{0xFF, 0xE1, 0, 8}}),
         {"", "Huffman", "", "", "", "", "", "", "Off", ""}},
        {"stuffed.jpg", jpegWithoutJfif({{0xFF, 0x00, 0, 8}}), notJpg},
        {"nomarker.jpg", jpegWithoutJfif({{0xFE, 0xE1, 0, 8}}), notJpg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, c.file);
        Rows rows = c.rows;
        // A refused file shows no size, so row 7 is filled in only for the accepted ones.
        if (rows != notJpg)
            rows[7] = size(c.file);
        EXPECT_EQ(probeRows(c.name), rows);
    }
}

TEST_F(HeaderProbes, PcxColoursAndUnpackedSizesByBitsAndPlanes) {
    // Colours and unpacked size are separate answers: 2 bits x 4 planes and 4 x 3 are both named
    // 16 colours yet leave the size blank, while a combination that is not known shows unknown and
    // no size.
    const struct {
        uint8_t bits, planes;
        uint16_t width, height;
        const char* colours;
        const char* unpacked;
    } cases[] = {
        {1, 1, 640, 480, "monochrome", "38400"},
        {1, 1, 4, 1, "monochrome", ""}, // 4 / 8 truncates to 0
        {1, 2, 100, 10, "4", "250"},
        {1, 3, 100, 9, "8", "224"}, // 2 x (900 / 8)
        {1, 4, 100, 10, "16", "250"},
        {2, 1, 100, 10, "4", "250"},
        {2, 4, 100, 10, "16", ""},
        {4, 1, 100, 10, "16", "250"},
        {4, 2, 100, 10, "16", "500"},
        {4, 3, 100, 10, "16", ""},
        {8, 1, 100, 10, "256", "1000"},
        {8, 3, 100, 10, "16.7M", "3000"},
        {8, 2, 100, 10, "unknown", ""},
        {24, 1, 100, 10, "unknown", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits x " + std::to_string(c.planes));
        put("pic.pcx", pcx(c.bits, c.planes, c.width, c.height));
        // The 300 is the length of the file from pcx's default argument and has nothing to do with
        // the picture's dimensions.
        EXPECT_EQ(probeRows("pic.pcx"),
                  (Rows{"5", "run-length", std::to_string(c.width), std::to_string(c.height),
                        std::to_string(c.bits), std::to_string(c.planes), c.colours, "300", "Off",
                        c.unpacked}));
    }
    Bytes uncompressed = pcx(8, 1, 16, 16);
    // Encoding byte 0 means not run-length packed, which leaves the compression row blank; the
    // other rows are drawn as usual.
    uncompressed[2] = 0;
    put("raw.pcc", uncompressed);
    EXPECT_EQ(probeRows("raw.pcc"),
              (Rows{"5", "", "16", "16", "8", "1", "256", "300", "Off", "256"}));
    // The wrong first byte brings the refusal, which names the file's own extension, PCC rather
    // than PCX.
    put("bad.pcc", Bytes(300, 0x0B));
    EXPECT_EQ(probeRows("bad.pcc"), (Rows{"Not a|PCC", "", "", "", "", "", "", "", "", ""}));
    put("tiny.pcx", {0x0A, 5, 1, 8});
    // The first byte is right but the header is incomplete, so the probe draws nothing at all, not
    // even a refusal.
    EXPECT_EQ(probeRows("tiny.pcx"), kNoRows);
}

TEST_F(HeaderProbes, TiffDirectoryEntriesAndDefaults) {
    // RGB with 8,8,8 stored out of line, in both byte orders.
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        Bytes file = tiff(motorola, rgbEntries(motorola, {8, 8, 8}));
        put("rgb.tif", file);
        // Apart from the byte order's name, both files must give the same rows. The unpacked size
        // is 37 x 23 x 3 = 2553.
        EXPECT_EQ(probeRows("rgb.tif"),
                  (Rows{motorola ? "42|Motorola" : "42|Intel", "LZW", "37", "23", "8", "3",
                        "16.7M|col", size(file), "Off", "2553"}));
        EXPECT_EQ(headerFacts.tiffByteOrder, motorola ? 2 : 1);
        EXPECT_EQ(headerFacts.tiffColourClass, 4);
        EXPECT_EQ(headerFacts.tiffPhotometricClass, 2);
    }

    // A Motorola LONG width as the directory's last entry, no Compression, no samples tag.
    Bytes grey = tiff(true, {{257, 3, 1, 100}, {258, 3, 1, 4}, {262, 3, 1, 1}, {256, 4, 1, 300}});
    put("grey.tif", grey);
    // A missing Compression tag counts as none and a missing samples tag as 1. The width, 300 as a
    // LONG, is found although it stands after the higher tags, so the entries need not be sorted.
    EXPECT_EQ(probeRows("grey.tif"), (Rows{"42|Motorola", "none", "300", "100", "4", "1", "16|b/w",
                                           size(grey), "Off", "7500"}));
    EXPECT_EQ(headerFacts.tiffCompressionCode, 1);

    // No BitsPerSample: 1 bit, two colours; a transparency mask; a count field that
    // promises more entries than the bytes read hold.
    Bytes mask =
        tiff(false, {{256, 3, 1, 16}, {257, 3, 1, 16}, {259, 3, 1, 32771}, {262, 3, 1, 4}}, 900);
    put("mask.tif", mask);
    // The probe must stop at the end of what it has read rather than trust the count of 900. At
    // one bit per pixel, 16 x 16 / 8 gives 32 bytes.
    EXPECT_EQ(probeRows("mask.tif"), (Rows{"42|Intel", "CCITT G3RLE", "16", "16", "1", "1",
                                           "2|logic", size(mask), "Off", "32"}));
    EXPECT_EQ(headerFacts.tiffPhotometricClass, 3);
    EXPECT_EQ(headerFacts.tiffColourClass, 3);
}

TEST_F(HeaderProbes, TiffCompressionTexts) {
    // Several tag values share one text and code: 3 and 4 both become 3, while 2 and 32771 both
    // become 2. Values without an entry of their own, such as 7 and 8, become 12. This code, not
    // the tag value, goes into the information record.
    const struct {
        uint16_t value;
        const char* text;
        uint8_t code;
    } cases[] = {{1, "none", 1},          {2, "CCITT G3RLE", 2},
                 {3, "CCITT G4Fax", 3},   {4, "CCITT G4Fax", 3},
                 {5, "LZW", 5},           {32901, "Silicon RLE", 6},
                 {32900, "Pixar RLE", 7}, {32809, "Thunderscan", 8},
                 {32766, "NeXT RLE", 9},  {32771, "CCITT G3RLE", 2},
                 {32773, "PackBits", 11}, {7, "unknown", 12},
                 {8, "unknown", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        put("c.tif", tiff(false, {{256, 3, 1, 8}, {257, 3, 1, 8}, {259, 3, 1, c.value}}));
        EXPECT_EQ(probeRows("c.tif")[1], c.text);
        EXPECT_EQ(headerFacts.tiffCompressionCode, c.code);
    }
}

TEST_F(HeaderProbes, TiffWithSixteenBitSamplesStopsAtBitsPerSample) {
    Bytes file = tiff(false, rgbEntries(false, {16, 16, 16}));
    put("deep.tif", file);
    // Entries are handled in directory order. Width and height come before BitsPerSample and are
    // already drawn when 16 ends the probe; Compression comes after it, so its row stays blank
    // along with the rest.
    EXPECT_EQ(probeRows("deep.tif"), (Rows{"42|Intel", "", "37", "23", "", "", "", "", "", ""}));
    EXPECT_EQ(headerFacts.unpackedSize, 0u);
    EXPECT_EQ(headerFacts.tiffColourClass, 0);

    put("not.tif", text("II+\x00 but not TIFF at all"));
    EXPECT_EQ(probeRows("not.tif"), (Rows{"Not a|TIFF", "", "", "", "", "", "", "", "", ""}));
}

// An EPS preview header (PostScript first, then the TIFF) around a TIFF.
Bytes eps(const Bytes& preview) {
    Bytes file = {0xC5, 0xD0, 0xD3, 0xC6};
    Bytes postscript = text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 37 23\nshowpage\n");
    // The header is 30 bytes long, so the PostScript starts at 30 and the preview right behind it.
    // These fields are low byte first whatever the preview's own byte order, and the untouched
    // fields at 12 and 16 stay 0, meaning no metafile. 0xFFFF at 28 says that there is no
    // checksum.
    put32(file, 4, 30);
    put32(file, 8, uint32_t(postscript.size()));
    put32(file, 20, uint32_t(30 + postscript.size()));
    put32(file, 24, uint32_t(preview.size()));
    put16(file, 28, 0xFFFF);
    append(file, postscript);
    append(file, preview);
    return file;
}

TEST_F(HeaderProbes, EpsShowsItsTiffPreview) {
    // Offsets inside the preview count from the preview's own start, so the probe has to add the
    // preview's position in the EPS file to reach the directory and the outside bit counts.
    Bytes file = eps(tiff(true, rgbEntries(true, {8, 8, 8})));
    put("figure.eps", file);
    EXPECT_EQ(probeRows("figure.eps"), (Rows{"42|Motorola", "LZW", "37", "23", "8", "3",
                                             "16.7M|col", size(file), "Off", "2553"}));
    // The offset must be back at 0 after the probe, or the next ordinary TIFF would be read from
    // the wrong place.
    EXPECT_EQ(embeddedTiffOffset, 0u);

    // A preview offset of 0 (no TIFF preview) finds the EPS header, not a TIFF.
    Bytes none = file;
    put32(none, 20, 0);
    put("none.eps", none);
    EXPECT_EQ(probeRows("none.eps"), (Rows{"Not a|TIFF", "", "", "", "", "", "", "", "", ""}));
    // Plain PostScript lacks the binary header, so this file is refused as an EPS, whereas the one
    // above passed that test and failed as a TIFF.
    put("plain.eps", text("%!PS-Adobe-3.0 EPSF-3.0\n"));
    EXPECT_EQ(probeRows("plain.eps"), (Rows{"Not a|EPS", "", "", "", "", "", "", "", "", ""}));
}

// ---- secured files ----

const uint8_t kKey[5] = {17, 99, 201, 5, 142};

// A picture secured as the image security writes it, with the information record of the
// source's probe in collect-only mode.
Bytes secure(const Bytes& source, const char* format, const Bytes& record = {},
             bool palette = false) {
    // Ten filler bytes stand ahead of the source in the stream, so a reader has to skip them to
    // reach the picture's header.
    Bytes stream(10, 'p');
    // Matches both PCX and PCC. The palette copy is the source's last 768 bytes, placed before the
    // source, so with palette set the source must be at least that long and starts at 10 + 768 in
    // the stream.
    if (std::string(format, 2) == "PC") {
        if (palette)
            stream.insert(stream.end(), source.end() - 768, source.end());
        append(stream, source);
    } else {
        append(stream, source);
    }
    Bytes file = secured_test::securedFile(stream, format, kKey);
    file[5] = palette ? 1 : 0;
    // The record is laid over the finished file from byte 13, after securedFile has done its work,
    // so it is stored as plain bytes. An empty record leaves the header as it was.
    std::copy(record.begin(), record.end(), file.begin() + 13);
    return file;
}

template <typename Record> Bytes recordBytes(const Record& record) {
    // Copies the record exactly as it lies in memory, so this suits only plain structures without
    // pointers or owned data.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(bytes, bytes + sizeof record);
}

TEST_F(HeaderProbes, SecuredFilesShowTheirSourcesFacts) {
    GifPicture picture;
    picture.imageFlags = 0x40;
    picture.blocks = {extension(0xFE, {std::string(250, 'x')})};
    Bytes source = gif(picture);
    // The padding lifts the source above the 4096 bytes that checkSourceSize demands, without
    // changing the header the probe reads.
    source.resize(5000, 0x3B);
    put("art.gif", source);
    // The plain file's rows are the model for the secured one; only the file size and the security
    // state, rows 7 and 8, are replaced.
    Rows plain = probeRows("art.gif");
    ASSERT_TRUE(select("art.gif"));
    // The facts must be collected while the plain file is selected, because the record has to
    // describe the source and not the secured copy.
    Bytes record = recordBytes(gifInfoRecord(collectHeaderFacts(probeGif)));
    Bytes securedGif = secure(source, "GIF", record);
    put("art.sec", securedGif);
    Rows expected = plain;
    expected[7] = size(securedGif);
    expected[8] = "GIF";
    EXPECT_EQ(probeRows("art.sec"), expected);

    Bytes tiffSource = tiff(true, rgbEntries(true, {8, 8, 8}));
    tiffSource.resize(6000, 1);
    put("scan.tif", tiffSource);
    plain = probeRows("scan.tif");
    ASSERT_TRUE(select("scan.tif"));
    record = recordBytes(tiffInfoRecord(collectHeaderFacts(probeTiff)));
    Bytes securedTiff = secure(tiffSource, "TIF", record);
    put("scan.sec", securedTiff);
    expected = plain;
    expected[7] = size(securedTiff);
    expected[8] = "TIFF";
    EXPECT_EQ(probeRows("scan.sec"), expected);

    // PCX with and without the palette copy, and a JPEG: the deciphered first block.
    for (bool palette : {false, true}) {
        SCOPED_TRACE(palette ? "palette" : "no palette");
        // One plane with 8 bits is the 256-colour kind that carries a palette, three planes the
        // kind without. The flag moves the source by 768 bytes in the stream, yet the rows must
        // match the plain file's in both rounds.
        Bytes pcxSource = pcx(8, palette ? 1 : 3, 320, 200, 9000);
        put("pic.pcx", pcxSource);
        plain = probeRows("pic.pcx");
        Bytes securedPcx = secure(pcxSource, "PCC", {}, palette);
        put("pic.sec", securedPcx);
        expected = plain;
        expected[7] = size(securedPcx);
        // Secured under the name PCC, but the row shows PCX.
        expected[8] = "PCX";
        EXPECT_EQ(probeRows("pic.sec"), expected);
    }
    Bytes jpegSource = jpeg(1, 2, {frameHeader(0xC0, 800, 600, 3)});
    jpegSource.resize(7000, 0);
    put("pic.jif", jpegSource);
    plain = probeRows("pic.jif");
    // No record is passed, so the facts have to come from the source's own header inside the
    // secured stream.
    Bytes securedJpeg = secure(jpegSource, "JIF");
    put("pic.sec", securedJpeg);
    expected = plain;
    expected[7] = size(securedJpeg);
    expected[8] = "JIF";
    EXPECT_EQ(probeRows("pic.sec"), expected);
    // The mode must be off again after a secured file, or the next plain file would be read as a
    // secured one.
    EXPECT_FALSE(securedSource);
}

TEST_F(HeaderProbes, SecuredFilesWithoutTheirHeaderShowNoFacts) {
    Bytes junk(5000, 'j');
    put("junk.sec", junk);
    EXPECT_EQ(probeRows("junk.sec"), kNoRows);
    // "VZ" with a format name no writer puts there.
    Bytes odd = secure(Bytes(5000, 1), "TXT");
    put("odd.sec", odd);
    EXPECT_EQ(probeRows("odd.sec"), kNoRows);
    // A TIFF record cut short reports the read message; a GIF record ends silently.
    Bytes tiffHeader = secure(Bytes(5000, 1), "TIF");
    // 22 bytes leave only 9 behind offset 13, too few for the TIFF record.
    put("cut.sec", Bytes(tiffHeader.begin(), tiffHeader.begin() + 22));
    std::vector<uint8_t> duringBox;
    // Scheduled before the probe starts, since the probe waits at the message box until a key
    // comes. The screen is copied first, while the box is still up.
    test::atTick(20, [&duringBox] {
        duringBox = test::screen();
        test::pushKey(keys::Enter);
    });
    EXPECT_EQ(probeRows("cut.sec"), kNoRows);
    EXPECT_TRUE(test::textAt(duringBox, "File Error!, Cannot Read file", 200, 210, 4));
    Bytes gifHeader = secure(Bytes(5000, 1), "GIF");
    // Two bytes of the record remain. No key is scheduled this time, because no box may appear.
    put("cut.sec", Bytes(gifHeader.begin(), gifHeader.begin() + 15));
    EXPECT_EQ(probeRows("cut.sec"), kNoRows);
}

TEST_F(HeaderProbes, ShortSecuredFirstBlockIsAReadFailure) {
    Bytes file = secure(pcx(8, 3, 320, 200, 9000), "PCX");
    // Keeps the 27 header bytes and 4000 bytes of data, less than a full first block, so the
    // header is accepted and the failure comes from reading the data.
    file.resize(27 + 4000);
    put("short.sec", file);
    std::vector<uint8_t> duringBox;
    test::atTick(20, [&duringBox] {
        duringBox = test::screen();
        test::pushKey(keys::Enter);
    });
    EXPECT_EQ(probeRows("short.sec"), kNoRows);
    EXPECT_TRUE(test::textAt(duringBox, "File Error!, Cannot Read file", 200, 210, 4));
}

TEST_F(HeaderProbes, MissingFileShowsTheOpenMessageAndClearsTheModes) {
    put("gone.gif", gif(GifPicture{}));
    ASSERT_TRUE(select("gone.gif"));
    // The file is removed only after it has been selected, so the list still names it and the open
    // is what fails.
    std::filesystem::remove(root / "gone.gif");
    std::vector<uint8_t> duringBox;
    test::atTick(20, [&duringBox] {
        duringBox = test::screen();
        test::pushKey(keys::Enter);
    });
    fillRect(361, 161, 449, 374, 7);
    // Both modes are set by hand to show that the probe clears them even when it ends at the
    // failed open.
    collectOnly = true;
    embeddedTiffOffset = 77;
    probeFile();
    EXPECT_TRUE(test::textAt(duringBox, "File Error!, Cannot open file", 200, 213, 4));
    EXPECT_FALSE(collectOnly);
    EXPECT_FALSE(securedSource);
    EXPECT_EQ(embeddedTiffOffset, 0u);
    EXPECT_EQ(currentFileHandle, 0);
}

TEST_F(HeaderProbes, CollectOnlyDrawsNothingAndRecordsTheFacts) {
    Bytes file = tiff(false, rgbEntries(false, {8, 8, 8}));
    put("quiet.tif", file);
    ASSERT_TRUE(select("quiet.tif"));
    // A copy of the whole screen, so the comparison below catches drawing anywhere and not just in
    // the rows.
    std::vector<uint8_t> before = test::screen();
    // The call opens the selected file itself, and by its return the handle slot is empty and
    // collectOnly is off again, as the last two checks confirm.
    const HeaderFacts& facts = collectHeaderFacts(probeTiff);
    EXPECT_EQ(test::screen(), before);
    secured::TiffInfoRecord record = tiffInfoRecord(facts);
    // The record holds codes where the rows show words: 1 for Intel order, 5 for LZW, 4 for the
    // colour class of an RGB picture.
    EXPECT_EQ(record.tiffByteOrder, 1);
    EXPECT_EQ(record.tiffPhotometricClass, 2);
    EXPECT_EQ(record.tiffCompressionCode, 5);
    EXPECT_EQ(record.width, 37);
    EXPECT_EQ(record.height, 23);
    EXPECT_EQ(record.bitsPerSample, 8);
    EXPECT_EQ(record.samplesPerPixel, 3);
    EXPECT_EQ(record.tiffColourClass, 4);
    EXPECT_EQ(record.unpackedSize, 2553u);
    EXPECT_FALSE(collectOnly);
    EXPECT_EQ(currentFileHandle, 0);
}

TEST_F(HeaderProbes, OtherEntriesShowNoFileFacts) {
    // Without the wider pattern and the include setting the list would not offer notes.txt for
    // selection.
    setPattern(0, "*.*"); // the list shows every file
    include(0, 1);
    // The content starts like a GIF, but the extension decides whether a probe runs, so nothing is
    // shown.
    put("notes.txt", text("GIF89a is not what this is"));
    EXPECT_EQ(probeRows("notes.txt"), kNoRows);
    rescan();
    block::listSelectedIndex = 1; // the first drive
    // fileRows reads whatever is on the screen, so the area is blanked first and old text cannot
    // pass for a result of this probe.
    fillRect(361, 161, 449, 374, 7);
    probeFile();
    EXPECT_EQ(test::fileRows(test::screen()), kNoRows);
}

} // namespace
} // namespace kav
