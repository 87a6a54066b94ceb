// Kill trials: a write in another process is killed (SIGKILL) in the middle, after its
// temporary file was made and partly written. What it left never reaches the user: the
// next write takes it away. A temporary file that a live write owns is never removed,
// on a host folder and on a FAT disk image alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "../pc/fat_image_fixture.h"
#include "common/file_replacement.h"

namespace {

using namespace pc::dos;
using kav::FileReplacement;

class KilledWrites : public FatImageTest {
  protected:
    void TearDown() override {
        for (pid_t writer : writers)
            stopWriter(writer);
        FatImageTest::TearDown();
    }

    // The drives to try: "C:\" (the host folder) and "D:\" (a 1.44M FAT12 image).
    std::vector<std::string> drives() {
        std::string error;
        EXPECT_TRUE(mountFolder(3, makeImage(kImageFormats[6]), error)) << error;
        return {"C:\\", "D:\\"};
    }

    // A write in a child process: it begins the replacement of `target`, writes half of
    // it and waits, its temporary file open, until it is killed.
    pid_t startWriter(const std::string& target) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(ready[0]);
            FileReplacement file{};
            const char began = kav::beginReplacement(target.c_str(), file) == Ok &&
                                       kav::writeReplacement(file, "half", 4) == Ok
                                   ? '1'
                                   : '0';
            if (::write(ready[1], &began, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        ::close(ready[1]);
        char began = 0;
        EXPECT_EQ(::read(ready[0], &began, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(began, '1') << "the writer of " << target;
        writers.push_back(pid);
        return pid;
    }
    void stopWriter(pid_t pid) {
        if (kill(pid, SIGKILL) == 0)
            waitpid(pid, nullptr, 0);
        writers.erase(std::remove(writers.begin(), writers.end(), pid), writers.end());
    }

    // A whole replacement from this process; the temporary name it used.
    std::string replace(const std::string& target, const std::string& text) {
        FileReplacement file{};
        EXPECT_EQ(kav::beginReplacement(target.c_str(), file), Ok) << target;
        const std::string used = file.temporaryName;
        EXPECT_EQ(kav::writeReplacement(file, text.data(), uint16_t(text.size())), Ok);
        EXPECT_EQ(kav::finishReplacement(file), Ok) << target;
        return used;
    }
    bool exists(const std::string& path) {
        uint16_t attributes = 0;
        return getAttributes(path.c_str(), attributes) == Ok;
    }

    std::vector<pid_t> writers;
};

TEST_F(KilledWrites, ALiveWritesTemporaryFileStaysAndAKilledOnesGoesWithTheNextWrite) {
    for (const std::string& drive : drives()) {
        SCOPED_TRACE(drive);
        const pid_t writer = startWriter(drive + "ONE.DAT");
        const std::string live = drive + "KAVNEW00.TMP";
        ASSERT_TRUE(exists(live));

        // While the writer lives, its file is passed over and cannot be removed.
        EXPECT_EQ(replace(drive + "TWO.DAT", "two"), drive + "KAVNEW01.TMP");
        EXPECT_TRUE(exists(live));
        EXPECT_EQ(pc::dos::remove(live.c_str()), SharingViolation);
        uint16_t handle = 0;
        EXPECT_EQ(create(live.c_str(), 0, handle), SharingViolation); // nor emptied
        ASSERT_EQ(open(live.c_str(), 0, handle), Ok);
        char written[8] = {};
        uint16_t got = 0;
        EXPECT_EQ(read(handle, written, sizeof written, got), Ok);
        EXPECT_EQ(std::string(written, got), "half");
        EXPECT_EQ(pc::dos::close(handle), Ok);

        // Killed in the middle, it leaves its file, which the next write takes again.
        stopWriter(writer);
        EXPECT_TRUE(exists(live));
        EXPECT_EQ(replace(drive + "THREE.DAT", "three"), live);
        EXPECT_EQ(findAll((drive + "*.*").c_str(), 0), "THREE.DAT TWO.DAT");
    }
    EXPECT_EQ(fsckProblems(folder + "/disk.img"), "");
}

TEST_F(KilledWrites, NinetyNineLeftTemporaryFilesAllGoWithTheNextWriteButTheLiveOne) {
    for (const std::string& drive : drives()) {
        SCOPED_TRACE(drive);
        const pid_t writer = startWriter(drive + "LIVE.DAT"); // a live write: KAVNEW00
        for (int number = 1; number < 100; ++number) {        // as killed writes leave them
            char name[32];
            std::snprintf(name, sizeof name, "%sKAVNEW%02d.TMP", drive.c_str(), number);
            uint16_t handle = 0;
            ASSERT_EQ(createNew(name, 0, handle), Ok) << name;
            ASSERT_EQ(pc::dos::close(handle), Ok);
        }
        EXPECT_EQ(replace(drive + "NOTES.TXT", "notes"), drive + "KAVNEW01.TMP");
        EXPECT_EQ(findAll((drive + "*.*").c_str(), 0), "KAVNEW00.TMP NOTES.TXT");
        stopWriter(writer);
        EXPECT_EQ(replace(drive + "NOTES.TXT", "more notes"), drive + "KAVNEW00.TMP");
        EXPECT_EQ(findAll((drive + "*.*").c_str(), 0), "NOTES.TXT");
    }
    EXPECT_EQ(fsckProblems(folder + "/disk.img"), "");
}

} // namespace
