// `kav thumbs` as a shell user runs it over a folder of 200 pictures of every format the
// viewers read (secured ones among them), with a foreign file in one thumbnail's place, an older
// read-only thumbnail and a damaged picture: the thumbnails are byte for byte those of `kav view
// --thumb`, the summary counts and names the refusals with the environment's and the viewer's
// words, and a second run changes nothing. Then --force, a disk image, and a run killed half-way.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>

#include "launcher/thumbs_command.h"
#include "tests/launcher/kav_runner.h"
#include "tools/make_demo/drawings.h"
#include "tools/make_demo/gif_writer.h"
#include "tools/make_demo/jpeg_writer.h"
#include "tools/make_demo/pcx_writer.h"
#include "tools/make_demo/tiff_writer.h"

using namespace kavtest;

namespace {

// An EPS file whose preview is a TIFF file written by the TIFF writer.
void writeEps(const fs::path& path, const demo::IndexedPicture& picture) {
    // The TIFF writer puts its result in a file, so the preview takes a detour through one beside
    // the EPS file. It is removed at once: left in the folder, it would be one more .tif there for
    // `kav thumbs` to count.
    fs::path preview = path.string() + ".preview.tif";
    ASSERT_TRUE(demo::writeTiffGrey(preview.string(), picture, demo::TiffCompression::Lzw, 8));
    std::string tiff = readFile(preview);
    fs::remove(preview);
    std::ofstream(path, std::ios::binary)
        << demo::epsWithTiffPreview("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n", tiff);
}

// Picture number n (0 to 199) of the folder: its file name, written there.
std::string writePicture(const fs::path& folder, int n) {
    // Widths run from 24 to 113 and heights from 18 to 87, so neighbours differ in size as well as
    // in format: picture 33 is 75 by 43 (24 + 231 % 90, 18 + 165 % 70).
    const int width = 24 + (n * 7) % 90, height = 18 + (n * 5) % 70;
    char stem[16];
    std::snprintf(stem, sizeof stem, "p%03d", n);
    const std::string base = (folder / stem).string();
    // The last digit of the number picks the format, so tests can rely on it: 0 to 2 are .tif, 3
    // and 9 .gif, 4 .pcx, 5 .pcc, 6 .jpg, 7 .jif and 8 .eps.
    switch (n % 10) {
    case 0:
        EXPECT_TRUE(demo::writeTiffGrey(base + ".tif", demo::drawRings(width, height),
                                        demo::TiffCompression::Lzw, 5));
        return std::string(stem) + ".tif";
    case 1:
        EXPECT_TRUE(demo::writeTiffPalette(base + ".tif", demo::drawTiles(width, height),
                                           demo::TiffCompression::PackBits, 7));
        return std::string(stem) + ".tif";
    case 2:
        EXPECT_TRUE(demo::writeTiffRgb(base + ".tif", demo::drawSunset(width, height),
                                       demo::TiffCompression::None, 4));
        return std::string(stem) + ".tif";
    case 3:
        EXPECT_TRUE(demo::writeGif(base + ".gif", demo::drawColourWheel(width, height)));
        return std::string(stem) + ".gif";
    case 4:
        EXPECT_TRUE(demo::writePcxIndexed(base + ".pcx", demo::drawRings(width, height)));
        return std::string(stem) + ".pcx";
    case 5:
        EXPECT_TRUE(demo::writePcxRgb(base + ".pcc", demo::drawColourBars(width, height)));
        return std::string(stem) + ".pcc";
    case 6:
        EXPECT_TRUE(demo::writeJpegBaseline(base + ".jpg", demo::drawSunset(width, height)));
        return std::string(stem) + ".jpg";
    case 7:
        EXPECT_TRUE(demo::writeJpegProgressive(base + ".jif", demo::drawColourBars(width, height)));
        return std::string(stem) + ".jif";
    case 8:
        writeEps(base + ".eps", demo::drawChequer(width, height));
        return std::string(stem) + ".eps";
    default:
        EXPECT_TRUE(demo::writeGif(base + ".gif", demo::drawChequer(width, height)));
        return std::string(stem) + ".gif";
    }
}

std::string thumbnailOf(const std::string& picture) {
    // Each thumbnail extension ends in t and no picture extension does; the tests that stop a run
    // half-way count thumbnails by that last letter. A new format has to be added here, as at()
    // throws for an extension the table lacks.
    static const std::map<std::string, std::string> kExtensions = {
        {"tif", "tft"}, {"gif", "gft"}, {"pcx", "pxt"}, {"pcc", "pct"},
        {"jpg", "jgt"}, {"jif", "jft"}, {"eps", "est"}, {"sec", "set"}};
    size_t dot = picture.rfind('.');
    return picture.substr(0, dot + 1) + kExtensions.at(picture.substr(dot + 1));
}

// Every file of a folder with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& folder) {
    // Comparing two of these maps shows a file added, removed or changed, and through the times
    // also one written again with the same bytes.
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = {readFile(entry.path()),
                                                   fs::last_write_time(entry.path())};
    return files;
}

