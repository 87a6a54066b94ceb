// The FAT image drive against images that mkfs.fat and mcopy made: what DOS lists and
// reads is what mtools sees, what DOS writes mtools reads back, and fsck.fat -n finds
// the file system clean after every call that changed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "fat_image_fixture.h"
#include "pc/bios/bios.h"
#include "pc/dos/interrupts.h"

namespace {

using namespace pc::dos;

// Gives repeatable bytes that differ from sector to sector. The product with 131 alone repeats
// every 256 bytes, which would make all 512-byte sectors alike; adding i >> 9 shifts each sector
// by one, so a swapped or repeated sector shows up in a comparison. The seed tells one file's
// content from another's.
std::string pattern(size_t bytes, unsigned seed) {
    std::string text(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        text[i] = char((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return text;
}

// Returns a file's content as DOS reads it. A failed open gives a marker text that equals no
// expected content, while a read error ends the loop as the end of the file does and returns what
// was read so far.
std::string readAll(const char* path) {
    uint16_t handle = 0;
    if (open(path, 0, handle) != Ok)
        return "<cannot open>";
    std::string bytes;
    // Not a multiple of 512, so reads start and end inside sectors and cross cluster borders.
    char buffer[1000];
    uint16_t got = 0;
    while (read(handle, buffer, sizeof buffer, got) == Ok && got > 0)
        bytes.append(buffer, got);
    close(handle);
    return bytes;
}

// Writes `bytes` through DOS in pieces of at most 4096.
uint16_t writeAll(const char* path, const std::string& bytes, uint32_t& written) {
    uint16_t handle = 0;
    written = 0;
    // Ok is zero, so an error code makes the condition true and goes straight back to the caller.
    if (uint16_t error = create(path, 0, handle))
        return error;
    for (size_t at = 0; at < bytes.size(); at += 4096) {
        uint16_t piece = uint16_t(std::min<size_t>(4096, bytes.size() - at)), done = 0;
        if (uint16_t error = write(handle, bytes.data() + at, piece, done)) {
            // The handle is closed on failure too, and the caller gets the error of the write, not
            // that of the close.
            close(handle);
            return error;
        }
        written += done;
        // A full disk is no error in DOS: the write returns Ok with a short count. The loop stops
        // there, and the caller learns from `written` how much went on.
        if (done < piece)
            break;
    }
    return close(handle);
}

// Global because the handler is a plain function that gets the registers and nothing of the
// fixture. SetUp resets it, so the counts belong to one test.
struct CriticalLog {
    int calls = 0;
    uint16_t lastCode = 0;
} criticalLog;

// Stands in for the user at the critical error prompt: it notes the call and the extended error
// code current at that moment, then answers "fail" in AL, so the DOS call returns to the test with
// an error.
void failEveryCriticalError(pc::Regs& regs) {
    ++criticalLog.calls;
    criticalLog.lastCode = getExtendedError().code;
    regs.setAl(pc::CriticalFail);
}

// Adds to the image fixture a critical error handler that logs and fails, and helpers to mount an
// image and fill it.
class FatImageDrive : public FatImageTest {
  protected:
    void SetUp() override {
        FatImageTest::SetUp();
        criticalLog = CriticalLog();
        pc::setVector(0x24, failEveryCriticalError);
    }
    void TearDown() override {
        // The handler goes before the base class takes its own state down.
        pc::setVector(0x24, nullptr);
        FatImageTest::TearDown();
    }
    // A: for a floppy format, D: for the FAT16 partition; the letter is returned.
    char mount(const ImageFormat& format, const std::string& image) {
        // The mount calls count drives from zero: 0 is A: and 3 is D:. Formats up to 2880K go in
        // as floppies, larger ones as a fixed drive.
        std::string error;
        bool floppy = format.kilobytes <= 2880;
        bool mounted = floppy ? mountFloppy(0, image, error) : mountFolder(3, image, error);
        // An EXPECT, because a fatal ASSERT returns without a value and cannot stand in a function
        // that returns a letter.
        EXPECT_TRUE(mounted) << error;
        return floppy ? 'A' : 'D';
    }
    // Fills an image the way a picture disk looks: pictures, a hidden file, a long name
    // another system left, a sub-directory with a picture.
    void fillPictureDisk(const std::string& image) {
        copyIn(image, "::/PHOTO.TIF", pattern(5000, 1));
        copyIn(image, "::/A.GIF", pattern(700, 2));
        copyIn(image, "::/long name picture.tif", pattern(3000, 3));
        // An empty file owns no cluster; a later test puts a new file in its place.
        copyIn(image, "::/EMPTY.PCX", "");
        // Adds the hidden bit to the archive bit already there, so DOS must report both.
        run("mattrib -i " + quoted(image) + " +h ::/A.GIF");
        makeFolderIn(image, "::/SUB");
        copyIn(image, "::/SUB/INNER.PCX", pattern(1500, 4));
    }
};

TEST_F(FatImageDrive, EveryFormatListsAndReadsWhatMtoolsHolds) {
    for (const ImageFormat& format : kImageFormats) {
        SCOPED_TRACE(format.name);
        std::string image = makeImage(format);
        fillPictureDisk(image);
        std::string drive(1, mount(format, image));
        for (std::string directory : {"", "SUB"}) {
            std::vector<std::string> dos = dosListing(drive + ":\\" + directory + "\\*.*");
            std::vector<std::string> mtools = mdirListing(image, "::/" + directory);
            // Both lists are sorted because the test compares what is listed, not the order it
            // comes in.
            std::sort(dos.begin(), dos.end());
            std::sort(mtools.begin(), mtools.end());
            EXPECT_EQ(dos, mtools) << directory;
        }
        EXPECT_EQ(readAll((drive + ":\\PHOTO.TIF").c_str()), pattern(5000, 1));
        // The drive must use the short name stored in the image, not make an alias of its own.
        EXPECT_EQ(readAll((drive + ":\\LONGNA~1.TIF").c_str()), pattern(3000, 3));
        EXPECT_EQ(readAll((drive + ":\\SUB\\INNER.PCX").c_str()), pattern(1500, 4));
        uint16_t attributes = 0;
        EXPECT_EQ(getAttributes((drive + ":\\A.GIF").c_str(), attributes), Ok);
        EXPECT_EQ(attributes, Hidden | Archive);

        // The drive parameter block carries the image's own media descriptor.
        uint16_t segment = 0, offset = 0;
        // This call and getFreeSpace count drives from one, so A: is 1.
        ASSERT_EQ(getDriveParameterBlock(uint8_t(drive[0] - 'A' + 1), segment, offset), Ok);
        EXPECT_EQ(pc::peek8(segment, uint16_t(offset + 0x17)), uint8_t(readFile(image).at(0x15)));
        uint16_t sectorsPerCluster = 0, freeClusters = 0, bytesPerSector = 0, total = 0;
        ASSERT_EQ(getFreeSpace(uint8_t(drive[0] - 'A' + 1), sectorsPerCluster, freeClusters,
                               bytesPerSector, total),
                  Ok);
        std::string summary = run("mdir -i " + quoted(image) + " :: | grep 'bytes free'");
        // mdir groups the digits of the number with blanks; with all blanks removed the line can
        // be compared with the plain product.
        summary.erase(std::remove(summary.begin(), summary.end(), ' '), summary.end());
        EXPECT_EQ(summary,
                  std::to_string(uint32_t(sectorsPerCluster) * bytesPerSector * freeClusters) +
                      "bytesfree\n");
    }
}

TEST_F(FatImageDrive, WhatDosWritesReadsBackWithMtoolsAndEveryStepLeavesItClean) {
    for (const ImageFormat& format : kImageFormats) {
        SCOPED_TRACE(format.name);
        std::string image = makeImage(format);
        fillPictureDisk(image);
        std::string drive = std::string(1, mount(format, image)) + ":\\";
        // More than two pieces of writeAll: 4096, 4096 and 2048 bytes, so the file grows over
        // several writes.
        std::string content = pattern(10 * 1024, 9);
        uint32_t written = 0;

        ASSERT_EQ(writeAll((drive + "NEW.TFD").c_str(), content, written), Ok);
        EXPECT_EQ(written, content.size());
        EXPECT_EQ(fsckProblems(image), "");
        EXPECT_EQ(typeOut(image, "::/NEW.TFD"), content);

        // The namespace is spelled out because the C library has a rename with the same
        // parameters; the same goes for remove.
        ASSERT_EQ(pc::dos::rename((drive + "NEW.TFD").c_str(), (drive + "RENAMED.TFD").c_str()),
                  Ok);
        EXPECT_EQ(fsckProblems(image), "");
        EXPECT_EQ(typeOut(image, "::/RENAMED.TFD"), content);

        ASSERT_EQ(makeDirectory((drive + "FRESH").c_str()), Ok);
        EXPECT_EQ(fsckProblems(image), "");
        // A rename across directories moves the entry; the content must stay as it was.
        ASSERT_EQ(
            pc::dos::rename((drive + "RENAMED.TFD").c_str(), (drive + "FRESH\\MOVED.TFD").c_str()),
            Ok);
        EXPECT_EQ(fsckProblems(image), "");
        EXPECT_EQ(typeOut(image, "::/FRESH/MOVED.TFD"), content);

        // A finished new file takes the place of an old one in one step (an empty one, then
        // one with clusters to free).
        for (size_t size : {3000, 1000}) {
            // The first round replaces the empty file, and the second replaces the 3000 bytes that
            // the first one left there.
            std::string part = content.substr(0, size);
            ASSERT_EQ(writeAll((drive + "EMPTY.$$$").c_str(), part, written), Ok);
            ASSERT_EQ(replaceFile((drive + "EMPTY.$$$").c_str(), (drive + "EMPTY.PCX").c_str()),
                      Ok);
            EXPECT_EQ(fsckProblems(image), "");
            EXPECT_EQ(typeOut(image, "::/EMPTY.PCX"), part);
        }
        uint16_t gone = 0;
        // After the replacement the temporary name no longer exists.
        EXPECT_EQ(getAttributes((drive + "EMPTY.$$$").c_str(), gone), FileNotFound);

        // The long name goes with the short entry it belonged to.
        ASSERT_EQ(pc::dos::rename((drive + "LONGNA~1.TIF").c_str(), (drive + "SHORT.TIF").c_str()),
                  Ok);
        EXPECT_EQ(fsckProblems(image), "");
        EXPECT_EQ(typeOut(image, "::/SHORT.TIF"), pattern(3000, 3));

        // Overwriting the middle of a file, then cutting it, then growing it past a gap.
        uint16_t handle = 0;
        ASSERT_EQ(open((drive + "PHOTO.TIF").c_str(), 2, handle), Ok);
        uint32_t position = 0;
        uint16_t done = 0;
        seek(handle, 0, 100, position);
        ASSERT_EQ(write(handle, "middle", 6, done), Ok);
        seek(handle, 0, 1000, position);
        // A write of no bytes sets the file's length to the current position, here cutting 5000
        // bytes to 1000.
        ASSERT_EQ(write(handle, "", 0, done), Ok);
        seek(handle, 0, 3000, position);
        // Writing past the end grows the file, and the gap from 1000 to 2999 must read as zeros.
        ASSERT_EQ(write(handle, "end", 3, done), Ok);
        close(handle);
        std::string expected = pattern(5000, 1).substr(0, 1000);
        expected.replace(100, 6, "middle");
        // 1000 old bytes, 2000 zeros and "end" make 3003 bytes.
        expected += std::string(2000, '\0') + "end";
        EXPECT_EQ(typeOut(image, "::/PHOTO.TIF"), expected);
        EXPECT_EQ(fsckProblems(image), "");

        // The directory has to be emptied before the removal below can succeed.
        ASSERT_EQ(pc::dos::remove((drive + "FRESH\\MOVED.TFD").c_str()), Ok);
        EXPECT_EQ(fsckProblems(image), "");
        ASSERT_EQ(removeDirectory((drive + "FRESH").c_str()), Ok);
        EXPECT_EQ(fsckProblems(image), "");
        ASSERT_EQ(setAttributes((drive + "A.GIF").c_str(), ReadOnly | System), Ok);
        // mattrib prints the letters in the order S, H, R. The blank between S and R shows that
        // setting the attributes replaced the old ones and cleared the hidden bit.
        EXPECT_NE(run("mattrib -i " + quoted(image) + " ::/A.GIF").find("S R"), std::string::npos);
        EXPECT_EQ(pc::dos::remove((drive + "A.GIF").c_str()), AccessDenied);
        EXPECT_EQ(removeDirectory((drive + "SUB").c_str()), AccessDenied); // not empty
        EXPECT_EQ(fsckProblems(image), "");
        // Refusals such as AccessDenied are ordinary errors and must not reach the critical error
        // handler.
        EXPECT_EQ(criticalLog.calls, 0);
    }
}

TEST_F(FatImageDrive, ASubDirectoryGrowsWhenItsClustersAreFull) {
    std::string image = makeImage(kImageFormats[6]); // 1.44M: 16 entries a cluster
    makeFolderIn(image, "::/MANY");
    mount(kImageFormats[6], image);
    // The entries "." and ".." take two of the 16 places in the first cluster, so F14 needs a
    // second cluster and F30 a third. The files written in between take clusters too, so the
    // directory's clusters do not lie side by side.
    for (int i = 0; i < 40; ++i) {
        uint32_t written = 0;
        std::string path = "A:\\MANY\\F" + std::to_string(i) + ".TIF";
        ASSERT_EQ(writeAll(path.c_str(), pattern(600, unsigned(i)), written), Ok) << i;
    }
    EXPECT_EQ(fsckProblems(image), "");
    // mdirListing leaves out "." and "..", so the 40 files remain.
    EXPECT_EQ(mdirListing(image, "::/MANY").size(), 40u);
    EXPECT_EQ(typeOut(image, "::/MANY/F39.TIF"), pattern(600, 39));
}

TEST_F(FatImageDrive, AFullDiskTakesOnlyWhatFitsAndStaysClean) {
    std::string image = makeImage(kImageFormats[3]); // 360K: 1024-byte clusters
    uint16_t sectorsPerCluster = 0, freeClusters = 0, bytesPerSector = 0, total = 0;
    mount(kImageFormats[3], image);
    ASSERT_EQ(getFreeSpace(1, sectorsPerCluster, freeClusters, bytesPerSector, total), Ok);
    uint32_t clusterBytes = uint32_t(sectorsPerCluster) * bytesPerSector;
    // mcopy fills the image while the drive is mounted, leaving five clusters free, so the drive
    // must take its free space from the image as it is now.
    copyIn(image, "::/BIG.DAT", pattern((freeClusters - 5) * clusterBytes, 5));

    std::string content = pattern(20000, 6);
    uint32_t written = 0;
    ASSERT_EQ(writeAll("A:\\LAST.TIF", content, written), Ok);
    // Five clusters of 1024 bytes hold 5120 of the 20000 bytes: the first piece of 4096 fits
    // whole, the second stops after 1024.
    EXPECT_EQ(written, 5 * clusterBytes);
    EXPECT_EQ(fsckProblems(image), "");
    EXPECT_EQ(typeOut(image, "::/LAST.TIF"), content.substr(0, written));
    ASSERT_EQ(getFreeSpace(1, sectorsPerCluster, freeClusters, bytesPerSector, total), Ok);
    EXPECT_EQ(freeClusters, 0);

    // Nothing more goes on: an empty write, and a new directory refused.
    uint16_t handle = 0, done = 1;
    ASSERT_EQ(open("A:\\LAST.TIF", 2, handle), Ok);
    uint32_t position = 0;
    seek(handle, 2, 0, position);
    EXPECT_EQ(write(handle, "x", 1, done), Ok);
    // `done` started as 1, so the zero must come from the call.
    EXPECT_EQ(done, 0);
    close(handle);
    // The root may still have room for an entry, but a directory also needs a cluster of its own.
    EXPECT_EQ(makeDirectory("A:\\NOROOM"), AccessDenied);
    EXPECT_EQ(fsckProblems(image), "");
}

TEST_F(FatImageDrive, AWriteProtectedImageIsNeverTouched) {
    std::string image = makeImage(kImageFormats[6]);
    fillPictureDisk(image);
    mount(kImageFormats[6], image);
    setWriteProtected(0, true);
    std::string before = readFile(image);
    struct stat was;
    ASSERT_EQ(stat(image.c_str(), &was), 0);

    uint16_t handle = 0, done = 0;
    EXPECT_EQ(create("A:\\NEW.TIF", 0, handle), WriteProtected);
    EXPECT_EQ(pc::dos::remove("A:\\PHOTO.TIF"), WriteProtected);
    EXPECT_EQ(pc::dos::rename("A:\\PHOTO.TIF", "A:\\OTHER.TIF"), WriteProtected);
    EXPECT_EQ(makeDirectory("A:\\DIR"), WriteProtected);
    EXPECT_EQ(setAttributes("A:\\PHOTO.TIF", ReadOnly), WriteProtected);
    // Opening for reading and writing succeeds on a protected disk; the write is what fails.
    ASSERT_EQ(open("A:\\PHOTO.TIF", 2, handle), Ok);
    EXPECT_EQ(write(handle, "x", 1, done), WriteProtected);
    close(handle);
    EXPECT_EQ(criticalLog.lastCode, WriteProtected);

    // The write-protect test reads the first sector for real and fails to write it back.
    uint8_t sector[512];
    ASSERT_EQ(pc::bios::diskRead(0, 0, 0, 1, 1, sector), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 512), before.substr(0, 512));
    // 03h is the BIOS status for a write-protected disk, and the status call below must still
    // report it.
    EXPECT_EQ(pc::bios::diskWrite(0, 0, 0, 1, 1, sector), 0x03);
    EXPECT_EQ(pc::bios::diskStatus(0), 0x03);

    struct stat now;
    ASSERT_EQ(stat(image.c_str(), &now), 0);
    EXPECT_EQ(readFile(image), before);
    EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    // Writing the same bytes back would pass the content check, so the modification time is
    // compared down to the nanosecond.
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
}

TEST_F(FatImageDrive, TheBiosReadsAndWritesSectorsByTrackHeadAndSector) {
    std::string image = makeImage(kImageFormats[6]); // 18 sectors, 2 heads
    mount(kImageFormats[6], image);
    // Cylinder 1, head 1, sector 3 is logical sector (1 * 2 + 1) * 18 + 2 = 56.
    std::string sector = pattern(512, 11);
    // The arguments are drive, cylinder, head, sector, count and buffer. Sectors count from 1,
    // cylinders and heads from 0.
    ASSERT_EQ(pc::bios::diskWrite(0, 1, 1, 3, 1, sector.data()), 0);
    EXPECT_EQ(readFile(image).substr(56 * 512, 512), sector);
    char back[1024];
    // Reads two sectors, the written one and its neighbour, of which the first is compared.
    ASSERT_EQ(pc::bios::diskRead(0, 1, 1, 3, 2, back), 0);
    EXPECT_EQ(std::string(back, 512), sector);
    EXPECT_EQ(pc::bios::diskRead(0, 0, 0, 19, 1, back), 0x04); // past the track
    // The 80 cylinders are 0 to 79. Status 04h means that the sector was not found.
    EXPECT_EQ(pc::bios::diskRead(0, 80, 0, 1, 1, back), 0x04); // past the disk
    EXPECT_EQ(readFile(image).size(), 1440u * 1024);
}

TEST_F(FatImageDrive, ADiskChangeLeavesTheOldImageAlone) {
    std::string first = makeImage(kImageFormats[3], "first.img");
    std::string second = makeImage(kImageFormats[6], "second.img");
    copyIn(first, "::/OLD.TIF", pattern(2000, 1));
    copyIn(second, "::/NEW.TIF", pattern(3000, 2));
    mount(kImageFormats[3], first);
    uint16_t handle = 0, done = 0;
    // The handle is left open across the disk change, so it belongs to a disk that is no longer in
    // the drive.
    ASSERT_EQ(open("A:\\OLD.TIF", 2, handle), Ok);
    std::string before = readFile(first);

    std::string error;
    ASSERT_TRUE(changeDisk(0, second, error)) << error;
    EXPECT_EQ(write(handle, "late", 4, done), InvalidDiskChange);
    char buffer[16];
    EXPECT_EQ(read(handle, buffer, sizeof buffer, done), InvalidDiskChange);
    EXPECT_EQ(criticalLog.lastCode, InvalidDiskChange);
    close(handle);
    // Neither the refused write nor the close may put anything on the old image.
    EXPECT_EQ(readFile(first), before);
    EXPECT_EQ(dosListing("A:\\*.*"), std::vector<std::string>{"NEW.TIF 3000"});
    uint16_t segment = 0, offset = 0;
    ASSERT_EQ(getDriveParameterBlock(1, segment, offset), Ok);
    // F0h is the media byte of the 1.44M disk, so the block describes the new image and not the
    // 360K one.
    EXPECT_EQ(pc::peek8(segment, uint16_t(offset + 0x17)), 0xF0);

    // A folder after an image, and the script's way of naming a file that is no image.
    std::string pictures = makeFolder();
    writeFile(pictures + "/x.gif", "GIF");
    ASSERT_TRUE(changeDisk(0, pictures, error)) << error;
    EXPECT_EQ(dosListing("A:\\*.*"), std::vector<std::string>{"X.GIF 3"});
    // A refused change reports through the return value and the error text.
    EXPECT_FALSE(changeDisk(0, pictures + "/x.gif", error));
    EXPECT_NE(error.find("not a FAT disk image"), std::string::npos) << error;
}

TEST_F(FatImageDrive, AnOldDiskWithoutParameterBlockIsKnownByItsMediaByte) {
    std::string image = makeImage(kImageFormats[3]);
    copyIn(image, "::/OLD.TIF", pattern(2000, 1));
    std::string bytes = readFile(image);
    // The zeros end well before the first FAT at 200h, whose first byte still holds the media byte
    // that names the format.
    bytes.replace(0, 64, 64, '\0'); // no jump, no parameter block
    writeFile(image, bytes);
    mount(kImageFormats[3], image);
    EXPECT_EQ(dosListing("A:\\*.*"), std::vector<std::string>{"OLD.TIF 2000"});
    EXPECT_EQ(readAll("A:\\OLD.TIF"), pattern(2000, 1));
}

} // namespace

namespace {

// A 360K image (two-sector clusters; root directory at byte A00h, FATs at 200h and 600h)
// holding A.TIF in clusters 2-4, B.TIF in 5-6 and SUB (cluster 7) with C.TIF in 8-9,
// damaged in one way.
struct Damage {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*apply)(std::string& bytes);
    // False when mounting itself must refuse the image; true when it mounts and the damage shows
    // in later calls.
    bool mounts;
};

// Sets one 12-bit entry in both FAT copies, so that they still agree and the chain alone is wrong.
// An entry starts at one and a half times its cluster number: cluster 3 gives byte 4, and being
// odd it takes the upper 12 bits of the pair, keeping the low four bits of its neighbour. Cluster
// 4 gives byte 6 and the lower 12 bits. The value must be below 1000h, or it spills out of its 12
// bits.
void setFatEntry(std::string& bytes, uint32_t cluster, uint32_t value) {
    for (size_t fat : {0x200u, 0x600u}) {
        size_t at = fat + cluster + cluster / 2;
        uint32_t pair = uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8);
        pair = (cluster & 1) ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
        bytes[at] = char(pair);
        bytes[at + 1] = char(pair >> 8);
    }
}

// Stores the low byte first, the order used on the disk.
void putWord(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = char(value);
    bytes[at + 1] = char(value >> 8);
}

// A parameter block no disk can have, and a FAT whose media byte names no standard disk.
void impossible(std::string& bytes, size_t at, uint16_t value, bool isWord) {
    if (isWord)
        putWord(bytes, at, value);
    else
        bytes[at] = char(value);
    // With the standard media byte left in place, the drive could fall back on it, as it does for
    // old disks without a parameter block, and mount the image after all.
    bytes[0x200] = bytes[0x600] = char(0xF8);
}

// The data area starts at sector 12, so 10 sectors leave none, and FFFFh sectors need more entries
// than a two-sector FAT holds. The cut in the data falls 100 bytes into cluster 3. 800 sectors are
// more than the file's 720. A3Ah is the first-cluster word of the second root entry, B.TIF, which
// then starts inside A.TIF. The entry 64 bytes into SUB, after "." and "..", is made to start at
// SUB's own cluster 7. The last case changes one byte of the second FAT copy.
const Damage kDamages[] = {
    {"not a FAT image", [](std::string& b) { b.assign(b.size(), char(0x5A)); }, false},
    {"cut in its FAT", [](std::string& b) { b.resize(1536); }, false},
    {"no sectors per cluster", [](std::string& b) { impossible(b, 0x0D, 0, false); }, false},
    {"no FAT copies", [](std::string& b) { impossible(b, 0x10, 0, false); }, false},
    {"no data area", [](std::string& b) { impossible(b, 0x13, 10, true); }, false},
    {"FAT too small", [](std::string& b) { impossible(b, 0x13, 0xFFFF, true); }, false},
    {"cut in its data", [](std::string& b) { b.resize(12 * 512 + 1024 + 100); }, true},
    {"longer than the file", [](std::string& b) { putWord(b, 0x13, 800); }, true},
    {"a chain that loops", [](std::string& b) { setFatEntry(b, 4, 2); }, true},
    {"a chain past the disk", [](std::string& b) { setFatEntry(b, 3, 0x800); }, true},
    {"a chain into a free cluster", [](std::string& b) { setFatEntry(b, 3, 300); }, true},
    {"cross-linked files", [](std::string& b) { putWord(b, 0xA3A, 3); }, true},
    {"a directory that never ends", [](std::string& b) { setFatEntry(b, 7, 7); }, true},
    {"a directory inside itself",
     [](std::string& b) { putWord(b, 12 * 512 + 5 * 1024 + 64 + 26, 7); }, true},
    {"FAT copies that differ", [](std::string& b) { b[0x600 + 20] = char(0x77); }, true},
};

TEST_F(FatImageDrive, ABadImageEndsClearlyAndIsNeverWritten) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        std::string image = makeImage(kImageFormats[3]);
        copyIn(image, "::/A.TIF", pattern(3000, 1));
        copyIn(image, "::/B.TIF", pattern(2000, 2));
        makeFolderIn(image, "::/SUB");
        copyIn(image, "::/SUB/C.TIF", pattern(2000, 3));
        copyIn(image, "::/SUB/D.TIF", pattern(100, 4));
        std::string bytes = readFile(image);
        // The files go on while the image is still sound; mtools does not see the damaged bytes.
        damage.apply(bytes);
        writeFile(image, bytes);

