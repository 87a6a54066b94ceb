// The TIFF header and directory: every rejection with its message and exit code, the values
// read inside and outside the entries, the colour map and its defaults, EPS previews.
#include <functional>

#include "tests/viewer/tiff_machine.h"
#include "viewer/tiff/tiff_directory.h"

namespace {

using namespace tiff_test;

// A valid 4 x 2 8-bit grey picture whose entries a case may change.
TiffFile greyFile(uint16_t compression = 1) {
    // The arguments are width, height, bits per sample, samples per pixel, photometric
    // interpretation and seed. Photometric 1 is BlackIsZero, so the 8-bit samples are plain grey
    // levels.
    Picture p = makePicture(4, 2, 8, 1, 1, 7);
    // The 2 is the number of rows per strip. It equals the picture's height, so the whole picture
    // lies in one strip.
    return p.file(compression, 2);
}

// The same picture with another photometric interpretation.
TiffFile withPhotometric(uint16_t photometric) {
    // The sample data stays one 8-bit sample per pixel whatever the photometric value claims.
    // Cases that use this helper adjust tags 258 and 277 themselves when they need another depth
    // or sample count.
    Picture p = makePicture(4, 2, 8, 1, photometric, 7);
    return p.file(1, 2);
}

// Erases the entries that carry `tag`, and does nothing when there are none. Cases call it before
// appending a replacement, because otherwise the directory would hold the same tag twice and the
// result would depend on which one the reader keeps.
void removeTag(TiffFile& f, uint16_t tag) {
    std::erase_if(f.entries, [&](const Entry& e) { return e.tag == tag; });
}

// One row of the rejection table. `file` is a function rather than ready bytes, so a picture is
// built when its case runs; the lambdas capture nothing and a case cannot influence the next.
// `message` must match the viewer's text exactly.
struct Rejection {
    const char* name;
    std::function<Bytes()> file;
    const char* message;
};

// Builds the grey picture with one entry swapped. For example, withEntry(shorts(262, {8})) turns
// photometric 1 into 8 and leaves the rest alone, so a refusal can be put down to that entry. If
// the tag was not there, the entry is simply added.
Bytes withEntry(Entry entry) {
    TiffFile f = greyFile();
    removeTag(f, entry.tag);
    f.entries.push_back(entry);
    return f.build();
}

// A 1-bit picture with fax `compression` and the SHORT `tag` set to `value`.
Bytes faxFile(uint16_t compression, uint16_t tag, uint32_t value) {
    // The picture is made uncompressed and its Compression entry (259) is replaced afterwards, so
    // the strip still holds raw pixels and not fax codes. The expected refusal therefore has to
    // come from the tags, before the strip is decoded.
    TiffFile f = makePicture(8, 2, 1, 1, 0, 7).file(1, 2);
    removeTag(f, 259);
    removeTag(f, tag);
    f.entries.push_back(shorts(259, {compression}));
    f.entries.push_back(shorts(tag, {value}));
    return f.build();
}

class TiffDirectory : public TiffMachine {};

// Some cases patch bytes of the finished file, which suits errors in the 8-byte header. Others
// change entries before build(), so that the offsets still fit the changed directory. When adding
// a case, keep the rest of the picture valid, or another check may answer first with a different
// message.
TEST_F(TiffDirectory, RejectsEachBadHeaderOrTagWithItsMessage) {
    const Rejection cases[] = {
        {"neither byte order",
         [] {
             Bytes b = greyFile().build();
             // Only the first byte changes, which leaves "MI". That is neither "II" (Intel) nor
             // "MM" (Motorola).
             b[0] = 'M';
             return b;
         },
         "File is not Intel based."},
        {"Motorola with the version in Intel order",
         [] {
             Bytes b = greyFile().build();
             // The version bytes stay 42, 0. Read in Motorola order they give 0x2A00 = 10752
             // instead of 42, so the order mark is accepted and the version check refuses the
             // file.
             b[0] = b[1] = 'M';
             return b;
         },
         "Header corrupt, aborting..."},
        {"version 43",
         [] {
             Bytes b = greyFile().build();
             // Byte 2 is the low byte of the version in Intel order, so the 42 becomes 43.
             b[2] = 43;
             return b;
         },
         "Header corrupt, aborting..."},
        {"width 0", [] { return withEntry(longs(256, {0})); }, "Header corrupt, aborting..."},
        {"width 65537", [] { return withEntry(longs(256, {65537})); },
         "Header corrupt, aborting..."},
        {"width as BYTE", [] { return withEntry(raw(256, BYTE, 1, 4)); },
         "File has unexpected data type in Tag fields."},
        {"length count 2",
         [] {
             // Both values equal the real height, so the count of 2 is the sole thing wrong.
             // Compare the counts of 2 for compression and rows per strip below, which give the
             // "not supported yet" message instead.
             return withEntry(shorts(257, {2, 2}));
         },
         "File has unexpected data type in Tag fields."},
        {"bits 8,8,16",
         [] {
             // Three values are a legal count, as the {8, 8, 8} of a later test shows. Here it is
             // the unequal depths that are refused.
             return withEntry(shorts(258, {8, 8, 16}));
         },
         "File type not supported yet by this program."},
        {"bits count 2",
         [] {
             return withEntry(shorts(258, {8, 8}));
         },
         "File type not supported yet by this program."},
        {"bits 3", [] { return withEntry(shorts(258, {3})); },
         "File type not supported yet by this program."},
        {"bits 32,32,32",
         [] {
             return withEntry(shorts(258, {32, 32, 32}));
         },
         "File type not supported yet by this program."},
        // Every index of a 16-bit palette without a colour map is beyond the map.
        {"16-bit palette without a colour map",
         [] {
             TiffFile f = withPhotometric(3);
             removeTag(f, 258);
             f.entries.push_back(shorts(258, {16}));
             return f.build();
         },
         "File has unexpected data type in Tag fields."},
        {"16-bit palette with an extra sample",
         [] {
             TiffFile f = withPhotometric(3);
             removeTag(f, 258);
             removeTag(f, 277);
             f.entries.push_back(shorts(258, {16, 16}));
             f.entries.push_back(shorts(277, {2}));
             // The map has the full 3 x 65536 = 196608 values that 16-bit indices need, so the
             // case does not stop at the missing-map check above and gets a different message.
             f.entries.push_back(shorts(320, std::vector<uint32_t>(3 * 65536, 257)));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"16-bit grey with a map of 16-bit indices",
         [] {
             TiffFile f = greyFile();
             removeTag(f, 258);
             f.entries.push_back(shorts(258, {16}));
             // The photometric value is still 1, so the samples are grey levels and not indices.
             // The complete map does not turn the file into a palette picture that can be shown.
             f.entries.push_back(shorts(320, std::vector<uint32_t>(3 * 65536, 257)));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"16-bit palette, colour map longer than 65,536 entries",
         [] {
             TiffFile f = withPhotometric(3);
             removeTag(f, 258);
             f.entries.push_back(shorts(258, {16}));
             // Three values too many make 196611, which is 65537 per colour plane, one more than a
             // 16-bit index can reach.
             f.entries.push_back(shorts(320, std::vector<uint32_t>(3 * 65536 + 3, 257)));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"floating-point samples", [] { return withEntry(shorts(339, {3})); },
         "File type not supported yet by this program."},
        {"signed samples", [] { return withEntry(shorts(339, {2})); },
         "File type not supported yet by this program."},
        {"2-bit RGB",
         [] {
             // The picture is made with one sample per pixel and then declared to have three, so
             // its strip is too short for RGB. That does not matter, as the refusal concerns the
             // declared depth. The 4-bit and 1-bit RGB cases are built the same way.
             TiffFile f = makePicture(4, 2, 2, 1, 2, 7).file(1, 2);
             removeTag(f, 277);
             f.entries.push_back(shorts(277, {3}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"RGB with two samples",
         [] {
             TiffFile f = withPhotometric(2);
             removeTag(f, 277);
             f.entries.push_back(shorts(277, {2}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"4-bit CMYK",
         [] {
             TiffFile f = makePicture(4, 2, 4, 4, 5, 7).file(1, 2);
             return f.build();
         },
         "File type not supported yet by this program."},
        {"CMYK of ink set 2",
         [] {
             TiffFile f = makePicture(4, 2, 8, 4, 5, 7).file(1, 2);
             f.entries.push_back(shorts(332, {2}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"YCbCr subsampled 4 x 2",
         [] {
             TiffFile f = makePicture(4, 2, 8, 3, 6, 7).file(1, 2);
             // Tag 530 holds the horizontal factor first and the vertical one second.
             f.entries.push_back(shorts(530, {4, 2}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"YCbCr subsampled 1 x 2",
         [] {
             TiffFile f = makePicture(4, 2, 8, 3, 6, 7).file(1, 2);
             f.entries.push_back(shorts(530, {1, 2}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"subsampled YCbCr in separate planes",
         [] {
             TiffFile f = makePicture(4, 2, 8, 3, 6, 7).file(1, 2);
             // No subsampling entry is added here. TIFF's default for tag 530 is 2 x 2, and that
             // makes this picture a subsampled one.
             f.entries.push_back(shorts(284, {2}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"16-bit YCbCr",
         [] {
             TiffFile f = makePicture(4, 2, 16, 3, 6, 7).file(1, 2);
             // Factors of 1 x 1 switch the default subsampling off, which leaves the 16-bit depth
             // as the reason for the refusal.
             f.entries.push_back(shorts(530, {1, 1}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"Lab", [] { return withEntry(shorts(262, {8})); },
         "File is not supported Tiff type aborting..."},
        {"4-bit RGB",
         [] {
             TiffFile f = makePicture(4, 2, 4, 1, 2, 7).file(1, 2);
             removeTag(f, 277);
             f.entries.push_back(shorts(277, {3}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"1-bit RGB",
         [] {
             TiffFile f = makePicture(4, 2, 1, 1, 2, 7).file(1, 2);
             removeTag(f, 277);
             f.entries.push_back(shorts(277, {3}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"4-bit RGB in separate planes",
         [] {
             TiffFile f = makePicture(4, 2, 4, 1, 2, 7).file(1, 2);
             removeTag(f, 277);
             f.entries.push_back(shorts(277, {3}));
             f.entries.push_back(shorts(284, {2}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"bits as LONG", [] { return withEntry(longs(258, {8})); },
         "File has unexpected data type in Tag fields."},
        {"predictor 2 of an uncompressed file", [] { return withEntry(shorts(317, {2})); },
         "Unsupported Predictor"},
        {"predictor 3 (floating point)",
         [] {
             // Compression 5 is LZW, a scheme that goes with predictors, so the value 3 is what is
             // refused and not the pairing with the compression.
             TiffFile f = greyFile(5);
             f.entries.push_back(shorts(317, {3}));
             return f.build();
         },
         "Unsupported Predictor"},
        {"predictor 2 of 4-bit samples",
         [] {
             TiffFile f = makePicture(4, 2, 4, 1, 1, 7).file(5, 2);
             f.entries.push_back(shorts(317, {2}));
             return f.build();
         },
         "Unsupported Predictor"},
        {"predictor 2 of a PackBits file",
         [] {
             TiffFile f = greyFile(32773);
             f.entries.push_back(shorts(317, {2}));
             return f.build();
         },
         "Unsupported Predictor"},
        {"compression 6 (old-style JPEG)", [] { return withEntry(shorts(259, {6})); },
         "File has compression scheme not supported."},
        {"tile width 0", [] { return withEntry(longs(322, {0})); }, "Header corrupt, aborting..."},
        {"tiles without their offsets",
         [] {
             TiffFile f = greyFile();
             // Without strips there are no strip offsets to fall back on. The tile size of 16 x 16
             // is valid, so the missing tile offsets (324) decide the case.
             f.strips.clear();
             f.entries.push_back(longs(322, {16}));
             f.entries.push_back(longs(323, {16}));
             return f.build();
         },
         "Header corrupt, aborting..."},
        {"1-bit tiles 12 wide",
         [] {
             TiffFile f = makePicture(4, 2, 1, 1, 1, 7).file(1, 2);
             // A row of a 12-pixel tile takes 12 bits, one and a half bytes, so the next tile's
             // pixels would start in the middle of a byte.
             f.entries.push_back(longs(322, {12}));
             f.entries.push_back(longs(323, {16}));
             f.entries.push_back(longs(324, {8}));
             return f.build();
         },
         "File type not supported yet by this program."},
        // The fax codings take bilevel pictures only, and not their uncompressed mode.
        {"CCITT 2 of 8-bit grey", [] { return withEntry(shorts(259, {2})); },
         "File has compression scheme not supported."},
        {"CCITT 3 of 8-bit grey", [] { return withEntry(shorts(259, {3})); },
         "File has compression scheme not supported."},
        {"CCITT 4 of 8-bit grey", [] { return withEntry(shorts(259, {4})); },
         "File has compression scheme not supported."},
        {"CCITT 3 in uncompressed mode", [] { return faxFile(3, 292, 3); },
         "File has compression scheme not supported."},
        {"CCITT 4 in uncompressed mode", [] { return faxFile(4, 293, 2); },
         "File has compression scheme not supported."},
        {"CCITT 4 of a palette", [] { return faxFile(4, 262, 3); },
         "File has compression scheme not supported."},
        {"JPEG compression of a strip that is no JPEG stream",
         [] { return withEntry(shorts(259, {7})); }, "Header corrupt, aborting..."},
        {"compression count 2",
         [] {
             return withEntry(shorts(259, {1, 1}));
         },
         "File type not supported yet by this program."},
        {"new subfile 4 (a mask)", [] { return withEntry(longs(254, {4})); },
         "File is not supported Tiff type aborting..."},
        {"new subfile 3 (a reduced page) and no full picture",
         [] { return withEntry(longs(254, {3})); }, "File is not supported Tiff type aborting..."},
        {"subfile 4", [] { return withEntry(shorts(255, {4})); },
         "File is not supported Tiff type aborting..."},
        {"subfile as LONG", [] { return withEntry(longs(255, {1})); },
         "File has unexpected data type in Tag fields."},
        {"photometric 4", [] { return withEntry(shorts(262, {4})); },
         "File is not supported Tiff type aborting..."},
        {"samples 0", [] { return withEntry(shorts(277, {0})); },
         "File type not supported yet by this program."},
        {"17 samples",
         [] {
             TiffFile f = makePicture(4, 2, 16, 17, 1, 7).file(5, 2);
             f.entries.push_back(shorts(317, {2}));
             return f.build();
         },
         "File type not supported yet by this program."},
        {"rows per strip count 2",
         [] {
             return withEntry(longs(278, {1, 1}));
         },
         "File type not supported yet by this program."},
        {"strip offsets as BYTE", [] { return withEntry(raw(273, BYTE, 1, 8)); },
         "File has unexpected data type in Tag fields."},
        {"colour map of 771", [] { return withEntry(shorts(320, std::vector<uint32_t>(771, 1))); },
         "File type not supported yet by this program."},
        {"colour map as LONG", [] { return withEntry(longs(320, std::vector<uint32_t>(48, 1))); },
         "File has unexpected data type in Tag fields."},
        {"no width",
         [] {
             TiffFile f = greyFile();
             removeTag(f, 256);
             return f.build();
         },
         "Header corrupt, aborting..."},
        {"no length",
         [] {
             TiffFile f = greyFile();
             removeTag(f, 257);
             return f.build();
         },
         "Header corrupt, aborting..."},
        {"no strip offsets",
         [] {
             TiffFile f = greyFile();
             // The strip offsets come from `strips` and not from an entry in the list, so the list
             // of strips is emptied where other cases call removeTag().
             f.strips.clear();
             return f.build();
         },
         "Header corrupt, aborting..."},
        {"truncated header",
         [] {
             // The order mark and version are correct, but the file ends before the 4-byte offset
             // of the directory at bytes 4 to 7.
             return Bytes{'I', 'I', 42, 0};
         },
         "File access error aborting."},
        {"IFD past the end",
         [] {
             Bytes b = greyFile().build();
             // Bytes 4 to 7 hold the directory's offset in Intel order. The low two become 0xFFF0
             // = 65520, far behind the end of this small file.
             b[4] = 0xF0;
             b[5] = 0xFF;
             return b;
         },
         "File access error aborting."},
        {"value offset past 2 GiB",
         [] {
             // Three SHORTs take 6 bytes and do not fit the entry's 4-byte value field, so the
             // field is taken as a file offset. 0x90000000 is 2415919104, above the 2147483648 of
             // 2 GiB, and gets another message than an offset that is merely past the end.
             Entry e = raw(258, SHORT, 3, 0x90000000u);
             return withEntry(e);
         },
         "An error occured whilst accessing the Graphic file."},
    };
    for (const Rejection& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rejection(c.file()), c.message);
        // A new machine for the next case, so that neither the screen nor the viewer's state in
        // the machine carries over. EXPECT_EQ above lets the loop go on after a failure, and the
        // trace names the case.
        startMachine(pc::MachineOptions{});
    }
}

TEST_F(TiffDirectory, ReadsValuesInAndOutsideTheEntries) {
    // The entries now describe a 300 x 2 RGB picture, while the strip still has the 8 bytes of the
    // 4 x 2 grey one. The checks therefore look at the values taken from the directory and not at
    // pixels.
    TiffFile f = greyFile();
    removeTag(f, 258);
    f.entries.push_back(shorts(258, {8, 8, 8})); // three values: kept outside the entry
    removeTag(f, 277);
    f.entries.push_back(shorts(277, {3}));
    removeTag(f, 256);
    f.entries.push_back(shorts(256, {300})); // a SHORT held in the entry
    EXPECT_EQ(view("pic.tif", f.build(), "R 31 "), viewer_test::kReturned);
    EXPECT_EQ(viewer::tiffInfo.bitsPerSample, 8);
    EXPECT_EQ(viewer::tiffInfo.samplesPerPixel, 3);
    // The viewer keeps the last index instead of the size: 300 - 1 = 299 for the columns, and 2 -
    // 1 = 1 for the rows.
    EXPECT_EQ(viewer::tiffInfo.lastColumn, 299);
    EXPECT_EQ(viewer::tiffInfo.lastRow, 1);
}

// The directory takes a width of 65536; no row of that width fits the viewer's 64 KiB
// row buffers, so the output start refuses it with the memory manager's message.
TEST_F(TiffDirectory, AcceptsTheWidestPictureButCannotShowIt) {
    Picture p = makePicture(65536, 1, 1, 1, 1, 3);
    EXPECT_EQ(rejection(p.file(1, 1).build()), "Image too wide for this implementation");
    // 65536 - 1 = 65535 is the largest last column that 16 bits can hold, and a width of 65537 is
    // refused in the table above. The value being set shows that the directory was accepted before
    // the message came.
    EXPECT_EQ(viewer::tiffInfo.lastColumn, 65535);
}

TEST_F(TiffDirectory, StripArraysWithShortAndLongElementsAndNoByteCounts) {
    // Six rows at two rows a strip give three strips. Three offsets take 6 bytes as SHORTs or 12
    // as LONGs, more than the 4 bytes of an entry in both cases, so the array stays in the file.
    Picture p = makePicture(5, 6, 8, 1, 1, 11);
    for (uint16_t type : {SHORT, LONG}) {
        TiffFile f = p.file(1, 2);
        f.offsetType = type;
        view("pic.tif", f.build(), "R 31 ");
        EXPECT_TRUE(viewer::tiffInfo.stripOffsets.inFile);
        EXPECT_EQ(viewer::tiffInfo.stripOffsets.count, 3u);
        EXPECT_EQ(viewer::tiffInfo.stripOffsets.elementSize, type == SHORT ? 2 : 4);
        startMachine(pc::MachineOptions{});
    }
    // With all six rows in one strip there is a single offset. It fits the entry itself, which is
    // why `inFile` is expected to be false below.
    TiffFile f = p.file(1, 6);
    f.byteCounts = false;
    view("pic.tif", f.build(), "R 31 ");
    EXPECT_FALSE(viewer::tiffInfo.stripOffsets.inFile);
    // A missing StripByteCounts entry is no error. The field holds a marker value that stands for
    // "no counts".
    EXPECT_EQ(viewer::tiffInfo.stripByteCounts.value, viewer::noStripByteCounts);
}

TEST_F(TiffDirectory, ColourMapPlanesBecomeEightBitComponents) {
    Picture p = makePicture(2, 2, 8, 1, 3, 5);
    // The map holds 256 reds, then 256 greens, then 256 blues. The expected bytes fit one rule:
    // take the high byte, or the low byte when the high one is 0. So 0xABCD gives 0xAB, while
    // 0x0080 gives 128 and not 0, which keeps maps written with 8-bit values from turning black.
    std::vector<uint16_t> map(768, 0);
    map[0] = 0x0100;       // red of entry 0: high byte 1
    map[256 + 0] = 0x0080; // green of entry 0: low byte 128
    map[512 + 0] = 0xFF00; // blue of entry 0: 255
    map[1] = 0xABCD;
    map[512 + 255] = 0x0000; // stays 0
    p.colourMap = map;
    view("pic.tif", p.file(1, 2).build(), "R 31 ");
    const auto& e = viewer::tiffInfo.palette.entries;
    EXPECT_EQ(viewer::tiffInfo.hasColourMap, 1);
    EXPECT_EQ(e[0][0], 1);
    EXPECT_EQ(e[0][1], 128);
    EXPECT_EQ(e[0][2], 255);
    EXPECT_EQ(e[1][0], 0xAB);
    EXPECT_EQ(e[255][2], 0);
}

TEST_F(TiffDirectory, FourBitColourMapUsesAllOf768OrSixteenEntriesOfOther) {
    for (uint32_t count : {768u, 60u}) {
        SCOPED_TRACE(count);
        Picture p = makePicture(2, 2, 4, 1, 3, 5);
        p.colourMap.assign(count, 0);
        // The distance between the colour planes depends on the count: 256 for a map of 768
        // values, otherwise the 16 colours of a 4-bit picture. A map of 60 is not split into
        // planes of 20; its blues start at 32 and its last 12 values are not used.
        const uint32_t perPlane = count == 768 ? 256 : 16;
        // Entry i's red is i + 1 in the plane layout of a map of `perPlane` entries.
        for (uint32_t i = 0; i < perPlane && i < count; ++i)
            p.colourMap[i] = uint16_t((i + 1) << 8);
        // Blue runs downwards from 200 so that it cannot be mistaken for red. With 60 values, the
        // blue of entry 15 sits at 32 + 15 = 47. A reader that took planes of 20 would look at 40
        // + 15 = 55 and find 0 instead of 185.
        for (uint32_t i = 0; i < perPlane && perPlane * 2 + i < count; ++i)
            p.colourMap[perPlane * 2 + i] = uint16_t((200 - i) << 8);
        view("pic.tif", p.file(1, 2).build(), "R 31 ");
        const auto& e = viewer::tiffInfo.palette.entries;
        EXPECT_EQ(e[15][0], 16);
        EXPECT_EQ(e[15][2], 200 - 15);
        if (count == 768) {
            // Entry 254 holds (254 + 1) << 8 = 0xFF00, hence 255. It is the last useful one to
            // check, since entry 255 would need 256 << 8, which is cut to 0 in 16 bits. A 4-bit
            // picture has no index this high, so the check shows that the whole map is converted.
            EXPECT_EQ(e[254][0], 255);
        }
        startMachine(pc::MachineOptions{});
    }
}

TEST_F(TiffDirectory, DefaultColourMapsByBitDepthAndPhotometric) {
    // `level` is the grey expected in the three components of `entry`. At 8 bits it is the index,
    // or 255 minus the index for WhiteIsZero: 200 or 55. At 4 bits the index is scaled by 17, so 3
    // gives 51, or 255 - 51 = 204. At 1 bit BlackIsZero has black at 0 and white even at entry 9,
    // beyond the two possible indices.
    struct Case {
        uint16_t bits, photometric;
        int entry;
        uint8_t level;
    } cases[] = {{8, 1, 200, 200}, {8, 0, 200, 55}, {4, 1, 3, 51}, {4, 0, 3, 204}, {1, 1, 0, 0},
                 {1, 1, 9, 255},   {1, 0, 0, 255},  {1, 0, 1, 0},  {1, 2, 0, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, photometric " << c.photometric);
        // The structure is shared by the whole viewer, so it is reset first. Otherwise a palette
        // left by the previous case could satisfy the checks. applyDefaultColourMap() needs just
        // the three fields set here, and no file is opened.
        viewer::tiffInfo = viewer::TiffImageInfo{};
        viewer::tiffInfo.bitsPerSample = c.bits;
        viewer::tiffInfo.samplesPerPixel = 1;
        viewer::tiffInfo.photometric = c.photometric;
        viewer::applyDefaultColourMap();
        for (int component = 0; component < 3; ++component)
            EXPECT_EQ(viewer::tiffInfo.palette.entries[c.entry][component], c.level);
    }
    viewer::tiffInfo = viewer::TiffImageInfo{};
    viewer::tiffInfo.bitsPerSample = 8;
    viewer::tiffInfo.samplesPerPixel = 1;
    viewer::tiffInfo.photometric = 3;
    viewer::applyDefaultColourMap();
    // An 8-bit palette picture without a map is accepted here and gets black, whereas the 16-bit
    // one in the rejection table is refused.
    EXPECT_EQ(viewer::tiffInfo.palette.entries[77][0], 0); // palette without a map: black
}

TEST_F(TiffDirectory, EpsPreviewIsFoundThroughItsHeader) {
    const Bytes tiff = greyFile().build();
    Bytes eps = {0xC5, 0xD0, 0xD3, 0xC6};
    // The rest of the header is zeroed before the filler is added. The offset and length fields
    // are 4 bytes wide in Intel order, and the bytes not set below must be 0, not '%'.
    eps.resize(28, 0);
    const uint32_t start = 100;
    eps.resize(start, '%'); // PostScript between the header and the TIFF data
    // Bytes 20 to 23 hold the position of the TIFF data and bytes 24 to 27 its length. The
    // position 100 fits one byte; the length is spread over two.
    eps[20] = uint8_t(start);
    eps[24] = uint8_t(tiff.size());
    eps[25] = uint8_t(tiff.size() >> 8);
    eps.insert(eps.end(), tiff.begin(), tiff.end());
    EXPECT_EQ(view("pic.eps", eps, "R 31 "), viewer_test::kReturned);
    // Offsets inside the preview count from its own first byte, so the viewer has to add this base
    // of 100 to them. Reading the right width through it gives 4 - 1 = 3 as the last column.
    EXPECT_EQ(viewer::tiffBase, start);
    EXPECT_EQ(viewer::tiffInfo.lastColumn, 3);

    Bytes noHeader = eps;
    // Changing one byte of the four-byte signature is enough to lose the preview, although the
    // offset and length are still correct.
    noHeader[0] = '%';
    startMachine(pc::MachineOptions{});
    EXPECT_EQ(rejection(noHeader, "pic.eps"), "File doesn't contain Tiff Picture.");
    Bytes noLength = eps;
    // The two upper length bytes are 0 already, so the length becomes 0, which counts as having no
    // preview.
    noLength[24] = noLength[25] = 0;
    startMachine(pc::MachineOptions{});
    EXPECT_EQ(rejection(noLength, "pic.eps"), "File doesn't contain Tiff Picture.");
    startMachine(pc::MachineOptions{});
    // Twenty bytes keep the signature but end just before the preview's position at byte 20.
    EXPECT_EQ(rejection(Bytes(eps.begin(), eps.begin() + 20), "pic.eps"),
              "File doesn't contain Tiff Picture.");
}

TEST_F(TiffDirectory, CapitalExtensionIsReadAsEps) {
    // The same bytes are a valid picture under a lower-case ".tif" name. With the capital
    // extension they are checked for the EPS signature, which "II" does not match, so the letter
    // case of the name decides how the file is read.
    EXPECT_EQ(rejection(greyFile().build(), "PIC.TIF"), "File doesn't contain Tiff Picture.");
}

TEST_F(TiffDirectory, FileEndingInsideTheEntriesKeepsWhatWasRead) {
    Bytes b = greyFile().build();
    // The IFD is last: cut the file in the middle of its final entry (StripByteCounts),
    // so the entries before it were read and the picture still decodes.
    b.resize(b.size() - 4 - 6);
    EXPECT_EQ(view("pic.tif", b, "R 31 "), viewer_test::kReturned);
    EXPECT_TRUE(viewer::tiffInfo.haveStripOffsets);
    // The cut entry is treated like one that is absent: the byte count keeps the marker for "no
    // counts", and the strip is found through its offset alone.
    EXPECT_EQ(viewer::tiffInfo.stripByteCounts.value, viewer::noStripByteCounts);
}

} // namespace
