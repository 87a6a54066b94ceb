// Option line parsing, mode geometry and file kinds.
#include <gtest/gtest.h>

#include <string>

#include "viewer/option_line.h"

namespace {

using viewer::ViewerSettings;

// One command tail and the settings it must leave behind. Each row is parsed into a fresh
// ViewerSettings and compared field by field, so a row states the complete expected result,
// including the defaults of options the tail doesn't name. The fields are filled by position, so a
// new one must be added to all rows of the table in the same place.
struct OptionCase {
    const char* tail;
    uint16_t modeNumber, displayClass, desiredColours, quantizeColours;
    uint16_t twoPass, dithering, greyscale, centre, aspect, thumbnail;
    uint16_t sizeX, sizeY;
};

constexpr uint16_t D = viewer::DisplayDirect, C16 = viewer::DisplaySixteen,
                   C256 = viewer::DisplayTwoFiftySix;

// Order matters in several rows. /R 2 followed by /greyscale keeps 16 desired colours, while
// /greyscale followed by /R 2 gives 4. The one-pass option leaves dithering at 3, so only a
// /nodither brings it to 0. In "/R 9/onepass" the number isn't taken because no blank ends it, yet
// the option behind it still works. "/sizex  77" has its first 7 at offset 7 and its second at
// offset 8, so 7 is read.
const OptionCase kCases[] = {
    // tail                                              mode cls  col q  2p dth gr c  a  th sx sy
    {" pic.tif / /R 9 /onepass /centre /aspect /nodither ", 9, C256, 256, 1, 0, 0, 0, 1, 1, 0, 0,
     0},
    {" pic.tif / /R 9/onepass ", 0, D, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0},
    {" pic.tif / /o ", 0, D, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0},
    {" pic.tif / /R 4 /twopass /dither ", 4, C16, 16, 1, 1, 3, 0, 0, 0, 0, 0, 0},
    {" pic.tif / /R 2 /greyscale ", 2, C16, 16, 1, 1, 3, 1, 0, 0, 0, 0, 0},
    {" pic.tif / /greyscale /R 2 ", 2, C16, 4, 1, 1, 3, 1, 0, 0, 0, 0, 0},
    {" pic.tif / /greyscale /R 3 ", 3, C16, 16, 1, 1, 3, 1, 0, 0, 0, 0, 0},
    {" pic.tif / /R 4 /greyscale  /thumb ", 4, C16, 16, 1, 1, 3, 1, 0, 0, 1, 0, 0},
    {" pic.tif / /R 20 /thumb ", 20, C16, 16, 0, 1, 3, 1, 0, 0, 1, 0, 0},
    {" pic.tif / /R 25 ", 25, D, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0},
    // 16-bit wrap: 65545 = 65536 + 9
    {" pic.tif / /R 65545 ", 9, C256, 256, 1, 1, 3, 0, 0, 0, 0, 0, 0},
    {" pic.tif / /R x ", 0, D, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0},
    {" pic.tif / /R ", 0, D, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0},
    // Numbers start 8 characters after the keyword's first character.
    {" pic.tif / /sizex   123 /sizey   0456 ", 0, D, 0, 0, 1, 3, 0, 0, 0, 0, 123, 456},
    {" pic.tif / /s  77 ", 0, D, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0},
    {" pic.tif / /sizex  77 ", 0, D, 0, 0, 1, 3, 0, 0, 0, 0, 7, 0},
    // Capitals fold; a token longer than its keyword matches nothing.
    {" pic.tif / /CENTRE /ASPECTS /NoDither ", 0, D, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0},
    {" pic.tif / /blank /maxmemory 640 /b /unknown ", 0, D, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0},
    // No '/' at all: defaults.
    {" pic.tif", 0, D, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0},
    {"", 0, D, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0},
};

TEST(OptionLine, TableOfLines) {
    for (const OptionCase& c : kCases) {
        // Names the tail in a failure message, since the expectations below are the same lines for
        // every row.
        SCOPED_TRACE(c.tail);
        ViewerSettings s;
        viewer::parseOptionLine(c.tail, s);
        EXPECT_EQ(s.modeNumber, c.modeNumber);
        EXPECT_EQ(s.displayClass, c.displayClass);
        EXPECT_EQ(s.desiredColours, c.desiredColours);
        EXPECT_EQ(s.quantizeColours, c.quantizeColours);
        EXPECT_EQ(s.twoPassQuantize, c.twoPass);
        EXPECT_EQ(s.useDithering, c.dithering);
        EXPECT_EQ(s.greyscale, c.greyscale);
        // There is no table column for the output colour space: it follows from the greyscale
        // column, so a row with greyscale 1 checks both settings.
        EXPECT_EQ(s.outColourSpace, c.greyscale ? viewer::ColourGreyscale : viewer::ColourNone);
        EXPECT_EQ(s.centre, c.centre);
        EXPECT_EQ(s.aspect, c.aspect);
        EXPECT_EQ(s.thumbnailRun, c.thumbnail);
        EXPECT_EQ(s.sizeX, c.sizeX);
        EXPECT_EQ(s.sizeY, c.sizeY);
    }
}

// Also shows that the lower-case /r selects a mode, that the file name is stored without the
// blanks around it, and that a tail with no '/' still yields its file name.
TEST(OptionLine, BlockSmoothingAndFileName) {
    ViewerSettings s;
    viewer::parseOptionLine(" pic.tif / /blocksmooth /r 5 ", s);
    EXPECT_EQ(s.blockSmoothing, 1);
    EXPECT_STREQ(s.fileName, "pic.tif");
    EXPECT_EQ(s.modeNumber, 5);
    EXPECT_EQ(s.inColourSpace, viewer::ColourYCbCr);

    // A second settings object, so that the block smoothing set above can't carry over into the
    // check for 0.
    ViewerSettings plain;
    viewer::parseOptionLine(" picture.sec", plain);
    EXPECT_STREQ(plain.fileName, "picture.sec");
    EXPECT_EQ(plain.blockSmoothing, 0);
}

TEST(OptionLine, SlashBeyondEightyBytesIsNotSeen) {
    // The first '/' is looked for in the buffer's first 80 bytes (length byte included).
    const std::string name(90, 'a');
    ViewerSettings s;
    // The blank, 90 letters and another blank put the first '/' at index 92 of the tail, 93 with
    // the length byte counted. It lies outside the searched 80 bytes, so /R 9 has no effect and
    // mode 0 remains.
    viewer::parseOptionLine(" " + name + " / /R 9 ", s);
    EXPECT_EQ(s.modeNumber, 0);
    EXPECT_EQ(s.displayClass, viewer::DisplayDirect);
}

TEST(ModeGeometry, EveryNumber) {
    struct Row {
        uint16_t number, cls, width, height, bytes, mode;
    };
    // Bytes per line depend on the class: an eighth of the width with 16 colours (640 gives 80),
    // and two or three bytes a pixel in direct colour (640 gives 1280 or 1920). With 256 colours
    // it is the width itself, except in modes 5 to 7, where it is a quarter (360 gives 90).
    const Row rows[] = {
        {1, C16, 320, 200, 40, 0x0D},
        {2, C16, 640, 200, 80, 0x0E},
        {3, C16, 640, 350, 80, 0x10},
        {4, C16, 640, 480, 80, 0x12},
        {5, C256, 320, 200, 80, 0x13},
        {6, C256, 320, 400, 80, 0x13},
        {7, C256, 360, 480, 90, 0x13},
        {8, C256, 640, 400, 640, 0x100},
        {9, C256, 640, 480, 640, 0x101},
        {10, C16, 800, 600, 100, 0x102},
        {11, C256, 800, 600, 800, 0x103},
        {12, C16, 1024, 768, 128, 0x104},
        {13, C256, 1024, 768, 1024, 0x105},
        {15, C16, 1280, 1024, 160, 0x106},
        {16, C256, 1280, 1024, 1280, 0x107},
        {17, D, 320, 200, 640, 0x10D},
        {18, D, 320, 200, 640, 0x10E},
        {19, D, 320, 200, 960, 0x10F},
        {20, D, 640, 480, 1280, 0x110},
        {21, D, 640, 480, 1280, 0x111},
        {22, D, 640, 480, 1920, 0x112},
        {23, D, 800, 600, 1600, 0x113},
        {24, D, 800, 600, 1600, 0x114},
        {25, D, 800, 600, 2400, 0x115},
        {26, D, 1024, 768, 2048, 0x116},
        {27, D, 1024, 768, 2048, 0x117},
        {28, D, 1024, 768, 3072, 0x118},
        {29, D, 1280, 1024, 2560, 0x119},
        {30, D, 1280, 1024, 2560, 0x11A},
        {31, D, 1280, 1024, 3840, 0x11B},
        // Not in the table: the geometry of 17.
        {0, D, 320, 200, 640, 0x10D},
        {14, D, 320, 200, 640, 0x10D},
        {32, D, 320, 200, 640, 0x10D},
        {65535, D, 320, 200, 640, 0x10D},
    };
    // The last four rows cover the gap at 14 and numbers on both sides of the table, up to the
    // largest a uint16_t holds.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number);
        const viewer::ModeGeometry g = viewer::modeGeometry(r.number);
        EXPECT_EQ(g.displayClass, r.cls);
        EXPECT_EQ(g.width, r.width);
        EXPECT_EQ(g.height, r.height);
        EXPECT_EQ(g.bytesPerLine, r.bytes);
        EXPECT_EQ(g.videoMode, r.mode);
    }
}

// The second argument is the extension letter that counts as a plain picture, while 's' means
// secured whichever letter is passed. Matching is case-sensitive, so callers must pass names
// already in lower case.
TEST(FileKind, FromLowerCaseFirstLetterOfExtension) {
    EXPECT_EQ(viewer::fileKindOf("pic.tif", 't'), viewer::FileKind::Plain);
    EXPECT_EQ(viewer::fileKindOf("pic.sec", 't'), viewer::FileKind::Secured);
    EXPECT_EQ(viewer::fileKindOf("pic.eps", 't'), viewer::FileKind::Other);
    EXPECT_EQ(viewer::fileKindOf("PIC.TIF", 't'), viewer::FileKind::Other);
    EXPECT_EQ(viewer::fileKindOf("PIC.SEC", 't'), viewer::FileKind::Other);
    // The name equals the wanted letter but has no extension, so it must not match.
    EXPECT_EQ(viewer::fileKindOf("t", 't'), viewer::FileKind::Other);
    EXPECT_EQ(viewer::fileKindOf("pic.pcc", 'p'), viewer::FileKind::Plain);
    EXPECT_EQ(viewer::fileKindOf("pic.gif", 'p'), viewer::FileKind::Other);
}

} // namespace
