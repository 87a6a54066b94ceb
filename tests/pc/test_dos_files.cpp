/*
 * Checks the DOS file calls against a real host folder: creating, opening, seeking, attributes,
 * handles, quotas, replacement, virtual files and directories. The tests act through DOS names and
 * error codes and then look at the folder with host calls, so both the answer and the effect on
 * disk are compared. Several tests build on their own earlier steps, such as the file position or
 * a file left behind, so their lines cannot be reordered freely. An error from a read or write is
 * kept apart from a short count, which comes back as Ok with fewer bytes.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos_fixture.h"

namespace {

using namespace pc::dos;

class DosFiles : public DosTest {};

TEST_F(DosFiles, CreatedFilesGetLowerCaseHostNamesAndReadBack) {
    // The folder has a capital letter on the host, and the lower-case DOS path must still find it.
    // The new file inside gets a lower-case host name.
    std::filesystem::create_directories(root + "/Work");
    uint16_t handle = 0, done = 0;
    ASSERT_EQ(create("c:\\work\\Result.DAT", 0, handle), Ok);
    // Handles 0 to 4 are the standard devices, so files start at 5.
    EXPECT_GE(handle, 5);
    ASSERT_EQ(write(handle, "0123456789", 10, done), Ok);
    EXPECT_EQ(done, 10);
    ASSERT_EQ(close(handle), Ok);
    EXPECT_EQ(readFile(root + "/Work/result.dat"), "0123456789");

    ASSERT_EQ(open("WORK/RESULT.DAT", 0, handle), Ok);
    uint32_t position = 0;
    // Origin 0 counts from the start of the file, 1 from the current position and 2 from the end.
    ASSERT_EQ(seek(handle, 0, 4, position), Ok);
    EXPECT_EQ(position, 4u);
    char buffer[16] = {};
    ASSERT_EQ(read(handle, buffer, 3, done), Ok);
    EXPECT_EQ(std::string(buffer, done), "456");
    // The read moved the position from 4 to 7, so two back is 5.
    ASSERT_EQ(seek(handle, 1, -2, position), Ok);
    EXPECT_EQ(position, 5u);
    ASSERT_EQ(seek(handle, 2, -1, position), Ok);
    EXPECT_EQ(position, 9u);
    ASSERT_EQ(read(handle, buffer, 16, done), Ok);
    EXPECT_EQ(std::string(buffer, done), "9");
    ASSERT_EQ(read(handle, buffer, 16, done), Ok);
    EXPECT_EQ(done, 0);                                   // at the end: no bytes, no error
    EXPECT_EQ(write(handle, "x", 1, done), AccessDenied); // opened for reading
    // There is no origin 3.
    EXPECT_EQ(seek(handle, 3, 0, position), InvalidFunction);
    ASSERT_EQ(close(handle), Ok);
    // A closed handle is invalid at once, for a second close as well as for a read.
    EXPECT_EQ(close(handle), InvalidHandle);
    EXPECT_EQ(read(handle, buffer, 1, done), InvalidHandle);
}

TEST_F(DosFiles, OpenAndCreateErrorsAreTheOnesDosGives) {
    uint16_t handle = 0;
    EXPECT_EQ(open("NOTHERE.TXT", 0, handle), FileNotFound);
    // Besides being returned, the error is kept for a program that asks for it afterwards.
    EXPECT_EQ(getExtendedError().code, FileNotFound);
    // A missing directory on the way gives PathNotFound; only a missing last part gives
    // FileNotFound.
    EXPECT_EQ(open("NODIR\\X.TXT", 0, handle), PathNotFound);
    EXPECT_EQ(create("NODIR\\X.TXT", 0, handle), PathNotFound);
    // The access modes are 0 for read, 1 for write and 2 for both, so 3 is refused before the
    // missing file matters.
    EXPECT_EQ(open("X.TXT", 3, handle), InvalidAccess);
    std::filesystem::create_directories(root + "/dir");
    EXPECT_EQ(open("DIR", 0, handle), AccessDenied);
    EXPECT_EQ(create("DIR", 0, handle), AccessDenied);
    EXPECT_EQ(pc::dos::remove("DIR"), AccessDenied);
    writeFile(root + "/old.txt", "old");
    // Unlike create, createNew refuses a name that is already there.
    EXPECT_EQ(createNew("OLD.TXT", 0, handle), FileExists);
    EXPECT_EQ(pc::dos::remove("NOTHERE.TXT"), FileNotFound);
    ASSERT_EQ(pc::dos::remove("old.txt"), Ok);
    EXPECT_FALSE(std::filesystem::exists(root + "/old.txt"));
}

TEST_F(DosFiles, CreateEmptiesAnExistingFileAndWriteOfNothingSetsTheEnd) {
    writeFile(root + "/Data.Bin", "abcdefgh");
    uint16_t handle = 0, done = 0;
    ASSERT_EQ(create("DATA.BIN", 0, handle), Ok); // the existing host file, not a new one
    ASSERT_EQ(write(handle, "123456", 6, done), Ok);
    uint32_t position = 0;
    ASSERT_EQ(seek(handle, 0, 2, position), Ok);
    // Writing zero bytes cuts the file at the current position: after the seek to 2, "123456"
    // becomes "12".
    ASSERT_EQ(write(handle, "", 0, done), Ok);
    ASSERT_EQ(close(handle), Ok);
    EXPECT_EQ(readFile(root + "/Data.Bin"), "12");
    // On a host that tells upper from lower case, a second file under the lower-case name would
    // show that the existing one was not found.
    EXPECT_FALSE(std::filesystem::exists(root + "/data.bin"));
}

// The host does not apply permission bits to the super-user, so the refusals here have to come
// from the DOS layer's own check, not from a failing host call.
TEST_F(DosFiles, ReadOnlyHoldsEvenForTheSuperUser) {
    writeFile(root + "/locked.txt", "keep");
    chmod((root + "/locked.txt").c_str(), 0444);
    uint16_t handle = 0, attributes = 0;
    ASSERT_EQ(getAttributes("LOCKED.TXT", attributes), Ok);
    // ReadOnly comes from the missing write permission on the host.
    EXPECT_EQ(attributes, ReadOnly | Archive);
    EXPECT_EQ(open("LOCKED.TXT", 1, handle), AccessDenied);
    EXPECT_EQ(open("LOCKED.TXT", 2, handle), AccessDenied);
    EXPECT_EQ(create("LOCKED.TXT", 0, handle), AccessDenied);
    EXPECT_EQ(pc::dos::remove("LOCKED.TXT"), AccessDenied);
    EXPECT_EQ(readFile(root + "/locked.txt"), "keep");
    ASSERT_EQ(open("LOCKED.TXT", 0, handle), Ok);
    ASSERT_EQ(close(handle), Ok);

    // Lifting the attribute lets the file be replaced; putting it back protects it again.
    ASSERT_EQ(setAttributes("LOCKED.TXT", 0), Ok);
    ASSERT_EQ(getAttributes("LOCKED.TXT", attributes), Ok);
    EXPECT_EQ(attributes, Archive);
    ASSERT_EQ(create("LOCKED.TXT", 0, handle), Ok);
    ASSERT_EQ(close(handle), Ok);
    ASSERT_EQ(setAttributes("LOCKED.TXT", ReadOnly | Archive), Ok);
    EXPECT_EQ(open("LOCKED.TXT", 1, handle), AccessDenied);
    // Directory describes what an entry is and cannot be given to a file.
    EXPECT_EQ(setAttributes("LOCKED.TXT", Directory), AccessDenied);
}

TEST_F(DosFiles, CreateWithTheReadOnlyAttributeStillWritesThroughItsHandle) {
    uint16_t handle = 0, done = 0;
    // The attribute applies to later opens. The handle from create has to stay writable, or a
    // program could never fill such a file.
    ASSERT_EQ(create("NEW.TXT", ReadOnly, handle), Ok);
    ASSERT_EQ(write(handle, "abc", 3, done), Ok);
    EXPECT_EQ(done, 3);
    ASSERT_EQ(close(handle), Ok);
    uint16_t attributes = 0;
    ASSERT_EQ(getAttributes("NEW.TXT", attributes), Ok);
    EXPECT_EQ(attributes, ReadOnly | Archive);
    EXPECT_EQ(readFile(root + "/new.txt"), "abc");
}

TEST_F(DosFiles, HiddenFilesAndDirectoriesHaveTheirAttributes) {
    writeFile(root + "/.secret", "s");
    std::filesystem::create_directories(root + "/folder");
    uint16_t attributes = 0;
    // A leading dot makes a host file hidden, and because the name does not fit the 8.3 form it is
    // reached through a short name with ~1.
    ASSERT_EQ(getAttributes("SECRET~1", attributes), Ok);
    EXPECT_EQ(attributes, Hidden | Archive);
    ASSERT_EQ(getAttributes("FOLDER", attributes), Ok);
    EXPECT_EQ(attributes, Directory);
}

TEST_F(DosFiles, TheHandleTableHoldsFifteenFiles) {
    writeFile(root + "/a.txt", "a");
    std::vector<uint16_t> handles;
    uint16_t handle = 0;
    // Opens the same file until DOS refuses: 20 handles less the 5 standard ones leave 15.
    while (open("A.TXT", 0, handle) == Ok)
        handles.push_back(handle);
    EXPECT_EQ(handles.size(), 15u);
    EXPECT_EQ(getExtendedError().code, TooManyOpenFiles);
    for (uint16_t h : handles)
        EXPECT_EQ(close(h), Ok);
    ASSERT_EQ(open("A.TXT", 0, handle), Ok);
    // The lowest free handle is given out again, so after closing them all the next is 5.
    EXPECT_EQ(handle, 5);
    EXPECT_EQ(close(handle), Ok);
}

TEST_F(DosFiles, TheEndOfAProgramClosesItsFiles) {
    writeFile(root + "/a.txt", "a");
    uint16_t handle = 0;
    ASSERT_EQ(open("A.TXT", 0, handle), Ok);
    // Terminate does not return: it throws Terminated, and the file has to be closed by then
    // because no later call would do it.
    EXPECT_THROW(terminate(0), pc::Terminated);
    EXPECT_EQ(close(handle), InvalidHandle);
}

TEST_F(DosFiles, AQuotaMakesWritesMoveFewerBytes) {
    writeFile(root + "/existing.bin", std::string(600, 'e'));
    // The quota covers what the folder already holds: of 1000 bytes 600 are used, which leaves
    // 400. The writes of 300 then move 300, 100 and 0.
    setQuota(2, 1000);
    uint16_t handle = 0, done = 0;
    ASSERT_EQ(create("OUT.BIN", 0, handle), Ok);
    std::string block(300, 'x');
    ASSERT_EQ(write(handle, block.data(), 300, done), Ok);
    EXPECT_EQ(done, 300);
    ASSERT_EQ(write(handle, block.data(), 300, done), Ok);
    EXPECT_EQ(done, 100); // the disk is full: fewer bytes, no error
    ASSERT_EQ(write(handle, block.data(), 300, done), Ok);
    EXPECT_EQ(done, 0);
    // Overwriting bytes the file already has needs no room.
    uint32_t position = 0;
    // Goes back to the start, where the 400 bytes already counted can be overwritten on a full
    // disk.
    ASSERT_EQ(seek(handle, 0, 0, position), Ok);
    ASSERT_EQ(write(handle, block.data(), 300, done), Ok);
    EXPECT_EQ(done, 300);
    ASSERT_EQ(close(handle), Ok);
    EXPECT_EQ(std::filesystem::file_size(root + "/out.bin"), 400u);

    uint16_t sectorsPerCluster = 0, freeClusters = 0, bytesPerSector = 0, totalClusters = 0;
    ASSERT_EQ(getFreeSpace(3, sectorsPerCluster, freeClusters, bytesPerSector, totalClusters), Ok);
    EXPECT_EQ(sectorsPerCluster, 1);
    EXPECT_EQ(bytesPerSector, 512);
    // 1000 bytes hold one whole cluster of 512, and none is free because the files fill the quota.
    EXPECT_EQ(totalClusters, 1);
    EXPECT_EQ(freeClusters, 0);
}

// The host refusing more bytes (here a file size limit in a child process) is a full disk
// to DOS: the write moves what fitted and reports no error.
TEST_F(DosFiles, AFullHostDiskMakesWritesMoveFewerBytes) {
    // The file size limit cannot be raised again by an ordinary process, so it is set in a child
    // and the test process keeps its own.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit sends SIGXFSZ, which ends a process by default. Ignored, it lets
        // the host's write return an error that the DOS layer can turn into a short count.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        uint16_t handle = 0, done = 0;
        std::string block(1500, 'x');
        // Exit code 10 means that the create failed and 11 that a write gave the wrong result.
        // _exit leaves without running the parent's copied test clean-up.
        if (create("BIG.BIN", 0, handle) != Ok)
            _exit(10);
        uint16_t first = write(handle, block.data(), 1500, done);
        // Starts at 1 so that a count of 0 must come from the second write.
        uint16_t more = 1;
        uint16_t next = write(handle, block.data(), 10, more);
        close(handle);
        _exit(first == Ok && done == 1000 && next == Ok && more == 0 ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child wrote into the same folder, so the parent can measure the result: 1000 of the 1500
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(root + "/big.bin"), 1000u);
}

TEST_F(DosFiles, FreeSpaceIsClampedToWhatDosCanReport) {
    setQuota(2, 100ull << 30); // far beyond what FAT16 counts
    uint16_t sectorsPerCluster = 0, freeClusters = 0, bytesPerSector = 0, totalClusters = 0;
    ASSERT_EQ(getFreeSpace(0, sectorsPerCluster, freeClusters, bytesPerSector, totalClusters), Ok);
    // With 64 sectors of 512 bytes a cluster is 32768 bytes, and 65524 of them come to just under
    // 2 GB, far less than the quota of 100 GB.
    EXPECT_EQ(sectorsPerCluster, 64);
    EXPECT_EQ(bytesPerSector, 512);
    EXPECT_EQ(totalClusters, 65524);
    EXPECT_LE(freeClusters, totalClusters);
    // Drive numbers count from 1 here, so 25 is Y, which has no folder.
    EXPECT_EQ(getFreeSpace(25, sectorsPerCluster, freeClusters, bytesPerSector, totalClusters),
              InvalidDrive);
}

TEST_F(DosFiles, ReplaceFileTakesTheOldPlaceAndHostName) {
    writeFile(root + "/Notes.Txt", "old");
    writeFile(root + "/kavnew00.tmp", "new");
    ASSERT_EQ(replaceFile("KAVNEW00.TMP", "NOTES.TXT"), Ok);
    EXPECT_EQ(readFile(root + "/Notes.Txt"), "new"); // the host name stays as it was
    EXPECT_FALSE(std::filesystem::exists(root + "/kavnew00.tmp"));
    writeFile(root + "/kavnew00.tmp", "first");
    // With no file to replace, the call acts as a rename and the new name is written in lower
    // case.
    ASSERT_EQ(replaceFile("KAVNEW00.TMP", "FRESH.TXT"), Ok); // no old file: a new name
    EXPECT_EQ(readFile(root + "/fresh.txt"), "first");

    writeFile(root + "/kavnew00.tmp", "x");
    writeFile(root + "/locked.txt", "kept");
    ASSERT_EQ(setAttributes("LOCKED.TXT", ReadOnly), Ok);
    std::filesystem::create_directories(root + "/dir");
    std::string other = makeFolder(), error;
    // A second folder as D: provides a target on another drive, which a rename on the host folder
    // of C: cannot reach.
    ASSERT_TRUE(mountFolder(3, other, error)) << error;
    EXPECT_EQ(replaceFile("KAVNEW00.TMP", "LOCKED.TXT"), AccessDenied);
    EXPECT_EQ(replaceFile("KAVNEW00.TMP", "DIR"), AccessDenied);
    EXPECT_EQ(replaceFile("KAVNEW00.TMP", "D:\\X.TXT"), NotSameDevice);
    EXPECT_EQ(replaceFile("NONE.TMP", "X.TXT"), FileNotFound);
    EXPECT_EQ(readFile(root + "/locked.txt"), "kept");
    // None of the refusals may lose data: the new file is still there under its temporary name.
    EXPECT_EQ(readFile(root + "/kavnew00.tmp"), "x");
}

TEST_F(DosFiles, VirtualFilesReadAsZerosAndCannotChange) {
    ASSERT_TRUE(addVirtualFile(2, "", "TIF.EXE", 5));
    EXPECT_EQ(findAll("*.EXE", 0), "TIF.EXE");
    EXPECT_EQ(dta.attributes, ReadOnly | Archive);
    EXPECT_EQ(dta.size, 5u);
    uint16_t handle = 0, done = 0;
    EXPECT_EQ(open("tif.exe", 2, handle), AccessDenied);
    ASSERT_EQ(open("tif.exe", 0, handle), Ok);
    char buffer[8];
    // Fills the buffer with ones, so that the zeros found later were put there by the read.
    memset(buffer, 1, sizeof(buffer));
    ASSERT_EQ(read(handle, buffer, 8, done), Ok);
    // Eight bytes are asked for, but the file has a size of 5 and ends there.
    EXPECT_EQ(done, 5);
    EXPECT_EQ(std::string(buffer, 5), std::string(5, '\0'));
    ASSERT_EQ(close(handle), Ok);
    EXPECT_EQ(pc::dos::remove("TIF.EXE"), AccessDenied);
    // The name is taken even though no host file has it, so create must not put one in the folder.
    EXPECT_EQ(create("TIF.EXE", 0, handle), AccessDenied);
    EXPECT_FALSE(std::filesystem::exists(root + "/tif.exe"));
}

// The virtual files take their places among the host's by name and stand in front of a
// host file of the same name.
TEST_F(DosFiles, VirtualFilesAreListedInNameOrderBeforeTheHostsOfTheirName) {
    // The host files are 4 bytes long and the virtual ones 5, 6 and 7, so the size in the listing
    // shows which of the two was found.
    for (const char* name : {"a.exe", "tif.exe", "zz.exe"})
        writeFile(root + "/" + name, "host");
    ASSERT_TRUE(addVirtualFile(2, "", "ZZZ.EXE", 7));
    // Both sides have this name; it must be listed once, with the virtual size of 5.
    ASSERT_TRUE(addVirtualFile(2, "", "TIF.EXE", 5));
    // Added last but listed second: the order follows the names, not the calls.
    ASSERT_TRUE(addVirtualFile(2, "", "B.EXE", 6));
    std::string listed;
    for (uint16_t error = findFirst("*.EXE", 0); error == Ok; error = findNext())
        listed += std::string(dta.name) + "=" + std::to_string(dta.size) + " ";
    EXPECT_EQ(listed, "A.EXE=4 B.EXE=6 TIF.EXE=5 ZZ.EXE=4 ZZZ.EXE=7 ");
}

} // namespace

namespace {

TEST_F(DosFiles, DirectoriesAreMadeRemovedAndNamesChangedOnTheHostFolder) {
    writeFile(root + "/pic.gif", "GIF");
    EXPECT_EQ(makeDirectory("NEW"), Ok);
    EXPECT_TRUE(std::filesystem::is_directory(root + "/new"));
    EXPECT_EQ(makeDirectory("NEW"), AccessDenied);
    EXPECT_EQ(makeDirectory("NONE\\NEW"), PathNotFound);
    // A rename can move a file into another directory of the same drive.
    EXPECT_EQ(pc::dos::rename("PIC.GIF", "NEW\\MOVED.GIF"), Ok);
    EXPECT_EQ(readFile(root + "/new/moved.gif"), "GIF");
    // The target exists, even though it is the file itself, so the rename is refused.
    EXPECT_EQ(pc::dos::rename("NEW\\MOVED.GIF", "NEW\\MOVED.GIF"), AccessDenied);
    EXPECT_EQ(pc::dos::rename("GONE.GIF", "X.GIF"), FileNotFound);
    EXPECT_EQ(removeDirectory("NEW"), AccessDenied); // not empty
    // Directories can be renamed too, and the file inside moves along with it, as the remove below
    // shows.
    EXPECT_EQ(pc::dos::rename("NEW", "OLD"), Ok);
    EXPECT_EQ(changeDirectory("OLD"), Ok);
    // The current directory has an error of its own, reported here although the directory also
    // still holds a file.
    EXPECT_EQ(removeDirectory("\\OLD"), CurrentDirectory);
    // Leaves the directory, because it could not be removed while it is the current one.
    EXPECT_EQ(changeDirectory("\\"), Ok);
    // Empties the directory, the other condition for removing it.
    EXPECT_EQ(pc::dos::remove("OLD\\MOVED.GIF"), Ok);
    EXPECT_EQ(removeDirectory("OLD"), Ok);
    EXPECT_FALSE(std::filesystem::exists(root + "/old"));
    EXPECT_EQ(removeDirectory("OLD"), PathNotFound);
}

} // namespace
