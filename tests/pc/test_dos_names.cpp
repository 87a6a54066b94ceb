/*
 * Checks how host file names turn into 8.3 names and how DOS paths lead back to host files. The
 * name functions run on literal lists and tables of cases and need no drive. The path tests run on
 * the fixture's drive C:, whose host folder is root: they put host files there, go in through DOS
 * names and compare the host path or listing that comes out. Aliases are numbered in the order of
 * the list, so sorting decides many of the expected names.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "dos_fixture.h"
#include "pc/dos/dos_names.h"

namespace {

using namespace pc::dos;

TEST(DosNames, ShortNamesAreTheHostNamesThatDosCanShow) {
    const struct {
        // Case does not matter, but an empty extension, a leading dot, a second dot, a blank or a
        // byte above 7Fh makes a host name one that needs an alias.
        const char* name;
        bool isShort;
    } cases[] = {
        {"PHOTO.GIF", true},    {"photo.gif", true},
        {"Photo.Gif", true},    {"A", true},
        {"ABCDEFGH.IJK", true}, {"ABCDEFGHI.JK", false},
        {"ABC.JPEG", false},    {"ABC.", false},
        {".profile", false},    {"a.b.c", false},
        {"my file.txt", false}, {"A+B.TXT", false},
        {"$TMP~1!.{}", true},   {"caf\xC3\xA9.gif", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isShortName(c.name), c.isShort) << c.name;
}

TEST(DosNames, AliasesTakeSixUsableCharactersANumberAndThreeOfTheExtension) {
    std::vector<std::string> hosts = {"Holiday Pictures.jpeg",
                                      "holidaypictures2.jpeg",
                                      ".hidden",
                                      "a+b=c.tiff",
                                      "photo.gif",
                                      "PHOTO.GIF",
                                      "x.tar.gz"};
    // Byte order puts capitals before small letters, so PHOTO.GIF comes before photo.gif and
    // "Holiday Pictures.jpeg" before "holidaypictures2.jpeg". The second of each pair gets the
    // later number or the alias.
    std::sort(hosts.begin(), hosts.end());
    std::vector<std::string> names = assignDosNames(hosts);
    std::map<std::string, std::string> byHost;
    // The result runs parallel to the input: names[i] is the DOS name of hosts[i].
    for (size_t i = 0; i < hosts.size(); ++i)
        byHost[hosts[i]] = names[i];
    EXPECT_EQ(byHost["Holiday Pictures.jpeg"], "HOLIDA~1.JPE");
    EXPECT_EQ(byHost["holidaypictures2.jpeg"], "HOLIDA~2.JPE");
    EXPECT_EQ(byHost[".hidden"], "HIDDEN~1");
    // The plus and equals signs are dropped, which leaves a stem of three letters, and "tiff" is
    // cut to three.
    EXPECT_EQ(byHost["a+b=c.tiff"], "ABC~1.TIF");
    // The last dot starts the extension; the dot before it is dropped, so "x.tar" gives XTAR.
    EXPECT_EQ(byHost["x.tar.gz"], "XTAR~1.GZ");
    // Two host names with the same upper-case form: the first in order keeps it.
    EXPECT_EQ(byHost["PHOTO.GIF"], "PHOTO.GIF");
    EXPECT_EQ(byHost["photo.gif"], "PHOTO~1.GIF");
}

TEST(DosNames, TenthAliasShortensThePrefix) {
    std::vector<std::string> hosts;
    for (int i = 0; i < 10; ++i)
        hosts.push_back("longname" + std::to_string(i) + ".text");
    std::vector<std::string> names = assignDosNames(hosts);
    EXPECT_EQ(names[0], "LONGNA~1.TEX");
    EXPECT_EQ(names[8], "LONGNA~9.TEX");
    // "~10" takes three of the eight places, so five letters of the prefix are left instead of
    // six.
    EXPECT_EQ(names[9], "LONGN~10.TEX");
}

TEST(DosNames, FilesOfOneHostStemShareAnAliasStemNoOtherStemGets) {
    std::vector<std::string> hosts = {"sunset_at_dawn.tif",      "sunset_over_the_bay.tfd",
                                      "sunset_over_the_bay.tif", "sunset_over_the_bay.tiff",
                                      "sunset_zzz.tfd",          "sunset~1.gif"};
    std::vector<std::string> names = assignDosNames(hosts);
    EXPECT_EQ(names[5], "SUNSET~1.GIF"); // a short name keeps its name, and its stem
    // SUNSET~1 is taken by the short name sunset~1.gif, although that comes last in the list and
    // has another extension.
    EXPECT_EQ(names[0], "SUNSET~2.TIF");
    // This name and the next differ on the host in the extension alone, so they share the stem
    // SUNSET~3.
    EXPECT_EQ(names[1], "SUNSET~3.TFD");
    EXPECT_EQ(names[2], "SUNSET~3.TIF");
    EXPECT_EQ(names[3], "SUNSET~4.TIF"); // the same three letters again: a stem of its own
    EXPECT_EQ(names[4], "SUNSET~5.TFD"); // not ~2, which would tie it to sunset_at_dawn
}

TEST(DosNames, ComponentsAreUpperCaseAndCutToTheirFields) {
    std::string name;
    // A typed component is cut, not aliased: eight characters of the stem and three of the
    // extension stay, with no number added.
    ASSERT_TRUE(normalizeComponent("longfilename.text", false, name));
    EXPECT_EQ(name, "LONGFILE.TEX");
    ASSERT_TRUE(normalizeComponent("a", false, name));
    EXPECT_EQ(name, "A");
    // The second argument says whether wildcards are allowed; the same text passes on the next
    // line with it set.
    EXPECT_FALSE(normalizeComponent("*.gif", false, name));
    EXPECT_TRUE(normalizeComponent("*.gif", true, name));
    EXPECT_FALSE(normalizeComponent("a.b.c", false, name));
    EXPECT_FALSE(normalizeComponent(".gif", false, name));
    EXPECT_FALSE(normalizeComponent("a b", false, name));
}

TEST(DosNames, WildcardsWorkOnTheNameAndExtensionFields) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.*", "PHOTO.GIF", true},
        {"*.*", "README", true},
        {"*.GIF", "PHOTO.GIF", true},
        {"*.gif", "PHOTO.GIF", true},
        {"*.GIF", "PHOTO.GI", false},
        {"*", "README", true},
        {"*", "PHOTO.GIF", false},
        {"P*.G*", "PHOTO.GIF", true},
        {"P*X.GIF", "PHOTO.GIF", true},
        {"A?.TXT", "A.TXT", true},
        {"A?.TXT", "AB.TXT", true},
        {"A?.TXT", "ABC.TXT", false},
        {"????????.???", "X.Y", true},
        {"*.G", "PHOTO.GIF", false},
        {"*.", "README", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*", ".", true},
        {"PHOTO.GIF", "PHOTO.GIF", true},
    };
    for (const auto& c : cases) {
        // Eight name characters and three of the extension, with no dot and no terminating null. A
        // star fills the rest of its field with question marks, so the X in "P*X.GIF" has no
        // effect. A question mark also matches the blank padding, so "A?.TXT" finds A.TXT. Without
        // an extension in the pattern that field stays blank, and "*" does not match PHOTO.GIF.
        char searchTemplate[11];
        ASSERT_TRUE(makeSearchTemplate(c.pattern, searchTemplate)) << c.pattern;
        EXPECT_EQ(matchesTemplate(searchTemplate, c.name), c.matches)
            << c.pattern << " against " << c.name;
    }
}

TEST(DosNames, NamesFillTheElevenCharacterFields) {
    const struct {
        const char* name;
        const char* fields;
    } cases[] = {
        {"PHOTO.GIF", "PHOTO   GIF"},
        {"README", "README     "},
        {"A.B", "A       B  "},
        {".", ".          "},
        {"..", "..         "},
        {"ABCDEFGH.IJK", "ABCDEFGHIJK"},
        {"ABCDEFGHIJ.K", "ABCDEFGHK  "},
        {"X.ABCD", "X       ABC"},
        {"", "           "},
    };
    // Each field is cut and padded by itself: "ABCDEFGHIJ.K" loses IJ, and K still lands in the
    // ninth place. The dots of "." and ".." count as name characters, not as separators.
    for (const auto& c : cases)
        EXPECT_EQ(fcbName(c.name), c.fields) << c.name;
}

// Local time, clamped to the years DOS can store.
TEST(DosNames, HostTimesPackIntoDosTimeAndDate) {
    auto local = [](int year, int month, int day, int hour, int minute, int second) {
        struct tm fields = {};
        fields.tm_year = year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour;
        fields.tm_min = minute;
        fields.tm_sec = second;
        // A negative value lets mktime work out whether daylight saving time applies on that date.
        fields.tm_isdst = -1;
        return int64_t(mktime(&fields));
    };
    // Seconds are stored halved and years count from 1980, so 31 seconds becomes 15 and 1995
    // becomes 15. A time before 1980 becomes the first moment of 1980; 2110 becomes the last one
    // that fits, 31 December 2107 at 23:59:58.
    const struct {
        int64_t seconds;
        uint16_t time, date;
    } cases[] = {
        {local(1995, 7, 14, 13, 45, 31), (13 << 11) | (45 << 5) | 15, (15 << 9) | (7 << 5) | 14},
        {local(1980, 1, 1, 0, 0, 0), 0, (1 << 5) | 1},
        {local(1979, 12, 31, 23, 59, 59), 0, (1 << 5) | 1},
        {local(2110, 3, 1, 8, 0, 0), (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(packTime(c.seconds), c.time) << c.seconds;
        EXPECT_EQ(packDate(c.seconds), c.date) << c.seconds;
    }
}

// Adds nothing to the fixture; it gives the path tests a suite name of their own.
class DosPaths : public DosTest {};

TEST_F(DosPaths, PathsTakeDriveSeparatorsDotsAndTheCurrentDirectory) {
    std::filesystem::create_directories(root + "/sub/deeper");
    ASSERT_EQ(changeDirectory("SUB"), Ok);
    DosPath path;
    // A relative path starts in the current directory SUB; "deeper" is entered and left again, so
    // SUB remains.
    ASSERT_EQ(parsePath("deeper/../x.txt", false, path), Ok);
    // Drives count from zero here, so C: is 2.
    EXPECT_EQ(path.drive, 2);
    EXPECT_EQ(joinDirectories(path.directories), "SUB");
    EXPECT_EQ(path.name, "X.TXT");
    ASSERT_EQ(parsePath("c:\\.\\Sub\\DEEPER\\", false, path), Ok);
    EXPECT_EQ(joinDirectories(path.directories), "SUB\\DEEPER");
    // A trailing separator makes the last component a directory and leaves the name empty.
    EXPECT_EQ(path.name, "");
    ASSERT_EQ(parsePath("\\a.b", false, path), Ok);
    EXPECT_TRUE(path.directories.empty());
    // From SUB the first ".." reaches the root; the second would climb above it and is refused.
    EXPECT_EQ(parsePath("..\\..\\x", false, path), PathNotFound);
    EXPECT_EQ(parsePath("Q:\\x", false, path), PathNotFound);
    EXPECT_EQ(parsePath("a|b", false, path), PathNotFound);
}

TEST_F(DosPaths, LookUpsIgnoreCaseAndFindAliases) {
    writeFile(root + "/Pictures/Summer Holiday.jpeg", "jpeg");
    writeFile(root + "/Pictures/MiXeD.Gif", "gif");
    std::string host;
    ASSERT_TRUE(hostPath("c:\\pictures\\mixed.gif", host));
    EXPECT_EQ(host, root + "/Pictures/MiXeD.Gif");
    ASSERT_TRUE(hostPath("C:\\PICTURES\\SUMMER~1.JPE", host));
    EXPECT_EQ(host, root + "/Pictures/Summer Holiday.jpeg");
    // One file has this stem, so number 2 belongs to no entry.
    EXPECT_FALSE(hostPath("C:\\PICTURES\\SUMMER~2.JPE", host));
}

TEST_F(DosPaths, AFileCreatedUnderAnAliasStemFollowsItsLongNamedPicture) {
    writeFile(root + "/sunset_over_the_bay.tif", "picture");
    uint16_t handle = 0, done = 0;
    // SUNSET~1 is the alias stem of the long-named picture, so the new file takes the long host
    // stem with the extension in small letters.
    ASSERT_EQ(create("SUNSET~1.TFD", 0, handle), Ok);
    ASSERT_EQ(write(handle, "words", 5, done), Ok);
    ASSERT_EQ(close(handle), Ok);
    EXPECT_EQ(readFile(root + "/sunset_over_the_bay.tfd"), "words");
    EXPECT_EQ(findAll("*.*", 0), "SUNSET~1.TFD SUNSET~1.TIF");

    writeFile(root + "/sunset_at_dawn.tif", "another"); // sorts first: takes ~1
    EXPECT_EQ(findAll("*.*", 0), "SUNSET~1.TIF SUNSET~2.TFD SUNSET~2.TIF");
    std::string host;
    ASSERT_TRUE(hostPath("SUNSET~2.TFD", host));
    EXPECT_EQ(host, root + "/sunset_over_the_bay.tfd");
    // The stem SUNSET~1 now stands for sunset_at_dawn, which has no TFD file.
    EXPECT_FALSE(hostPath("SUNSET~1.TFD", host));

    // Short stems and names without an alias stem are created as DOS names them.
    ASSERT_EQ(create("SUNSET~9.TFD", 0, handle), Ok);
    ASSERT_EQ(close(handle), Ok);
    // No long name has the stem SUNSET~9, so the DOS name itself, in small letters, becomes the
    // host name.
    EXPECT_TRUE(std::filesystem::exists(root + "/sunset~9.tfd"));
}

TEST_F(DosPaths, AliasesStayTheSameForTheSameNames) {
    for (const char* name : {"zebra crossing.tiff", "zebra stripes.tiff", "aardvark long.gif"})
        writeFile(root + "/" + name, "x");
    std::string first = findAll("*.*", 0);
    // With the blank dropped, the two zebra names differ in their sixth letter, so both can have
    // number 1.
    EXPECT_EQ(first, "AARDVA~1.GIF ZEBRAC~1.TIF ZEBRAS~1.TIF");
    EXPECT_EQ(findAll("*.*", 0), first);
}

} // namespace
