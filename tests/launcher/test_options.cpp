// The command line of kav: what each option sets, and the one-line errors.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "launcher/options.h"

using namespace kav::launcher;
namespace fs = std::filesystem;

namespace {

// Runs the command-line parser on argument lists and checks the resulting options or the error
// text. The fixture builds a small folder with a script, a block file and a picture, because the
// parser looks at the disk while it reads the arguments. Tests of valid lines go through parse(),
// which fills the fixture's options and error; the tables of many cases use a fresh
// LauncherOptions per row so that nothing carries over. Numeric limits and error wording are
// tested by table, the other options by direct comparison.
class OptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // folders.
        folder = fs::temp_directory_path() /
                 ("kav_options_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder / "pics");
        std::ofstream(folder / "script.txt") << "key Enter\n";
        // 930 bytes is the size the launcher accepts for a block file.
        std::ofstream(folder / "block.bin") << std::string(930, '\0');
        // Three bytes of a TIFF header are enough here, since the tests parse the command line and
        // never decode the picture.
        std::ofstream(folder / "pics" / "a.tif") << "II*";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Works on the fixture's options, so a second call in the same test starts from an object that
    // already holds values.
    bool parse(std::vector<std::string> arguments) {
        return parseOptions(arguments, options, error);
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
    LauncherOptions options;
    std::string error;
};

TEST_F(OptionsTest, DefaultsDescribeThePlainMachine) {
    ASSERT_TRUE(parse({})) << error;
    EXPECT_EQ(options.startFolder, ".");
    EXPECT_EQ(options.xmsKb, 65535u);
    EXPECT_EQ(options.emsKb, 32768u);
    EXPECT_TRUE(options.mouse);
    // 100h to 11Bh inclusive is 1Bh + 1 = 28 modes.
    EXPECT_EQ(options.vesaModes.size(), 28u);
    EXPECT_EQ(options.vesaModes.front(), 0x100);
    EXPECT_EQ(options.vesaModes.back(), 0x11B);
    EXPECT_FALSE(options.headless);
    // Tells a missing --viewers from "--viewers none", as both could otherwise look like an empty
    // list.
    EXPECT_FALSE(options.viewersGiven);
}

TEST_F(OptionsTest, EveryOptionSetsItsValue) {
    // Mixes the two ways to give a value, "--xms 0" and "--ems=1024". In "--floppy=B=empty" just
    // the first equals sign separates the option, and "B=empty" is its value. --headless is
    // refused without --script and --out, and --quota and --write-protect name drives that this
    // same line sets up.
    ASSERT_TRUE(parse({"--drive",
                       "D=" + path("pics"),
                       "--floppy",
                       "A=" + path("pics"),
                       "--floppy=B=empty",
                       "--write-protect",
                       "A",
                       "--quota",
                       "D=5000",
                       "--no-mouse",
                       "--vesa",
                       "100,10d,101",
                       "--xms",
                       "0",
                       "--ems=1024",
                       "--viewers",
                       "tif,gif",
                       "--headless",
                       "--script",
                       path("script.txt"),
                       "--out",
                       path("out"),
                       "--block-in",
                       path("block.bin"),
                       "--block-out",
                       path("out.bin"),
                       "--scale",
                       "3",
                       "--fullscreen",
                       "--program",
                       "kavenv=/bin/true",
                       "--program",
                       "tif=/bin/false",
                       folder.string()}))
        << error;
    EXPECT_EQ(options.startFolder, folder.string());
    ASSERT_EQ(options.drives.size(), 1u);
    // Drive letters become DOS numbers counted from 0: A is 0, B is 1, D is 3.
    EXPECT_EQ(options.drives[0].drive, 3);
    ASSERT_EQ(options.floppies.size(), 2u);
    EXPECT_EQ(options.floppies[0].drive, 0);
    EXPECT_EQ(options.floppies[0].folder, path("pics"));
    EXPECT_EQ(options.floppies[1].drive, 1);
    // The word "empty" stands for a drive with no disk in it and is stored as an empty folder
    // name.
    EXPECT_EQ(options.floppies[1].folder, "");
    EXPECT_EQ(options.writeProtected, std::vector<uint8_t>{0});
    ASSERT_EQ(options.quotas.size(), 1u);
    EXPECT_EQ(options.quotas[0].drive, 3);
    EXPECT_EQ(options.quotas[0].bytes, 5000u);
    EXPECT_FALSE(options.mouse);
    // Modes are read as hexadecimal without a prefix, in either case, and keep the order given:
    // "100,10d,101" is not sorted.
    EXPECT_EQ(options.vesaModes, (std::vector<uint16_t>{0x100, 0x10D, 0x101}));
    EXPECT_EQ(options.xmsKb, 0u);
    EXPECT_EQ(options.emsKb, 1024u);
    EXPECT_EQ(options.viewers, (std::vector<std::string>{"tif", "gif"}));
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.script, path("script.txt"));
    // Neither this folder nor the --block-out file exists yet, so output paths are accepted
    // without being found on disk.
    EXPECT_EQ(options.outDir, path("out"));
    EXPECT_EQ(options.blockIn, path("block.bin"));
    EXPECT_EQ(options.blockOut, path("out.bin"));
    EXPECT_EQ(options.scale, 3);
    EXPECT_TRUE(options.fullscreen);
    ASSERT_EQ(options.programs.size(), 2u);
    // --program may be repeated, and the entries stay in command-line order, so index 1 is the
    // second one.
    EXPECT_EQ(options.programs[1].role, "tif");
    EXPECT_EQ(options.programs[1].path, "/bin/false");
}

TEST_F(OptionsTest, ADiskImageFileIsADiskForFloppiesAndDrives) {
    // A 360K floppy's boot sector: 512-byte sectors, 2 a cluster, 1 reserved, 2 FATs of 2
    // sectors, 112 root entries, 720 sectors, media FDh, 9 sectors a track, 2 heads.
    const unsigned char boot[] = {0xEB, 0x3C, 0x90, 'T', 'E', 'S', 'T', ' ', ' ', ' ',
                                  ' ',  0x00, 0x02, 2,   1,   0,   2,   112, 0,   0xD0,
                                  0x02, 0xFD, 2,    0,   9,   0,   2,   0};
    // 720 sectors of 512 bytes are 368640 bytes, so the file is as long as its boot sector says.
    std::string image(368640, '\0');
    // Replaces as many bytes as it inserts, which keeps the image at its full length.
    image.replace(0, sizeof boot, reinterpret_cast<const char*>(boot), sizeof boot);
    std::ofstream(path("disk.img"), std::ios::binary) << image;
    ASSERT_TRUE(parse({"--floppy", "A=" + path("disk.img"), "--drive", "E=" + path("disk.img")}))
        << error;
    ASSERT_EQ(options.floppies.size(), 1u);
    // An image path goes into the same field as a folder path, so code that uses the entry must be
    // ready for either.
    EXPECT_EQ(options.floppies[0].folder, path("disk.img"));
    ASSERT_EQ(options.drives.size(), 1u);
    EXPECT_EQ(options.drives[0].folder, path("disk.img"));
}

TEST_F(OptionsTest, VesaNoneAndViewersNoneLeaveEmptyLists) {
    ASSERT_TRUE(parse({"--vesa", "none", "--viewers", "none"})) << error;
    EXPECT_TRUE(options.vesaModes.empty());
    // With "none" the list is empty but the option still counts as given.
    EXPECT_TRUE(options.viewersGiven);
    EXPECT_TRUE(options.viewers.empty());
}

TEST_F(OptionsTest, ViewTakesThePictureAndItsFolder) {
    ASSERT_TRUE(parse({"view", "--mode", "9", "--twopass", "--nodither", "--centre", "--aspect",
                       "--png", path("shot.png"), path("pics/a.tif")}))
        << error;
    EXPECT_TRUE(options.view);
    EXPECT_EQ(options.viewOptions.picture, path("pics/a.tif"));
    // The start folder is taken from the picture's path, as no folder is named on a view line.
    EXPECT_EQ(options.startFolder, path("pics"));
    EXPECT_EQ(options.viewOptions.mode, 9);
    // --twopass is what sets colourMode to 1 here.
    EXPECT_EQ(options.viewOptions.colourMode, 1);
    EXPECT_FALSE(options.viewOptions.dither);
    EXPECT_TRUE(options.viewOptions.centre);
    EXPECT_TRUE(options.viewOptions.aspect);
    EXPECT_TRUE(options.headless); // --png runs headless
}

TEST_F(OptionsTest, DescribeSecureAndRestoreTakeTheirOptionsAndTargets) {
    // The lone "-" after --set is taken as its value and not as an option, and --force after it is
    // still recognised.
    ASSERT_TRUE(parse({"describe", "--set", "-", "--force", path("pics/a.tif")})) << error;
    EXPECT_EQ(options.command, Command::Describe);
    EXPECT_TRUE(options.describeSet);
    EXPECT_EQ(options.describeSource, "-");
    EXPECT_TRUE(options.force);
    EXPECT_EQ(options.targets, std::vector<std::string>{path("pics/a.tif")});
    // A describe line is headless without the --script and --out that a plain --headless demands.
    EXPECT_TRUE(options.headless);

    // The same options object is parsed into again, so the set and force flags of the first line
    // must be cleared by the parser and not merely left alone.
    ASSERT_TRUE(parse({"describe", path("pics/a.tif")})) << error;
    EXPECT_FALSE(options.describeSet);
    EXPECT_FALSE(options.force);

    // Neither .sec file exists in the fixture, so targets are collected in order without a check
    // that they can be found.
    ASSERT_TRUE(parse({"restore", "--password-file=" + path("pw"), "a.sec", "b.sec"})) << error;
    EXPECT_EQ(options.command, Command::Restore);
    EXPECT_EQ(options.passwordFile, path("pw"));
    EXPECT_EQ(options.targets, (std::vector<std::string>{"a.sec", "b.sec"}));
}

// Every numeric option at its edges: the largest value it takes, one more, and values
// whose digits pass a limit from below (9 for a limit of 8) or pass 2^32 and 2^64.
TEST_F(OptionsTest, NumericOptionsTakeTheirRangeAndNothingPastIt) {
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
        uint64_t value; // what the option set, when accepted
    };
    // The quota rows need drive D: mounted on the same line, so each of them starts with this
    // --drive value.
    const std::string d = "D=" + path("pics");
    // Rows such as 19 for --scale catch a limit tested before the last digit is added: 1 is within
    // 8, but 1 * 10 + 9 is not. The rows past 2^32 and 2^64 catch a value that wraps into range,
    // and "008" shows that leading zeros do not count as size. For a quota the full 64-bit range
    // is valid, up to 18446744073709551615.
    const Case cases[] = {
        {{"--scale", "1"}, true, 1},
        {{"--scale", "8"}, true, 8},
        {{"--scale", "9"}, false, 0},
        {{"--scale", "19"}, false, 0},
        {{"--scale", "80"}, false, 0},
        {{"--scale", "9999"}, false, 0},
        {{"--scale", "4294967298"}, false, 0},           // 2^32 + 2: 2 once the high bits are lost
        {{"--scale", "18446744073709551618"}, false, 0}, // 2^64 + 2
        {{"--scale", "008"}, true, 8},
        {{"--xms", "65535"}, true, 65535},
        {{"--xms", "65536"}, false, 0},
        {{"--xms", "65539"}, false, 0},
        {{"--xms", "4294967296"}, false, 0}, // 2^32: 0 in 32 bits
        {{"--xms", "4294967297"}, false, 0},
        {{"--ems", "32768"}, true, 32768},
        {{"--ems", "32769"}, false, 0},
        {{"--ems", "32779"}, false, 0},
        {{"--ems", "4294967296"}, false, 0},
        {{"--drive", d, "--quota", "D=4294967296"}, true, 4294967296u}, // past 32 bits
        {{"--drive", d, "--quota", "D=18446744073709551615"}, true, UINT64_MAX},
        {{"--drive", d, "--quota", "D=18446744073709551616"}, false, 0},
        {{"--drive", d, "--quota", "D=18446744073709551619"}, false, 0},
        {{"--drive", d, "--quota", "D=99999999999999999999"}, false, 0},
        {{"--drive", d, "--quota", "D=-1"}, false, 0},
        {{"view", "--mode", "31", path("pics/a.tif")}, true, 31},
        {{"view", "--mode", "39", path("pics/a.tif")}, false, 0},
        {{"view", "--mode", "4294967300", path("pics/a.tif")}, false, 0}, // 2^32 + 4
        {{"view", "--mode", "18446744073709551620", path("pics/a.tif")}, false, 0},
        {{"thumbs", "--jobs", "256", path("pics")}, true, 256},
        {{"thumbs", "--jobs", "257", path("pics")}, false, 0},
        {{"thumbs", "--jobs", "259", path("pics")}, false, 0},
        {{"thumbs", "--jobs", "4294967297", path("pics")}, false, 0}, // 2^32 + 1
    };
    for (const Case& c : cases) {
        // Joins the arguments for the failure messages, so a failing row can be told from its
        // neighbours.
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += argument + " ";
        // A new object per row keeps a value set by an earlier row from passing for this one's.
        LauncherOptions parsed;
        std::string message;
        bool accepted = parseOptions(c.arguments, parsed, message);
        EXPECT_EQ(accepted, c.accepted) << shown << message;
        // A refused line has no value to compare, and a wrong verdict has already been reported
        // above.
        if (!accepted || !c.accepted)
            continue;
        // 64 bits wide, because the quota rows go up to UINT64_MAX.
        uint64_t value = 0;
        // Picks the option under test as the first word that begins with "--", passing over
        // --drive. For "--drive D=... --quota D=5" that is --quota. The result is dereferenced
        // without an end check, so each row must contain such an option.
        const std::string& option =
            *std::find_if(c.arguments.begin(), c.arguments.end(), [](const std::string& word) {
                // rfind with position 0 can match at the start alone, which makes it a prefix
                // test.
                return word.rfind("--", 0) == 0 && word != "--drive";
            });
        if (option == "--scale")
            value = uint64_t(parsed.scale);
        else if (option == "--xms")
            value = parsed.xmsKb;
        else if (option == "--ems")
            value = parsed.emsKb;
        else if (option == "--quota")
            value = parsed.quotas.back().bytes;
        else if (option == "--jobs")
            value = parsed.jobs;
        else
            value = parsed.viewOptions.mode;
        // Names not matched above fall to the last branch, so an option added to the table needs
        // its own branch unless it is --mode.
        EXPECT_EQ(value, c.value) << shown;
    }
}

