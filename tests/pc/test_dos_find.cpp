#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "dos_fixture.h"

namespace {

using namespace pc::dos;

class DosFind : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        writeFile(root + "/photo.gif", "GIF89a");
        writeFile(root + "/Scan.TIF", "II*");
        writeFile(root + "/readme", "text");
        writeFile(root + "/.thumbs.gif", "hidden");
        std::filesystem::create_directories(root + "/Archive.OLD");
        writeFile(root + "/Archive.OLD/inner.gif", "g");
    }
};

TEST_F(DosFind, PatternsAndAttributeMasksSelectAsOnDos) {
    EXPECT_EQ(findAll("*.GIF", 0), "PHOTO.GIF");
    // Hidden and system files need the hidden and system bits of the mask.
    EXPECT_EQ(findAll("*.gif", Hidden | System), "PHOTO.GIF THUMBS~1.GIF");
    // Directories need the directory bit; normal files match any mask.
    EXPECT_EQ(findAll("*.*", Directory), "ARCHIVE.OLD PHOTO.GIF README SCAN.TIF");
    EXPECT_EQ(findAll("*", 0), "README");
    EXPECT_EQ(findAll("*.*", VolumeLabel), "");
    EXPECT_EQ(findFirst("*.PCX", 0), NoMoreFiles);
    EXPECT_EQ(findFirst("NODIR\\*.*", 0), PathNotFound);
}

TEST_F(DosFind, TheRecordCarriesSizeAttributesAndName) {
    chmod((root + "/Scan.TIF").c_str(), 0444);
    ASSERT_EQ(findFirst("SCAN.TIF", 0), Ok);
    EXPECT_STREQ(dta.name, "SCAN.TIF");
    EXPECT_EQ(dta.size, 3u);
    EXPECT_EQ(dta.attributes, ReadOnly | Archive);
    EXPECT_NE(dta.date, 0);
    // The search state is in the reserved bytes: drive, then the 11-character template.
    ASSERT_EQ(findFirst("C:P*.G*", 0), Ok);
    EXPECT_EQ(dta.reserved[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dta.reserved + 1), 11), "P???????G??");
    EXPECT_EQ(dta.reserved[12], 0);
}

TEST_F(DosFind, SubDirectoriesStartWithDotAndDotDot) {
    ASSERT_EQ(changeDirectory("ARCHIVE.OLD"), Ok);
    EXPECT_EQ(findAll("*.*", Directory), ". .. INNER.GIF");
    EXPECT_EQ(findAll("*.*", 0), "INNER.GIF");
    EXPECT_EQ(findAll("C:\\*.*", Directory), "ARCHIVE.OLD PHOTO.GIF README SCAN.TIF");
    ASSERT_EQ(findFirst("*.*", Directory), Ok);
    EXPECT_EQ(dta.attributes, Directory);
}

TEST_F(DosFind, HostChangesAreSeenAtOnce) {
    EXPECT_EQ(findAll("*.GIF", 0), "PHOTO.GIF");
    writeFile(root + "/new.gif", "123456789");
    EXPECT_EQ(findAll("*.GIF", 0), "NEW.GIF PHOTO.GIF");
    EXPECT_EQ(dta.size, 6u);
    // A file removed between find first and find next is not reported.
    ASSERT_EQ(findFirst("*.GIF", 0), Ok);
    EXPECT_STREQ(dta.name, "NEW.GIF");
    std::filesystem::remove(root + "/photo.gif");
    EXPECT_EQ(findNext(), NoMoreFiles);
}

// Each entry is looked up again when it is reported: one replaced between find first and
// find next shows as it is then, and one that became a link is reported only when the link
// stays inside the drive.
TEST_F(DosFind, EntriesReplacedDuringASearchShowAsTheyAreNow) {
    std::string outside = makeFolder();
    writeFile(outside + "/secret.gif", "outside");
    writeFile(root + "/zebra.gif", "z");
    ASSERT_EQ(findFirst("*.*", Directory), Ok);
    EXPECT_STREQ(dta.name, "ARCHIVE.OLD");
    std::filesystem::remove(root + "/photo.gif");
    ASSERT_EQ(symlink((outside + "/secret.gif").c_str(), (root + "/photo.gif").c_str()), 0);
    std::filesystem::remove(root + "/readme");
    std::filesystem::create_directories(root + "/readme");
    std::filesystem::remove(root + "/Scan.TIF");
    ASSERT_EQ(symlink("Archive.OLD/inner.gif", (root + "/Scan.TIF").c_str()), 0);
    writeFile(root + "/zebra.new", "a longer zebra");
    std::filesystem::rename(root + "/zebra.new", root + "/zebra.gif");
    std::string reported;
    for (uint16_t error = findNext(); error == Ok; error = findNext())
        reported += std::string(dta.name) + "=" + std::to_string(dta.size) + " ";
    EXPECT_EQ(reported, "SCAN.TIF=1 ZEBRA.GIF=14 ");
}