// Holds the folder the runs work on and makes the expected results: a thumbnail from `kav thumbs`
// is measured against the one `kav view --thumb` makes of the same picture on its own.
class ThumbsCommand : public KavFixture {
  protected:
    fs::path folder() const { return root / "c"; }
    // Pictures 0 to count - 1; every twentieth, from 19 on, is secured by kav secure from a
    // GIF (large enough to be secured) that then goes.
    std::vector<std::string> makeFolder(int count) {
        std::vector<std::string> pictures;
        // The password file lies in root, outside the picture folder, so that it is not among the
        // files a run over the folder meets.
        std::ofstream(root / "password") << "wordpass\n";
        for (int n = 0; n < count; ++n) {
            // Numbers 19, 39, 59 and so on are secured, which gives 10 of 200 pictures, 6 of 120
            // and none of 12. They take the place of every second GIF that writePicture would make
            // for a last digit of 9.
            if (n % 20 != 19) {
                pictures.push_back(writePicture(folder(), n));
                continue;
            }
            char stem[16];
            std::snprintf(stem, sizeof stem, "p%03d", n);
            fs::path gif = folder() / (std::string(stem) + ".gif");
            EXPECT_TRUE(demo::writeGif(gif.string(), demo::drawColourWheel(120 + n / 4, 90)));
            KavResult secured =
                run({"secure", "--password-file", (root / "password").string(), gif.string()});
            EXPECT_EQ(secured.exitCode, 0) << secured.errors;
            // With the GIF gone the number stands for one picture only, the .sec file. Otherwise
            // the folder would hold more pictures than the returned list, and the counts in the
            // summaries would not fit.
            fs::remove(gif);
            pictures.push_back(std::string(stem) + ".sec");
        }
        return pictures;
    }
    // The thumbnail `kav view --thumb` makes of a copy of the picture.
    std::string viewThumbnail(const std::string& picture) {
        fs::path alone = root / "alone";
        // The copy lies in a folder of its own, emptied for each call, so the viewer finds no
        // earlier thumbnail there and cannot touch the one in folder() that is being checked.
        fs::remove_all(alone);
        fs::create_directories(alone);
        fs::copy_file(folder() / picture, alone / picture);
        KavResult result = run({"view", "--thumb", (alone / picture).string()});
        EXPECT_EQ(result.exitCode, 0) << picture << ": " << result.errors;
        return readFile(alone / thumbnailOf(picture));
    }
    static int shell(const std::string& command) {
        // The sbin folders are put in front of PATH because mkfs.fat and fsck.fat often live
        // there, outside an ordinary user's path. A command that did not exit normally gives -1,
        // which no exit status equals.
        int status =
            std::system(("PATH=/usr/sbin:/sbin:$PATH MTOOLS_SKIP_CHECK=1 " + command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ThumbsCommand, TwoHundredPicturesOfEveryFormatTheSummaryAndASecondRunThatDoesNothing) {
    std::vector<std::string> pictures = makeFolder(200);
    // p010.tif has a foreign file in its thumbnail's place; p020.tif an older, read-only
    // thumbnail; p033.gif is cut off after its header.
    std::ofstream(folder() / "p010.tft") << "my notes, not a thumbnail\n";
    // The length is given because the text holds zero bytes: built from the bare literal, the
    // string would end after six bytes instead of nine. The start THUMB marks the file as a
    // thumbnail, unlike the notes in p010.tft.
    const std::string oldThumbnail = std::string("THUMB\x01\x00\x01\x00", 9) + "\x70";
    std::ofstream(folder() / "p020.tft", std::ios::binary) << oldThumbnail;
    // An hour older than its picture, the thumbnail is out of date, so the run tries to replace it
    // and meets the read-only mark. The permissions change only after the bytes are written, since
    // the file could not be opened for writing afterwards.
    fs::last_write_time(folder() / "p020.tft",
                        fs::last_write_time(folder() / "p020.tif") - std::chrono::hours(1));
    fs::permissions(folder() / "p020.tft",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // The whole file is read before the stream is opened, because opening it for writing empties
    // it.
    std::string damaged = readFile(folder() / "p033.gif");
    std::ofstream(folder() / "p033.gif", std::ios::binary) << damaged.substr(0, 40);

    KavResult first = run({"thumbs", "--jobs", "4", folder().string()});
    // One refusal is enough for exit code 1, though the other 197 pictures got their thumbnails.
    EXPECT_EQ(first.exitCode, 1) << first.errors;
    const std::string summary = "197 made, 0 up to date, 3 refused\n";
    // Has to stop the test on failure: the next line cuts the output at the place where the
    // summary was found. Only what follows the summary is searched for the refusals.
    ASSERT_NE(first.output.find(summary), std::string::npos) << first.output;
    std::string refusals = first.output.substr(first.output.find(summary) + summary.size());
    const std::string p010 = (folder() / "p010.tif").string(),
                      p020 = (folder() / "p020.tif").string(),
                      p033 = (folder() / "p033.gif").string();
    EXPECT_NE(
        refusals.find("  refused " + p010 +
                      ": File already Exists, but is not a Thumbnail file Continue? answered No "
                      "(--force answers Yes)\n"),
        std::string::npos)
        << refusals;
    // Two messages stand here, joined by a semicolon: first the question about the read-only file,
    // answered No, then the viewer's own error, which follows from that answer.
    EXPECT_NE(
        refusals.find("  refused " + p020 +
                      ": File Error! File is marked as Read Only OverWrite? answered No (--force "
                      "answers Yes); File "
                      "Error!, Cannot create Thumbnail file\n"),
        std::string::npos)
        << refusals;
    EXPECT_NE(refusals.find("  refused " + p033 + ": GIF file holds no picture.\n"),
              std::string::npos)
        << refusals;
    // One line per picture when the output is not a terminal.
    size_t lines = 0;
    // Counts the lines that begin with "made " by the line end before them; the very first line
    // has none and is added below. For "made a\nmade b\n" the loop finds one and the check at
    // position 0 the other. The summary's "197 made," does not match, as its number comes first.
    for (size_t at = 0; (at = first.output.find("\nmade ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines + (first.output.rfind("made ", 0) == 0 ? 1 : 0), 197u);

    // The refused pictures' files are as they were.
    EXPECT_EQ(readFile(folder() / "p010.tft"), "my notes, not a thumbnail\n");
    EXPECT_EQ(readFile(folder() / "p020.tft"), oldThumbnail);
    EXPECT_FALSE(fs::exists(folder() / "p033.gft"));
    for (const std::string& picture : pictures) {
        if (picture == "p010.tif" || picture == "p020.tif" || picture == "p033.gif")
            continue;
        ASSERT_TRUE(fs::exists(folder() / thumbnailOf(picture))) << picture;
        EXPECT_EQ(readFile(folder() / thumbnailOf(picture)), viewThumbnail(picture)) << picture;
    }
    for (const auto& entry : fs::directory_iterator(folder())) // no temporary file is left
        EXPECT_NE(entry.path().filename().string().rfind("kavnew", 0), 0u) << entry.path();

    // Taken after the first run, so it holds the finished thumbnails and the refused pictures'
    // files. The second run tries the three refused pictures again, hence exit code 1 once more,
    // but may not rewrite even one file with equal bytes.
    auto before = snapshot(folder());
    KavResult second = run({"thumbs", folder().string()});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.output.find("0 made, 197 up to date, 3 refused\n"), std::string::npos)
        << second.output;
    EXPECT_EQ(snapshot(folder()), before);
}

TEST_F(ThumbsCommand, ForceReplacesAForeignFileAndAReadOnlyThumbnailStaysReadOnly) {
    writePicture(folder(), 0);
    writePicture(folder(), 3);
    // Two obstacles, one for each picture: a foreign file in the first one's place, and for the
    // other a file that starts as a thumbnail does but is out of date and read-only. Without
    // --force both would be refused, as in the test above.
    std::ofstream(folder() / "p000.tft") << "not a thumbnail";
    std::ofstream(folder() / "p003.gft") << "THUMB";
    fs::last_write_time(folder() / "p003.gft",
                        fs::last_write_time(folder() / "p003.gif") - std::chrono::hours(1));
    fs::permissions(folder() / "p003.gft", fs::perms::owner_write, fs::perm_options::remove);
    KavResult result = run(
        {"thumbs", "--force", (folder() / "p000.tif").string(), (folder() / "p003.gif").string()});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_NE(result.output.find("2 made, 0 up to date, 0 refused\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(readFile(folder() / "p000.tft"), viewThumbnail("p000.tif"));
    EXPECT_EQ(readFile(folder() / "p003.gft"), viewThumbnail("p003.gif"));
    // The new bytes are in place, and yet the owner still has no right to write: the replacement
    // keeps the mark of the file it replaced.
    EXPECT_EQ(fs::status(folder() / "p003.gft").permissions() & fs::perms::owner_write,
              fs::perms::none);
}

TEST_F(ThumbsCommand, ADiskWithoutRoomForAThumbnailRefusesWithTheEnvironmentsMessage) {
    writePicture(folder(), 3);
    // The folder holds the picture already: a quota of its size leaves no room.
    const std::string quota = "C=" + std::to_string(fs::file_size(folder() / "p003.gif") + 1000);
    KavResult result = run({"thumbs", "--quota", quota, (folder() / "p003.gif").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("  refused " + (folder() / "p003.gif").string() +
                                 ": Disk Error! Not enough space on disk for operation\n"),
              std::string::npos)
        << result.output;
    // A refusal for lack of space leaves no partly written thumbnail behind, which a later run
    // could take for a finished one.
    EXPECT_FALSE(fs::exists(folder() / "p003.gft"));
}

TEST_F(ThumbsCommand, OnAFloppyImageAndOnAWriteProtectedOne) {
    if (shell("command -v mkfs.fat mcopy mtype fsck.fat >/dev/null") != 0)
        GTEST_SKIP() << "dosfstools or mtools are not installed";
    const std::string image = (root / "disk.img").string();
    // The size counts blocks of 1024 bytes, so 1440 makes the image of a 1.44 MB floppy; -C
    // creates the file itself.
    ASSERT_EQ(shell("mkfs.fat -C '" + image + "' 1440 >/dev/null"), 0);
    for (int n : {1, 3, 4, 6}) {
        std::string picture = writePicture(folder(), n);
        ASSERT_EQ(shell("mcopy -i '" + image + "' '" + (folder() / picture).string() + "' ::/"), 0);
    }
    // The protected run comes first, while the image has no thumbnails. That the next run reports
    // 4 made and 0 up to date also shows that this one wrote nothing to the image.
    KavResult protectedRun = run({"thumbs", "--write-protect", "A", image});
    EXPECT_EQ(protectedRun.exitCode, 1);
    EXPECT_NE(protectedRun.output.find("refused A:\\P001.TIF: Disk Error! Disk is "
                                       "Write-protected Cannot write to disk.\n"),
              std::string::npos)
        << protectedRun.output;

    KavResult result = run({"thumbs", "--jobs", "3", image});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_NE(result.output.find("4 made, 0 up to date, 0 refused\n"), std::string::npos)
        << result.output;
    fs::path back = root / "back";
    fs::create_directories(back);
    // The thumbnails are taken out of the image with mtools, not with kav, so an independent
    // reader of the file system finds them. The expected bytes come from the pictures still in the
    // host folder.
    ASSERT_EQ(shell("mcopy -i '" + image + "' ::/P004.PXT ::/P006.JGT '" + back.string() + "/'"),
              0);
    EXPECT_EQ(readFile(back / "P004.PXT"), viewThumbnail("p004.pcx"));
    EXPECT_EQ(readFile(back / "P006.JGT"), viewThumbnail("p006.jpg"));
    // With -n the check only reads, and exit code 0 means that it found no errors: the workers'
    // writes left the file system consistent.
    EXPECT_EQ(shell("fsck.fat -n '" + image + "' >/dev/null"), 0);
    KavResult again = run({"thumbs", image});
    EXPECT_NE(again.output.find("0 made, 4 up to date, 0 refused\n"), std::string::npos)
        << again.output;
}

TEST_F(ThumbsCommand, AKilledRunLeavesEveryPictureAndEveryFinishedThumbnailWhole) {
    std::vector<std::string> pictures = makeFolder(120);
    auto pictureBytes = snapshot(folder());
    // The shell starts kav in the background and prints its process number, then ends, so pclose
    // returns while the run goes on. kav's own output is sent elsewhere and cannot mix with the
    // number in the pipe.
    std::string command = quote(binary("kav")) + " thumbs --jobs 4 " + quote(folder().string()) +
                          " >/dev/null 2>&1 & echo $!";
    FILE* started = popen(command.c_str(), "r");
    ASSERT_NE(started, nullptr);
    int pid = 0;
    ASSERT_EQ(std::fscanf(started, "%d", &pid), 1);
    pclose(started);
    // Killed once some thumbnails are there.
    for (int i = 0; i < 2000; ++i) {
        size_t thumbnails = 0;
        for (const auto& entry : fs::directory_iterator(folder()))
            thumbnails += entry.path().extension().string().back() == 't';
        if (thumbnails >= 10)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // SIGKILL cannot be caught, so kav gets no chance to tidy up: what is in the folder now is
    // what it had written up to this moment.
    kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the workers follow
    size_t finished = 0;
    for (const std::string& picture : pictures) {
        EXPECT_EQ(readFile(folder() / picture), pictureBytes.at(picture).first) << picture;
        // A missing thumbnail is fine, a partial one is not: whatever stands under a thumbnail's
        // final name has to be complete.
        if (!fs::exists(folder() / thumbnailOf(picture)))
            continue;
        ++finished;
        EXPECT_EQ(readFile(folder() / thumbnailOf(picture)), viewThumbnail(picture)) << picture;
    }
    EXPECT_GT(finished, 0u);
    // If all 120 were finished, the kill would have interrupted nothing and the test would prove
    // nothing.
    EXPECT_LT(finished, pictures.size()) << "the run was killed after its end";
    // The next run picks up where the killed one stopped: with 14 finished it has to report 106
    // made and 14 up to date, so nothing left behind by the kill may cause a refusal.
    KavResult rest = run({"thumbs", folder().string()});
    EXPECT_EQ(rest.exitCode, 0) << rest.output;
    EXPECT_NE(rest.output.find(std::to_string(120 - finished) + " made, " +
                               std::to_string(finished) + " up to date, 0 refused\n"),
              std::string::npos)
        << rest.output;
}

// Without XMS and EMS a progressive JPEG's viewer keeps its coefficients in temporary files
// beside the picture: the viewers of several workers in one folder each take files of
// their own, and leave none.
TEST_F(ThumbsCommand, ViewersOfSeveralWorkersInOneFolderTakeTemporaryFilesOfTheirOwn) {
    std::vector<std::string> pictures;
    for (int n = 0; n < 24; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "q%02d.jpg", n);
        // The widths grow from 200 to 384, so no two pictures are alike, and a viewer that read
        // another one's coefficients would give a different thumbnail.
        ASSERT_TRUE(demo::writeJpegProgressive((folder() / name).string(),
                                               demo::drawColourBars(200 + 8 * n, 150)));
        pictures.push_back(name);
    }
    KavResult result =
        run({"thumbs", "--jobs", "6", "--xms", "0", "--ems", "0", folder().string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("24 made, 0 up to date, 0 refused\n"), std::string::npos)
        << result.output;
    for (const std::string& picture : pictures)
        EXPECT_EQ(readFile(folder() / thumbnailOf(picture)), viewThumbnail(picture)) << picture;
    for (const auto& entry : fs::directory_iterator(folder()))
        EXPECT_EQ(entry.path().extension() == ".tmp" || entry.path().extension() == ".TMP", false)
            << entry.path();
}

// On a terminal: one progress line rewritten after each picture, then the summary.
TEST_F(ThumbsCommand, OnATerminalAProgressBarWithTheCountTheRateAndTheTimeLeft) {
    makeFolder(12);
    int master = -1;
    // The child gets a new terminal as its standard input, output and error, and the test reads
    // from the other end, so kav behaves as it does for a user at a screen.
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string kav = binary("kav"), folder = this->folder().string();
        execl(kav.c_str(), kav.c_str(), "thumbs", "--jobs", "2", folder.c_str(), nullptr);
        // Reached only when execl fails. The child must end here, or it would go on as a second
        // copy of the test program; 127 then fails the exit status check below.
        _exit(127);
    }
    std::string screen;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        pollfd ready{master, POLLIN, 0};
        // The wait is limited to a tenth of a second so that the loop keeps looking at its own
        // time limit even when kav writes nothing.
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char piece[512];
        ssize_t got = read(master, piece, sizeof piece);
        // The usual end of the loop: once the child has closed its side of the terminal, Linux
        // lets this read fail instead of reporting an end of file.
        if (got <= 0)
            break;
        screen.append(piece, size_t(got));
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_NE(screen.find("\r[..............................] 0/12"), std::string::npos) << screen;
    EXPECT_NE(screen.find("] 1/12  "), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r[##############################] 12/12  "), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("/s  0:00 left"), std::string::npos) << screen;
    EXPECT_NE(screen.find("12 made, 0 up to date, 0 refused"), std::string::npos) << screen;
    // The line for a picture is "made " and its full path, which starts with a slash; the summary
    // has a comma after "made" and does not match.
    EXPECT_EQ(screen.find("made /"), std::string::npos) << "no line per picture: " << screen;
}

TEST(ThumbsProgress, TheLineOfATerminal) {
    // The arguments are the pictures done, their total, the seconds passed and the width of the
    // bar. With 2 of 8 done in 1 second the rate is 2.0/s, the 6 left take 3 seconds, and 2 of 8
    // cells are filled. With none done there is no rate to tell, so both rate and time are left
    // out.
    EXPECT_EQ(kav::launcher::progressLine(0, 8, 0.0, 8), "[........] 0/8");
    EXPECT_EQ(kav::launcher::progressLine(2, 8, 1.0, 8), "[##......] 2/8  2.0/s  0:03 left");
    EXPECT_EQ(kav::launcher::progressLine(7200, 14400, 3600.0, 4),
              "[##..] 7200/14400  2.0/s  1:00:00 left");
}

// Interrupted, the run starts no other picture, finishes those under way and says what
// it left.
TEST_F(ThumbsCommand, AnInterruptedRunFinishesThePicturesUnderWayAndStops) {
    std::vector<std::string> pictures = makeFolder(120);
    std::string command = quote(binary("kav")) + " thumbs --jobs 2 " + quote(folder().string()) +
                          " >" + quote((root / "out.txt").string()) + " 2>&1 & echo $!";
    FILE* started = popen(command.c_str(), "r");
    ASSERT_NE(started, nullptr);
    int pid = 0;
    ASSERT_EQ(std::fscanf(started, "%d", &pid), 1);
    pclose(started);
    for (int i = 0; i < 20000; ++i) {
        size_t thumbnails = 0;
        for (const auto& entry : fs::directory_iterator(folder()))
            thumbnails += entry.path().extension().string().back() == 't';
        if (thumbnails >= 5)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A shell without job control starts background commands with SIGINT ignored, so the run stops
    // here only because kav takes the signal over itself.
    kill(pid, SIGINT);
    // The run is the shell's child and not the test's, so waitpid cannot wait for it; signal 0
    // only asks whether the process is still there. The output is read afterwards, as the summary
    // is its last part.
    for (int i = 0; i < 20000 && kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string output = readFile(root / "out.txt");
    size_t made = 0;
    for (const std::string& picture : pictures)
        if (fs::exists(folder() / thumbnailOf(picture))) {
            ++made;
            EXPECT_EQ(readFile(folder() / thumbnailOf(picture)), viewThumbnail(picture)) << picture;
        }
    // The files found in the folder have to agree with the summary: 7 thumbnails call for "7 made"
    // and "113 not done".
    EXPECT_NE(output.find(std::to_string(made) + " made, 0 up to date, 0 refused, " +
                          std::to_string(120 - made) + " not done (interrupted)\n"),
              std::string::npos)
        << output;
    for (const auto& entry : fs::directory_iterator(folder()))
        EXPECT_NE(entry.path().filename().string().rfind("kavnew", 0), 0u) << entry.path();
}

} // namespace
