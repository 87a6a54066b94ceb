// The BrowserList: display forms, the sort, the scan over host folders, the ".."
// handling, drive enumeration and opening drives and directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "browser_machine.h"
#include "env/screen/keyboard.h"
#include "env/startup.h"
#include "pc/dos/process.h"
#include "pc/machine.h"

namespace kav {
namespace {

using test::BrowserMachine;
using test::Names;
using test::pushKey;

// Checks the list code directly inside the test process: the conversion between DOS names and
// 12-character fields, the sort, the scan, the drive letters and the opening of entries. The scan
// tests make host files under root, choose the current directory, call rescan and read
// browserList, whose entries count from 1 and run from drives through ".." and directories to
// files, with lastDirIndex as the border. Keys and timed callbacks must be set up before a call
// that shows a box, because that call does not return until the box is answered.
TEST(DisplayForms, DirectoriesAndFilesTakeTheirFields) {
    struct Case {
        const char* dosName;
        bool directory;
        const char* field;
    };
    const Case cases[] = {
        {"DATA.OL", true, "DATA     OL "},      {"DATA.JP", false, "data      jp"},
        {"PHOTO.GIF", false, "photo    gif"},   {"A.B", false, "a          b"},
        {"2001", true, "2001        "},         {"README", false, "readme      "},
        {"ABCDEFGH.XYZ", true, "ABCDEFGH XYZ"}, {"ABCDEFGH.XYZ", false, "abcdefgh xyz"},
        {"..", true, "..          "},
    };
    for (const Case& c : cases) {
        // The field has no terminating zero, so the string below is built with an explicit length
        // of 12.
        char field[12];
        if (c.directory)
            formatDirectoryName(c.dosName, field);
        else
            formatFileName(c.dosName, field);
        EXPECT_EQ(std::string(field, 12), c.field) << c.dosName;
    }
}

TEST(DisplayForms, FullFileFieldKeepsTheExtensionInTheLastColumns) {
    char field[12];
    formatFileName("ABCDEFGH.TIF", field);
    EXPECT_EQ(std::string(field, 12), "abcdefgh tif");
    // A short extension is pushed to the right edge: 7 letters, 12 - 7 - 1 = 4 spaces, then the t.
    formatFileName("ABCDEFG.T", field);
    EXPECT_EQ(std::string(field, 12), "abcdefg    t");
}

TEST(RebuildDosName, TakesTheBaseAndTheRestWithoutSpaces) {
    // The spaces of the padding vanish and a dot appears only if something follows the base, so
    // 2001 stays without one. The case of the letters is left as it is.
    const std::pair<const char*, const char*> cases[] = {{"photo    gif", "photo.gif"},
                                                         {"SUB      D  ", "SUB.D"},
                                                         {"2001        ", "2001"},
                                                         {"a          b", "a.b"},
                                                         {"abcdefgh xyz", "abcdefgh.xyz"}};
    for (const auto& [field, expected] : cases) {
        // Room for 8 letters, the dot, 3 letters and the terminating zero.
        char name[13];
        rebuildDosName(field, name);
        EXPECT_STREQ(name, expected) << field;
    }
}

using Record = std::array<uint8_t, kEntrySize>;

void expectSortedLikeAnIndependentOrdering(std::vector<Record> records) {
    std::vector<Record> expected = records;
    std::sort(expected.begin(), expected.end()); // lexicographic over unsigned bytes
    // The extra byte is a guard behind the records. It also keeps flat.back() valid when there are
    // no records at all.
    std::vector<uint8_t> flat(records.size() * kEntrySize + 1, 0xEE);
    for (size_t i = 0; i < records.size(); ++i)
        std::copy(records[i].begin(), records[i].end(), flat.begin() + long(i * kEntrySize));
    sortEntries(flat.data(), uint16_t(records.size()));
    for (size_t i = 0; i < records.size(); ++i)
        ASSERT_TRUE(
            std::equal(expected[i].begin(), expected[i].end(), flat.begin() + long(i * kEntrySize)))
            << "record " << i << " of " << records.size();
    EXPECT_EQ(flat.back(), 0xEE) << "a byte after the records was touched";
}

TEST(SortEntries, MatchesAnIndependentOrderingForEverySize) {
    // A fixed seed gives the same records in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (size_t count : {0, 1, 2, 3, 17, 3000}) {
        std::vector<Record> records(count);
        for (Record& record : records)
            for (uint8_t& byte : record)
                byte = uint8_t(random()); // bytes above 127 test the unsigned order
        expectSortedLikeAnIndependentOrdering(records);
    }
}

TEST(SortEntries, DuplicatesAndNamesThatDifferOnlyInSize) {
    std::mt19937 random(11);
    std::vector<Record> records;
    // Three letters, two letters and two sizes allow only 12 different records, so 500 of them are
    // full of exact duplicates.
    for (int i = 0; i < 500; ++i) {
        Record record{};
        record.fill(' ');
        record[1] = uint8_t('a' + random() % 3); // few distinct names: many equal ones
        record[2] = uint8_t('a' + random() % 2);
        record[14] = 0;
        record[15] = uint8_t(random() % 2); // sizes decide between equal names
        records.push_back(record);
    }
    expectSortedLikeAnIndependentOrdering(records);
}

struct Scan : BrowserMachine {};

TEST_F(Scan, RootListHasNoParentAndKeepsDirectoriesAndFilesInTheirGroups) {
    folder("2001");
    folder("DATA.OL");
    file("1990.GIF", 123);
    file("DATA.JP", 5);
    file("notes.txt");
    // This replaces JPG's pattern, so DATA.JP is found; notes.txt matches no pattern and stays out
    // of the list.
    setPattern(1, "*.jp");
    rescan();
    EXPECT_EQ(names(), (Names{"C:", "2001", "DATA     OL", "1990     gif", "data      jp"}));
    EXPECT_EQ(browserList.driveCount, 1);
    // One drive and two directories; the files begin at the next index.
    EXPECT_EQ(browserList.lastDirIndex, 3);
    EXPECT_EQ(browserList.entryCount, 5);
    // The whole field is compared here, including the blank last column that names() does not
    // show.
    EXPECT_EQ(std::string(browserEntry(3).displayName, 12), "DATA     OL ");
    EXPECT_EQ(entryFileSize(browserEntry(4)), 123u);
    EXPECT_EQ(entryFileSize(browserEntry(2)), 0u);
    const BrowserEntry& file = browserEntry(5);
    EXPECT_EQ(file.lead, ' ');
    EXPECT_EQ(file.gap, ' ');
    EXPECT_EQ(file.terminator, 0);
    EXPECT_EQ(browserEntry(6).displayName[0], 0) << "the end is marked by a zero entry";
}

TEST_F(Scan, EmptySubDirectoryListsTheDrivesAndParent) {
    folder("SUB");
    // The scan reads the current directory of the current drive, so the change has to come before
    // rescan.
    ASSERT_EQ(pc::dos::changeDirectory("\\SUB"), 0);
    rescan();
    EXPECT_EQ(names(), (Names{"C:", ".."}));
    // ".." counts as a directory, so the border and the entry count are both 2 here.
    EXPECT_EQ(browserList.lastDirIndex, 2);
    EXPECT_EQ(browserList.entryCount, 2);
}

TEST_F(Scan, ParentFollowsTheLastDriveInASubDirectory) {
    folder("disk");
    std::string error;
    ASSERT_TRUE(pc::dos::mountFloppy(0, (root / "disk").string(), error)) << error;
    // Y is made before X, so the expected order comes from the sort and not from the order of
    // creation.
    folder("SUB/Y");
    folder("SUB/X");
    file("SUB/pic.tif");
    ASSERT_EQ(pc::dos::changeDirectory("\\SUB"), 0);
    rescan();
    EXPECT_EQ(names(), (Names{"A:", "C:", "..", "X", "Y", "pic      tif"}));
    EXPECT_EQ(browserList.driveCount, 2);
    // Two drives, ".." and two directories.
    EXPECT_EQ(browserList.lastDirIndex, 5);
}

TEST_F(Scan, AllPatternsOffListsOnlyDrivesParentAndDirectories) {
    folder("SUB/PICS");
    file("SUB/a.gif");
    file("SUB/b.jpg");
    for (int slot = 0; slot < kFilterPatterns; ++slot)
        include(slot, 0);
    ASSERT_EQ(pc::dos::changeDirectory("\\SUB"), 0);
    rescan();
    EXPECT_EQ(names(), (Names{"C:", "..", "PICS"}));
}

TEST_F(Scan, FileThatTwoPatternsMatchIsListedTwice) {
    file("photo.gif", 9);
    file("zebra.gif");
    // photo.gif now matches the first slot's pattern as well as this one. Each pattern is searched
    // separately and duplicates are not removed; the sort only brings them together.
    setPattern(1, "photo.gif");
    rescan();
    EXPECT_EQ(names(), (Names{"C:", "photo    gif", "photo    gif", "zebra    gif"}));
}

TEST_F(Scan, HostNamesThatAreNotDosNamesShowTheirAliasAndOpen) {
    folder("My Pictures Folder");
    file("My Pictures Folder/inside.gif");
    file("Long Holiday Picture.gif");
    rescan();
    EXPECT_EQ(names(), (Names{"C:", "MYPICT~1", "longho~1 gif"}));
    ASSERT_TRUE(openDirectoryEntry(2));
    // The buffer has 64 bytes, for a path of up to 63 characters and its zero. The path comes back
    // without drive or leading backslash, so the root reads as an empty string.
    char directory[64] = {};
    ASSERT_EQ(pc::dos::getCurrentDirectory(0, directory), 0);
    EXPECT_STREQ(directory, "MYPICT~1");
    rescan();
    EXPECT_EQ(names(), (Names{"C:", "..", "inside   gif"}));
}

TEST_F(Scan, OpeningDirectoriesAndParentsWalksThePath) {
    folder("A/B");
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    auto current = [] {
        char directory[64] = {};
        EXPECT_EQ(pc::dos::getCurrentDirectory(0, directory), 0);
        return std::string(directory);
    };
    rescan();
    ASSERT_EQ(names(), (Names{"C:", "A"}));
    // Opening changes the current directory; the rescan after it makes the next index refer to the
    // new list.
    ASSERT_TRUE(openDirectoryEntry(2));
    rescan();
    ASSERT_EQ(names(), (Names{"C:", "..", "B"}));
    ASSERT_TRUE(openDirectoryEntry(3));
    EXPECT_EQ(current(), "A\\B");
    rescan();
    ASSERT_TRUE(openDirectoryEntry(2)); // ".."
    EXPECT_EQ(current(), "A");
    rescan();
    ASSERT_TRUE(openDirectoryEntry(2));
    EXPECT_EQ(current(), "");
}

TEST_F(Scan, TooManyFilesWarnsOnceAndKeepsTheFirstThreeThousandInPatternOrder) {
    for (int i = 0; i < 2000; ++i)
        file("g" + std::to_string(i) + ".gif");
    for (int i = 0; i < 1001; ++i)
        file("j" + std::to_string(i) + ".jpg");
    folder("DIR");
    bool secondWarning = false;
    // This one Enter answers the expected warning. The callback at tick 500 gets its turn only if
    // the scan is still waiting in another box, and its own Enter keeps such a run from hanging.
    test::feedKeys({keys::Enter});
    test::atTick(500, [&secondWarning] {
        secondWarning = true;
        pushKey(keys::Enter);
    });
    rescan();
    EXPECT_FALSE(secondWarning);
    EXPECT_EQ(browserList.entryCount - browserList.lastDirIndex, kMaxFiles);
    int gifs = 0, jpgs = 0;
    for (uint16_t i = browserList.lastDirIndex + 1; i <= browserList.entryCount; ++i) {
        // The extension takes the last three of the field's 12 columns.
        std::string ext(browserEntry(i).displayName + 9, 3);
        gifs += ext == "gif";
        jpgs += ext == "jpg";
    }
    EXPECT_EQ(gifs, 2000);
    // The gif pattern is searched first and uses 2,000 places, so the one file too many is a jpg.
    EXPECT_EQ(jpgs, 1000);
    EXPECT_EQ(std::string(browserEntry(2).displayName, 3), "DIR") << "the directory pass ran";
}

TEST_F(Scan, TooManyDirectoriesWarnsAndKeepsThreeHundredCountingDotEntries) {
    folder("SUB");
    // With "." and ".." these are 302 records, two more than the scan keeps.
    for (int i = 0; i < 300; ++i)
        folder("SUB/D" + std::to_string(i));
    ASSERT_EQ(pc::dos::changeDirectory("\\SUB"), 0);
    test::feedKeys({keys::Enter});
    rescan();
    // 300 records: "." and ".." and 298 directories; "." goes, ".." stays.
    EXPECT_EQ(browserList.lastDirIndex - browserList.driveCount, 299);
}

TEST_F(Scan, DirectoryGoneBeforeItIsOpenedEndsWithPathNotFound) {
    folder("GONE");
    rescan();
    ASSERT_EQ(names(), (Names{"C:", "GONE"}));
    std::filesystem::remove(root / "GONE");
    noLauncherBlock = true; // this run has no launcher block to copy back
    // The box waits for a key inside openDirectoryEntry, so the Enter is arranged beforehand.
    test::atTick(5, [] { pushKey(keys::Enter); });
    // If no exception comes, the -1 remains and the check below fails.
    int exitCode = -1;
    try {
        openDirectoryEntry(2);
    } catch (const pc::Terminated& end) {
        exitCode = end.exitCode;
    }
    EXPECT_EQ(exitCode, kEnvironmentExitCode);
    std::string text;
    // The message is read from colour text memory, where a cell is a character byte and an
    // attribute byte; the step of 2 picks the characters of the 80 x 25 cells.
    for (int i = 0; i < 80 * 25; ++i)
        text += char(pc::peek8(0xB800, uint16_t(2 * i)));
    EXPECT_NE(text.find("Path not found"), std::string::npos);
}

struct Drives : BrowserMachine {
    std::string letters() {
        // Up to 26 letters and the terminating zero.
        char text[27];
        enumerateDrives(text);
        return text;
    }
};

TEST_F(Drives, FloppiesFromTheBiosAndTheRestFromTheDirectoryStructure) {
    std::string error;
    // An empty path mounts a drive without a disk, and it must be listed all the same.
    ASSERT_TRUE(pc::dos::mountFloppy(0, "", error)) << error;
    folder("d");
    ASSERT_TRUE(pc::dos::mountFolder(3, (root / "d").string(), error)) << error;
    EXPECT_EQ(letters(), "ACD");
    pc::machine().dos.floppyTypes = 0x00; // the CMOS says drive A has no type
    EXPECT_EQ(letters(), "CD");
}

TEST_F(Drives, SubstitutedDriveIsListed) {
    uint16_t segment = 0, offset = 0;
    pc::dos::getListOfLists(segment, offset);
    // The list of lists holds at offset 0x16 a far pointer to the current directory structure: the
    // segment in the high word, the offset in the low word.
    uint32_t cds = pc::peek32(segment, uint16_t(offset + 0x16));
    uint8_t* first = pc::real(uint16_t(cds >> 16), uint16_t(cds));
    // Entries are 88 bytes apart; drive E's path names drive C.
    std::memcpy(first + 4 * 88, "C:\\X", 5);
    EXPECT_EQ(letters(), "CE");
}

struct Floppy : BrowserMachine {
    void SetUp() override {
        BrowserMachine::SetUp();
        std::string error;
        ASSERT_TRUE(pc::dos::mountFloppy(0, "", error)) << error;
        // The future contents of the disk are an ordinary folder on C: for now, which is why DISK
        // appears in the list below.
        folder("disk/ON_DISK");
        rescan();
        ASSERT_EQ(names(), (Names{"A:", "C:", "DISK"}));
    }
};

TEST_F(Floppy, NoDiskShowsTheCriticalErrorBoxAndAbortChangesNothing) {
    bool boxShown = false;
    // The screen has to be checked inside the callback, while the box is up; the key then lets
    // openDirectoryEntry return.
    test::atTick(15, [&boxShown] {
        boxShown = test::textAt(test::screen(), "Critical Error", 253, 168, 4);
        pushKey('a');
    });
    EXPECT_FALSE(openDirectoryEntry(1));
    EXPECT_TRUE(boxShown);
    // Drives count from 0, so 2 is C:, the drive that was current before.
    EXPECT_EQ(pc::dos::getCurrentDrive(), 2);
    EXPECT_EQ(criticalErrorFlag, 0);
}

TEST_F(Floppy, RetryAfterTheDiskIsInOpensTheDrive) {
    std::string disk = (root / "disk").string();
    // The disk goes in before the key is pushed, so that the retry already finds it. The path is
    // captured by value for use at the later tick.
    test::atTick(15, [disk] {
        std::string error;
        pc::dos::changeDisk(0, disk, error);
        pushKey('r');
    });
    EXPECT_TRUE(openDirectoryEntry(1));
    EXPECT_EQ(pc::dos::getCurrentDrive(), 0);
    rescan();
    // The list now comes from the root of A:, so ON_DISK follows the drives without a "..".
    EXPECT_EQ(names(), (Names{"A:", "C:", "ON_DISK"}));
}

} // namespace
} // namespace kav
