// `kav info` as a shell user runs it: the Picture Info facts of small pictures whose every
// header value is known, as text and as JSON, a file that is not a picture, a file whose
// header cannot be read, and pictures on a floppy image named both ways.
#include <cstdlib>
#include <fstream>

#include "tests/launcher/kav_runner.h"

using namespace kavtest;

namespace {

using Bytes = std::string;

// Writes the low byte first, in place, and lengthens the buffer with zeros if it is too short. It
// never shortens it, so fields can be written in any order and gaps read as zero.
void put16(Bytes& bytes, size_t at, uint16_t value) {
    if (bytes.size() < at + 2)
        bytes.resize(at + 2, '\0');
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}
// The low half comes first, which together with put16 gives the little-endian order that GIF and
// Intel TIFF files use.
void put32(Bytes& bytes, size_t at, uint32_t value) {
    put16(bytes, at, uint16_t(value));
    put16(bytes, at + 2, uint16_t(value >> 16));
}

// A GIF89a header: a global table of 256 colours, a graphic control extension, then an
// interlaced image of 5 x 7; the data after the descriptor is never read by the probe.
Bytes gifHeader() {
    Bytes gif = "GIF89a";
    put16(gif, 6, 5);
    put16(gif, 8, 7);
    // The low three bits hold the table's size as a power of two less one: 7 means 2^(7+1) = 256
    // colours. The table added below must have exactly 3 * 256 bytes, or the blocks after it would
    // not be found where a reader looks.
    gif += char(0x80 | 0x07); // global colour table, 8 bits
    gif += '\0';
    gif += '\0';
    gif += std::string(3 * 256, '\x10');
    // The length is passed because the block is mostly zeros; without it the string would end at
    // the first one. The same holds for the image data at the end.
    gif += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
    size_t descriptor = gif.size();
    gif += '\x2C';
    // The width stands 5 bytes into the descriptor, after the separator and two 16-bit positions.
    // put16 fills those positions with zeros on the way.
    put16(gif, descriptor + 5, 5);
    put16(gif, descriptor + 7, 7);
    // Brings the descriptor to its full 10 bytes, so that its last byte, the flags, exists before
    // it is set below.
    gif.resize(descriptor + 10, '\0');
    gif[descriptor + 9] = 0x40; // interlaced
    gif += std::string("\x08\x01\x00\x00\x3B", 5);
    return gif;
}

// An Intel TIFF of 10 x 4 with one 8-bit sample, black is zero, LZW.
Bytes tiffHeader() {
    Bytes tiff = "II";
    put16(tiff, 2, 42);
    // The directory starts at offset 8, right after the header: its count at 8, then the six
    // entries of 12 bytes from offset 10, which puts the closing offset at 10 + 72 = 82.
    put32(tiff, 4, 8);
    // Tag and value pairs: width, height, bits per sample, compression (5 is LZW), photometric (1
    // is black is zero) and samples per pixel. TIFF wants the tags in ascending order, so a new
    // one has to be put in its place.
    const uint16_t entries[][2] = {{256, 10}, {257, 4}, {258, 8}, {259, 5}, {262, 1}, {277, 1}};
    put16(tiff, 8, 6);
    size_t at = 10;
    for (const auto& entry : entries) {
        put16(tiff, at, entry[0]);
        put16(tiff, at + 2, 3); // SHORT
        put32(tiff, at + 4, 1);
        // A SHORT sits in the first two bytes of the four-byte value field. In little-endian order
        // writing it as 32 bits puts it there and clears the rest.
        put32(tiff, at + 8, entry[1]);
        at += 12;
    }
    // An offset of zero says that no further directory follows. The 40 zero bytes after it bring
    // the file to 82 + 4 + 40 = 126 bytes.
    put32(tiff, at, 0);
    tiff.resize(at + 4 + 40, '\0');
    return tiff;
}

// file() writes into the host folder that the launcher shows as drive C:, and path() gives the
// host name of the same file, the form a shell user would type.
class InfoCommand : public KavFixture {
  protected:
    void file(const std::string& name, const Bytes& bytes) {
        std::ofstream(root / "c" / name, std::ios::binary) << bytes;
    }
    std::string path(const std::string& name) const { return (root / "c" / name).string(); }
    // Returns the command's exit code, or -1 if the shell did not end normally. The sbin folders
    // are added because mkfs.fat often lives there. The assignments in front apply to the first
    // simple command only, so another one chained behind it would run without them.
    static int shell(const std::string& command) {
        int status =
            std::system(("PATH=/usr/sbin:/sbin:$PATH MTOOLS_SKIP_CHECK=1 " + command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(InfoCommand, TextBlocksWithTheScreensWordsAndANonPictureMakesTheExitCodeOne) {
    const Bytes gif = gifHeader(), tiff = tiffHeader();
    file("anim.gif", gif);
    file("notes.txt", "just text\n");
    file("grey.tif", tiff);
    // The file that is not a picture stands in the middle to show that the ones after it are still
    // handled. It leaves a line on the error stream and no block in the output.
    KavResult result = run({"info", path("anim.gif"), path("notes.txt"), path("grey.tif")});
    EXPECT_EQ(result.exitCode, 1) << result.errors;
    // The unpacked size is width * height * bits / 8: 5 * 7 = 35 bytes for the GIF and 10 * 4 = 40
    // for the TIFF.
    EXPECT_EQ(result.output, path("anim.gif") +
                                 "\n"
                                 "  Version            GIF89a\n"
                                 "  Compression        LZW intlcd\n"
                                 "  Image Width        5\n"
                                 "  Image Height       7\n"
                                 "  Bits per plane     8\n"
                                 "  No of Planes       1\n"
                                 "  Max no.of colours  256\n"
                                 "  File size          " +
                                 std::to_string(gif.size()) +
                                 "\n"
                                 "  Encryption type    Off\n"
                                 "  Unpacked Size      35\n"
                                 "\n" +
                                 path("grey.tif") +
                                 "\n"
                                 "  Version            42 Intel\n"
                                 "  Compression        LZW\n"
                                 "  Image Width        10\n"
                                 "  Image Height       4\n"
                                 "  Bits per plane     8\n"
                                 "  No of Planes       1\n"
                                 "  Max no.of colours  256 b/w\n"
                                 "  File size          " +
                                 std::to_string(tiff.size()) +
                                 "\n"
                                 "  Encryption type    Off\n"
                                 "  Unpacked Size      40\n");
    EXPECT_EQ(result.errors, "kav: " + path("notes.txt") + ": not a picture\n");
}

TEST_F(InfoCommand, JsonHasNumbersAsNumbersAndEmptyRowsAsNull) {
    file("grey.tif", tiffHeader());
    // A GIF signature on a PCX name: the probe says "Not a PCX" and stops.
    file("wrong.pcx", gifHeader());
    KavResult result = run({"info", "--json", path("grey.tif"), path("wrong.pcx")});
    EXPECT_EQ(result.exitCode, 1);
    // A picture's name with the wrong content still gets its object, with "picture" false and null
    // for the unknown values, but without the "byteOrder" and "photometric" keys. The exit code
    // and the error line report it as well.
    EXPECT_EQ(result.output,
              "{\"file\":" + std::string("\"") + path("grey.tif") +
                  "\",\"dosName\":\"C:\\\\GREY.TIF\",\"picture\":true,\"version\":\"42\","
                  "\"byteOrder\":\"Intel\",\"compression\":\"LZW\",\"width\":10,\"height\":4,"
                  "\"bitsPerPlane\":8,\"planes\":1,\"colours\":256,\"photometric\":\"b/w\","
                  "\"fileSize\":" +
                  std::to_string(tiffHeader().size()) +
                  ",\"encryption\":\"Off\",\"unpackedSize\":40}\n"
                  "{\"file\":\"" +
                  path("wrong.pcx") +
                  "\",\"dosName\":\"C:\\\\WRONG.PCX\",\"picture\":false,\"version\":\"Not a "
                  "PCX\",\"compression\":null,\"width\":null,\"height\":null,\"bitsPerPlane\":"
                  "null,\"planes\":null,\"colours\":null,\"fileSize\":null,\"encryption\":null,"
                  "\"unpackedSize\":null}\n");
    EXPECT_EQ(result.errors, "kav: " + path("wrong.pcx") + ": not a picture\n");
}

TEST_F(InfoCommand, AFileTheProbeCannotReadReportsTheEnvironmentsMessage) {
    file("locked.gif", gifHeader());
    fs::permissions(root / "c" / "locked.gif", fs::perms::none);
    // Removing the permissions does not stop root from reading, so the test first tries the file
    // itself and is skipped where that works.
    if (std::ifstream(root / "c" / "locked.gif").good())
        GTEST_SKIP() << "running as a user who reads any file";
    KavResult result = run({"info", path("locked.gif")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "kav: " + path("locked.gif") + ": File Error!, Cannot open file\n");
}

TEST_F(InfoCommand, PicturesOnAFloppyImageByItsPathAndByTheirDosPaths) {
    if (shell("command -v mkfs.fat mcopy >/dev/null") != 0)
        GTEST_SKIP() << "dosfstools or mtools are not installed";
    const std::string image = (root / "pictures.img").string();
    file("anim.gif", gifHeader());
    file("grey.tif", tiffHeader());
    // -C creates the image file, with the size in blocks of 1024 bytes: 1440 gives a 1.44 MB
    // floppy.
    ASSERT_EQ(shell("mkfs.fat -C '" + image + "' 1440 >/dev/null"), 0);
    ASSERT_EQ(
        shell("mcopy -i '" + image + "' '" + path("anim.gif") + "' '" + path("grey.tif") + "' ::/"),
        0);
    // The content is a valid TIFF and only the name is not a picture's. So its absence from the
    // listing of the whole image, and the "not a picture" when it is asked for by name, both rest
    // on the name.
    ASSERT_EQ(shell("mcopy -i '" + image + "' '" + path("grey.tif") + "' ::/README.TXT"), 0);

    // An image given by its path is read as drive A:, and its pictures go by their DOS names in
    // "file" too.
    KavResult whole = run({"info", "--json", image});
    EXPECT_EQ(whole.exitCode, 0) << whole.errors;
    EXPECT_NE(whole.output.find("\"file\":\"A:\\\\ANIM.GIF\",\"dosName\":\"A:\\\\ANIM.GIF\","
                                "\"picture\":true,\"version\":\"GIF89a\""),
              std::string::npos)
        << whole.output;
    EXPECT_NE(whole.output.find("\"dosName\":\"A:\\\\GREY.TIF\""), std::string::npos);
    EXPECT_EQ(whole.output.find("README"), std::string::npos); // not a picture's name

    KavResult named = run({"--floppy", "B=" + image, "info", "B:grey.tif", "b:\\README.TXT"});
    EXPECT_EQ(named.exitCode, 2) << "the command word comes first";
    named = run({"info", "--floppy", "B=" + image, "B:grey.tif", "b:\\README.TXT"});
    EXPECT_EQ(named.exitCode, 1) << named.errors;
    // The name was given in lower case and without a backslash, and is reported as the full DOS
    // path in capitals.
    EXPECT_EQ(named.output.rfind("B:\\GREY.TIF\n  Version            42 Intel\n", 0), 0u)
        << named.output;
    EXPECT_EQ(named.errors, "kav: B:\\README.TXT: not a picture\n");

    KavResult missing = run({"info", "--floppy", "B=" + image, "B:\\NONE.GIF"});
    EXPECT_EQ(missing.exitCode, 1);
    // A name that is not on the disk gets a message of its own, different from that for a file
    // that is no picture, but the same exit code 1.
    EXPECT_EQ(missing.errors, "kav: not found: B:\\NONE.GIF\n");
}

} // namespace