struct BadCase {
    std::vector<std::string> arguments;
    // Matched anywhere in the message, so a row can name the part that matters and leave the rest
    // of the wording free.
    const char* message; // part of the error line
};

TEST_F(OptionsTest, BadCommandLinesGiveOneClearLine) {
    // Some rows also fix the order of checks. "x.tif" does not exist, yet "view --mode 14 x.tif"
    // must complain about the mode, not the picture. Mode 14 lies inside 1 to 31 but is refused on
    // its own. /etc/passwd serves as a file that exists and is no disk image.
    const BadCase cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--xms"}, "--xms needs a value"},
        {{"--xms", "65536"}, "0 to 65535"},
        {{"--ems", "lots"}, "0 to 32768"},
        {{"--vesa", "99"}, "100 to 11B"},
        {{"--vesa", "100,11C"}, "100 to 11B"},
        {{"--viewers", "tif,bmp"}, "tif, gif, jpeg, pcx"},
        {{"--drive", "C=/tmp"}, "start folder"},
        {{"--drive", "D"}, "X=FOLDER"},
        {{"--drive", "D=/no/such/folder"}, "folder or disk image not found"},
        {{"--floppy", "A=/etc/passwd"}, "A=/etc/passwd: not a FAT disk image"},
        {{"--floppy", "C=empty"}, "only A: and B:"},
        {{"--write-protect", "E"}, "no such drive"},
        {{"--quota", "C=many"}, "X=BYTES"},
        {{"--scale", "0"}, "1 to 8"},
        {{"--program", "shell=/bin/sh"}, "kavenv=PATH"},
        {{"--headless"}, "--script FILE and --out DIR"},
        {{"--script", "/no/such/script"}, "cannot read the script"},
        {{"--block-in", "/no/such/block"}, "cannot read the block"},
        {{"--no-mouse=1"}, "takes no value"},
        {{"--mode", "9"}, "belongs to 'kav view PICTURE'"},
        {{"/no/such/folder"}, "folder not found: /no/such/folder"},
        {{"one", "two"}, "more than one folder"},
        {{"view"}, "needs a picture"},
        {{"view", "/no/such/picture.tif"}, "picture not found"},
        {{"view", "--mode", "14", "x.tif"}, "1 to 31 (not 14)"},
        {{"view", "--mode", "32", "x.tif"}, "1 to 31 (not 14)"},
        {{"--drive", "D=" + path("pics"), "--drive", "D=" + path("pics")},
         "drive D: is given twice"},
        {{"--floppy", "A=empty", "--floppy", "A=" + path("pics")}, "drive A: is given twice"},
        {{path("pics/a.tif")}, "pics/a.tif is a file, not a folder"},
        {{"view", path("pics")}, "pics is a folder, not a picture"},
        {{"--force"}, "belongs to 'kav thumbs', 'kav describe', 'kav secure' and 'kav restore'"},
        {{"info", "--force", "x.tif"}, "--force belongs to 'kav thumbs', 'kav describe'"},
        {{"secure", "--set", "-", "x.tif"}, "--set belongs to 'kav describe'"},
        {{"describe", "--password-file", "p", "x.tif"},
         "--password-file belongs to 'kav secure' and 'kav restore'"},
        {{"describe", "x.tif", "--set"}, "--set needs a value"},
        {{"secure"}, "kav secure needs a picture"},
        {{"restore", "--headless", "x.sec"}, "does not go with 'kav restore'"},
    };
    for (const BadCase& bad : cases) {
        LauncherOptions parsed;
        std::string message;
        // arguments[0] is printed on failure, so a row must hold at least one argument.
        EXPECT_FALSE(parseOptions(bad.arguments, parsed, message)) << bad.arguments[0];
        EXPECT_NE(message.find(bad.message), std::string::npos)
            << "for " << bad.arguments[0] << ": " << message;
        // The launcher's errors are one line, so a newline anywhere in the text fails the row.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST_F(OptionsTest, HelpNamesEveryOption) {
    // --help succeeds as a parse and just raises a flag; the text comes from helpText().
    ASSERT_TRUE(parse({"--help"}));
    EXPECT_TRUE(options.help);
    std::string help = helpText();
    // A plain substring search, in which the leading dashes matter: "--nodither" does not contain
    // "--dither", so both have to be listed. The list is kept by hand, and a new option is not
    // covered until it is added here.
    for (const char* name :
         {"--drive", "--floppy", "--write-protect", "--quota", "--no-mouse", "--vesa", "--xms",
          "--ems", "--viewers", "--headless", "--script", "--out", "--block-in", "--block-out",
          "--scale", "--program", "--mode", "--onepass", "--twopass", "--greyscale", "--dither",
          "--nodither", "--centre", "--aspect", "--thumb", "--png", "--fullscreen",
          // the window's own keys
          "F11", "F12"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

} // namespace