// A search goes on in the folder it began in: the drive's folder moved away and its path
// made a link out of the drive, find next still reports the drive's own files, and the
// next search finds no folder at the path.
TEST_F(DosFind, ASearchStaysInTheDrivesFolder) {
    std::string outside = makeFolder();
    writeFile(outside + "/photo.gif", "outside photo");
    ASSERT_EQ(findFirst("*.*", 0), Ok);
    EXPECT_STREQ(dta.name, "PHOTO.GIF");
    std::string moved = makeFolder() + "/moved";
    std::filesystem::rename(root, moved);
    ASSERT_EQ(symlink(outside.c_str(), root.c_str()), 0);
    ASSERT_EQ(findNext(), Ok);
    EXPECT_STREQ(dta.name, "README");
    EXPECT_EQ(dta.size, 4u);
    ASSERT_EQ(findNext(), Ok);
    EXPECT_STREQ(dta.name, "SCAN.TIF");
    EXPECT_EQ(findNext(), NoMoreFiles);
    EXPECT_NE(findFirst("*.*", 0), Ok);
    std::filesystem::remove(root);
}

TEST_F(DosFind, EachSearchReadsTheFolderAsItIsNow) {
    // The same names as the search before, but one entry is now a directory, and then the
    // same number of entries under other names: each search shows the folder as it is.
    EXPECT_EQ(findAll("*.*", Directory), "ARCHIVE.OLD PHOTO.GIF README SCAN.TIF");
    std::filesystem::remove(root + "/readme");
    std::filesystem::create_directories(root + "/readme");
    ASSERT_EQ(findFirst("README", Directory), Ok);
    EXPECT_EQ(dta.attributes, Directory);
    std::filesystem::rename(root + "/photo.gif", root + "/picture_of_the_bay.gif");
    EXPECT_EQ(findAll("*.*", Directory), "ARCHIVE.OLD PICTUR~1.GIF README SCAN.TIF");
}

// A folder unchanged for a while is read once for several searches; a file added or removed
// since is seen all the same, even when its modification time is then set back as it was.
TEST_F(DosFind, AFolderThatChangedLongAgoIsStillSeenAsItIsNow) {
    const struct timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, root.c_str(), anHourAgo, 0), 0);
    EXPECT_EQ(findAll("*.GIF", 0), "PHOTO.GIF");
    EXPECT_EQ(findAll("*.GIF", 0), "PHOTO.GIF");
    writeFile(root + "/new.gif", "1");
    EXPECT_EQ(findAll("*.GIF", 0), "NEW.GIF PHOTO.GIF");
    ASSERT_EQ(utimensat(AT_FDCWD, root.c_str(), anHourAgo, 0), 0);
    EXPECT_EQ(findAll("*.GIF", 0), "NEW.GIF PHOTO.GIF");
    std::filesystem::remove(root + "/photo.gif");
    ASSERT_EQ(utimensat(AT_FDCWD, root.c_str(), anHourAgo, 0), 0);
    EXPECT_EQ(findAll("*.GIF", 0), "NEW.GIF");
    std::filesystem::rename(root + "/new.gif", root + "/other.gif");
    EXPECT_EQ(findAll("*.GIF", 0), "OTHER.GIF");
}

TEST_F(DosFind, TwoSearchesRunSideBySideInTheirOwnAreas) {
    FindData other{};
    setDta(&other);
    ASSERT_EQ(findFirst("*.*", Directory), Ok);
    setDta(&dta);
    ASSERT_EQ(findFirst("*.GIF", 0), Ok);
    setDta(&other);
    ASSERT_EQ(findNext(), Ok);
    EXPECT_STREQ(other.name, "PHOTO.GIF");
    setDta(&dta);
    EXPECT_EQ(findNext(), NoMoreFiles);
}

// A search goes on through the listing of its find first, whatever later searches list.
TEST_F(DosFind, ASearchKeepsItsListingWhileLaterSearchesSeeTheFolderAnew) {
    FindData first{};
    setDta(&first);
    ASSERT_EQ(findFirst("*.*", Directory), Ok);
    EXPECT_STREQ(first.name, "ARCHIVE.OLD");
    writeFile(root + "/aaa.gif", "a");
    setDta(&dta);
    EXPECT_EQ(findAll("*.*", Directory), "AAA.GIF ARCHIVE.OLD PHOTO.GIF README SCAN.TIF");
    setDta(&first);
    std::string rest;
    while (findNext() == Ok)
        rest += std::string(first.name) + " ";
    EXPECT_EQ(rest, "PHOTO.GIF README SCAN.TIF ");
    setDta(&dta);
}

TEST_F(DosFind, ANewProgramStartsWithItsDtaInThePsp) {
    EXPECT_EQ(getDta(), &dta);
    pc::ProcessImage image;
    ASSERT_EQ(pc::createProcess("", 16, " X", image), Ok);
    EXPECT_EQ(getDta(), pc::real(image.pspSegment, 0x80));
    ASSERT_EQ(findFirst("PHOTO.GIF", 0), Ok);
    EXPECT_STREQ(reinterpret_cast<char*>(pc::real(image.pspSegment, 0x80 + 30)), "PHOTO.GIF");
    pc::releaseProcess(image);
}

} // namespace