        std::string error;
        bool mounted = mountFloppy(0, image, error);
        EXPECT_EQ(mounted, damage.mounts) << error;
        if (!mounted) {
            // The message must name the image and stay on one line.
            EXPECT_NE(error.find(image + ": "), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            continue;
        }
        criticalLog = CriticalLog();
        // The listings and reads below may return anything, so their results are ignored. They
        // must come to an end even where a chain or a directory loops.
        dosListing("A:\\*.*");
        dosListing("A:\\SUB\\*.*");
        for (const char* path : {"A:\\A.TIF", "A:\\B.TIF", "A:\\SUB\\C.TIF"})
            readAll(path);
        uint16_t handle = 0, done = 0;
        // Damage may already stop the open; if it succeeds, the write has to fail.
        if (open("A:\\A.TIF", 2, handle) == Ok) {
            EXPECT_NE(write(handle, "x", 1, done), Ok);
            close(handle);
        }
        EXPECT_NE(create("A:\\NEW.TIF", 0, handle), Ok);
        // B.TIF is refused even where the damage lies in another file's chain: a damaged image
        // takes no writes at all.
        EXPECT_NE(pc::dos::remove("A:\\B.TIF"), Ok);
        EXPECT_NE(pc::dos::rename("A:\\B.TIF", "A:\\E.TIF"), Ok);
        EXPECT_NE(makeDirectory("A:\\NEW"), Ok);
        uint16_t spc = 0, freeClusters = 0, bps = 0, total = 0;
        // The result is not checked, as free space may or may not be countable on a damaged FAT.
        getFreeSpace(1, spc, freeClusters, bps, total);
        // At least one of the calls above must have reported the damage as a critical error, and
        // the last one must carry a code for unreadable data.
        EXPECT_GT(criticalLog.calls, 0);
        EXPECT_TRUE(criticalLog.lastCode == SectorNotFound ||
                    criticalLog.lastCode == GeneralFailure)
            << criticalLog.lastCode;
        // Compared inside EXPECT_TRUE so that a failure does not print two whole disk images.
        EXPECT_TRUE(readFile(image) == bytes) << "the image changed";
    }
}

} // namespace
