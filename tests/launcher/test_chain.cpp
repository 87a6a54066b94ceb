// The program chain run headless with the stand-in in place of kavenv and the viewers.
#include <cstring>

#include "common/parent_block.h"
#include "tests/launcher/kav_runner.h"

using namespace kavtest;

namespace {

class ChainTest : public KavFixture {};

TEST_F(ChainTest, QuitAtTheFirstStartEndsWithZeroAndAReturnedBlock) {
    plan("1 quit\n");
    KavResult result = runChain();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::string bytes = block();
    ASSERT_EQ(bytes.size(), size_t(kav::kParentBlockSize));
    EXPECT_EQ(bytes[kav::pb::returnFlag], 1);
    EXPECT_EQ(bytes[kav::pb::quitFlag], 1);
    std::vector<std::string> runs = record();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], "run=1 tail=\"\" dir=C:\\ mode=3 vesa=0 returnFlag=0 launchError=0 "
                       "thumbnailRun=0");
    std::vector<std::string> log = chainLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "kavenv tail=\"\" dir=C:\\ exit 166 launchError=0");
}

TEST_F(ChainTest, TheViewerRunsWithTheTailInTheDirectoryAndModeKavenvLeft) {
    fs::create_directories(root / "c" / "pics");
    // Run 1 is the environment, run 2 the viewer it asked for and run 3 the environment again. The
    // directory and the video mode are set in run 1 only, so finding them in runs 2 and 3 shows
    // that they outlive a program's end.
    plan("1 cd PICS\n"
         "1 mode 12\n"
         "1 program c:\\tif.exe\n"
         "1 tail \" photo.tif / /R 4 /onepass /centre /aspect /dither \"\n"
         "1 return\n"
         "2 exit 0\n"
         "3 quit\n");
    KavResult result = runChain({"--viewers", "tif"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> runs = record();
    // Three runs leave four lines, because "cd" adds a line of its own after the line of run 1.
    // That shifts run 2 to index 2 and run 3 to index 3.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1], "cd=0");
    EXPECT_EQ(runs[2], "run=2 tail=\" photo.tif / /R 4 /onepass /centre /aspect /dither \" "
                       "dir=C:\\PICS mode=12 vesa=0 returnFlag=1 launchError=0 thumbnailRun=0");
    // The viewer's tail is not passed on to the environment. returnFlag is the 1 that run 1 wrote,
    // since "exit 0" ends the viewer without touching the block.
    EXPECT_EQ(runs[3], "run=3 tail=\"\" dir=C:\\PICS mode=12 vesa=0 returnFlag=1 launchError=0 "
                       "thumbnailRun=0");
    std::vector<std::string> log = chainLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "c:\\tif.exe tail=\" photo.tif / /R 4 /onepass /centre /aspect /dither \" "
                      "dir=C:\\PICS exit 0 launchError=0");
    EXPECT_EQ(log[2], "kavenv tail=\"\" dir=C:\\PICS exit 166 launchError=0");
}

// The four requests differ from an allowed one in one way each: a viewer that is not installed, a
// program that is no viewer, another drive, and a directory below the home directory.
TEST_F(ChainTest, OnlyInstalledViewersInTheHomeDirectoryAreRun) {
    // Each return asks for a program the launcher must not run; the next start sees
    // launchError 2 ("program not found").
    plan("1 program C:\\GIF.EXE\n1 return\n"
         "2 program C:\\COMMAND.COM\n2 return\n"
         "3 program D:\\TIF.EXE\n3 return\n"
         "4 program C:\\PICS\\TIF.EXE\n4 return\n"
         "5 quit\n");
    KavResult result = runChain({"--viewers", "tif"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> runs = record();
    // A refused program never starts and so uses up no run number; runs 1 to 5 are all starts of
    // the environment. Index 0 is left out of the loop below because no request came before it.
    ASSERT_EQ(runs.size(), 5u);
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_NE(runs[i].find("launchError=2"), std::string::npos) << runs[i];
    std::vector<std::string> log = chainLog();
    // The log, unlike the record, also has a line for each refused request: 5 starts of the
    // environment and 4 refusals make 9.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[1], "C:\\GIF.EXE tail=\"\" dir=C:\\ not started launchError=2");
}

TEST_F(ChainTest, AViewerThatCannotBeStartedGivesAnAccessError) {
    // The file exists but is given read and write permission only, so it is found and then fails
    // to start. That must give error 5, not the 2 of a program that is not found.
    std::ofstream(root / "tif") << "not a program";
    fs::permissions(root / "tif", fs::perms::owner_read | fs::perms::owner_write);
    plan("1 program C:\\TIF.EXE\n1 return\n2 quit\n");
    KavResult result =
        runChain({"--viewers", "tif", "--program", "tif=" + (root / "tif").string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> runs = record();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[1].find("launchError=5"), std::string::npos) << runs[1];
    std::vector<std::string> log = chainLog();
    ASSERT_EQ(log.size(), 3u);
    // The DOS error in brackets marks a start that was tried and failed; the line for a viewer
    // that is not installed has none.
    EXPECT_EQ(log[1], "C:\\TIF.EXE tail=\"\" dir=C:\\ not started (DOS error 5) launchError=5");
}

TEST_F(ChainTest, TheInstalledViewersAppearReadOnlyInTheStartDirectory) {
    plan("1 find C:\\*.EXE\n1 quit\n");
    KavResult result = runChain({"--viewers", "pcx,tif"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> runs = record();
    ASSERT_EQ(runs.size(), 2u);
    // Both read-only (attribute bit 0); GIF.EXE and JPEG.EXE are not installed.
    EXPECT_EQ(runs[1].rfind("found=", 0), 0u) << runs[1];
    for (const char* name : {"TIF.EXE:", "PCX.EXE:"}) {
        size_t at = runs[1].find(name);
        ASSERT_NE(at, std::string::npos) << runs[1];
        // The record lists each file as name, colon, hexadecimal attributes, comma. The conversion
        // stops at the comma: "21," would give 33, and 33 & 1 is 1, the read-only bit.
        EXPECT_EQ(std::stoul(runs[1].substr(at + strlen(name)), nullptr, 16) & 1, 1u);
    }
    EXPECT_EQ(runs[1].find("GIF.EXE"), std::string::npos);
    EXPECT_EQ(runs[1].find("JPEG.EXE"), std::string::npos);
    // The viewers show up in the DOS listing without a file being put in the host folder behind
    // drive C:. Both spellings are checked because host file names may be case-sensitive.
    EXPECT_FALSE(fs::exists(root / "c" / "TIF.EXE"));
    EXPECT_FALSE(fs::exists(root / "c" / "tif.exe"));
}

TEST_F(ChainTest, AViewerThatCrashesIsReportedAndTheChainGoesOn) {
    plan("1 program C:\\TIF.EXE\n1 tail \" a.tif / \"\n1 return\n"
         "2 crash\n"
         "3 quit\n");
    KavResult result = runChain({"--viewers", "tif"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(result.errors.find("C:\\TIF.EXE crashed (signal 11"), std::string::npos)
        << result.errors;
    std::vector<std::string> runs = record();
    ASSERT_EQ(runs.size(), 3u);
    // The viewer did start, so its crash is no launch error: run 3 is an ordinary return to the
    // environment with launchError 0.
    EXPECT_NE(runs[2].find("launchError=0"), std::string::npos);
}

TEST_F(ChainTest, AnEndWithoutQuitOrRequestEndsTheSystemWithOne) {
    // The first return asks for a viewer; the second ends without a new request, which
    // must not run the first request's viewer again.
    plan("1 program C:\\TIF.EXE\n1 return\n2 exit 0\n3 return\n");
    KavResult result = runChain({"--viewers", "tif"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("kavenv ended without a request"), std::string::npos)
        << result.errors;
    // The three lines are environment, viewer, environment. A fourth would mean that the request
    // of run 1, whose program path run 3 left as it was, had been carried out a second time.
    EXPECT_EQ(record().size(), 3u);
    std::string bytes = block();
    ASSERT_EQ(bytes.size(), size_t(kav::kParentBlockSize));
    // The block is written out although the run ends with 1. Its flags are those of run 3, which
    // copied back with "return" and so set quitFlag to 0.
    EXPECT_EQ(bytes[kav::pb::returnFlag], 1);
    EXPECT_EQ(bytes[kav::pb::quitFlag], 0);
}

// A viewer's crash leads back to the environment, but a crash of the environment itself ends the
// chain at once with 1.
TEST_F(ChainTest, ACrashOfKavenvIsReportedAndEndsTheSystem) {
    plan("1 crash\n");
    KavResult result = runChain();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("kavenv crashed"), std::string::npos) << result.errors;
}

TEST_F(ChainTest, ASavedBlockIsHandedOverWithTheLaunchersFieldsFilledIn) {
    uint8_t saved[kav::kParentBlockSize];
    kav::makeFreshParentBlock(saved);
    saved[kav::pb::returnFlag] = 1;
    kav::putWord(saved, kav::pb::resolutionButton, 9);
    kav::putWord(saved, kav::pb::launchError, 8);
    std::ofstream(root / "block.in", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved), sizeof saved);
    plan("1 quit\n");
    KavResult result = runChain({"--block-in", (root / "block.in").string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> runs = record();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].find("returnFlag=1 launchError=8"), std::string::npos) << runs[0];
    std::string bytes = block();
    ASSERT_EQ(bytes.size(), size_t(kav::kParentBlockSize));
    const uint8_t* out = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(kav::getWord(out, kav::pb::resolutionButton), 9);
    // Drives count from A: as 0, which makes 2 the drive C:. This field and the two below are not
    // set by the test after the fresh block was made, and they are checked in the block that comes
    // out.
    EXPECT_EQ(out[kav::pb::homeDrive], 2);
    EXPECT_EQ(out[kav::pb::dosMajorVersion], 5);
    EXPECT_GT(kav::getLong(out, kav::pb::conventionalMemory), 500000u);
}

TEST_F(ChainTest, ScriptKeysReachTheProgramsAcrossRuns) {
    std::ofstream(root / "script.txt") << "key Enter\nkey Alt+X\n";
    plan("1 key\n1 program C:\\TIF.EXE\n1 return\n2 key\n3 quit\n");
    KavResult result = runChain({"--viewers", "tif"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> runs = record();
    // Runs 1 and 2 each add a key line after their own line, so the keys stand at index 1 and 3
    // and run 3 comes last.
    ASSERT_EQ(runs.size(), 5u);
    // A BIOS key has the scan code in the high byte and the character in the low byte: Enter is 1C
    // and 0D. Alt+X below gives no character, hence 2D and 00.
    EXPECT_EQ(runs[1], "key=1C0D");
    EXPECT_EQ(runs[3], "key=2D00"); // the script's position carries into the viewer's run
}

TEST_F(ChainTest, AScriptThatRunsOutWhileAProgramWaitsEndsTheRunWithOne) {
    plan("1 key\n1 quit\n");
    KavResult result = runChain();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(fs::exists(root / "out" / "last.png"));
    std::vector<std::string> log = chainLog();
    ASSERT_EQ(log.size(), 1u);
    // The program is ended with 1 while it waits for the key, so its "quit" line is never reached;
    // otherwise the log would show 166.
    EXPECT_EQ(log[0], "kavenv tail=\"\" dir=C:\\ exit 1 launchError=0");
}

TEST_F(ChainTest, BadCommandLinesExitWithTwoAndOneLine) {
    // These cases go through run() and not runChain(), so a case that needs --headless, --script
    // or --out spells them out itself.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--xms", "lots"},
        {(root / "missing").string()},
        {"--headless", "--script", (root / "missing.txt").string(), "--out",
         (root / "out").string()},
        {"--block-in", (root / "c").string()},
        {"--block-in", (root / "script.txt").string()},
    };
    for (const auto& arguments : cases) {
        KavResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments[0];
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the message begins with "kav: ". The count below then allows exactly one line end,
        // which rules out a usage text after the message.
        EXPECT_EQ(result.errors.rfind("kav: ", 0), 0u) << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
}

TEST_F(ChainTest, AScriptThatCannotBeParsedExitsWithTwo) {
    std::ofstream(root / "script.txt") << "key NoSuchKey\n";
    plan("1 quit\n");
    KavResult result = runChain();
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.errors.rfind("kav: ", 0), 0u) << result.errors;
}

TEST_F(ChainTest, ABlockOutThatCannotBeWrittenEndsTheRunWithOne) {
    plan("1 quit\n");
    // The folders above the file do not exist. The chain itself quits normally, so the 1 comes
    // from the failed write alone.
    KavResult result = runChain({"--block-out", (root / "no" / "such" / "block.out").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("kav: cannot write the block"), std::string::npos)
        << result.errors;
}

TEST_F(ChainTest, ADiskStepForADriveWithoutFloppyIsRefusedWhenTheScriptIsRead) {
    for (const char* drive : {"Q", "C", "A"}) { // A: is a floppy drive only with --floppy
        std::ofstream(root / "script.txt") << "wait 2 ticks\ndisk " << drive << " c\n";
        plan("1 quit\n");
        KavResult result = runChain();
        EXPECT_EQ(result.exitCode, 2) << drive;
        EXPECT_NE(result.errors.find("script.txt:2: drive " + std::string(drive) +
                                     ": is not a floppy drive"),
                  std::string::npos)
            << result.errors;
        // The first program to run creates the record, so its absence shows that the script was
        // refused before the chain began.
        EXPECT_FALSE(fs::exists(root / "plan" / "record")) << "no program ran";
    }
    std::ofstream(root / "script.txt") << "disk A c\n";
    plan("1 quit\n");
    // The step refused for A: in the loop above is accepted once the drive exists, even with no
    // disk in it.
    EXPECT_EQ(runChain({"--floppy", "A=empty"}).exitCode, 0);
}

TEST_F(ChainTest, ScriptErrorsShowTheScriptsBytesEscaped) {
    // The length is given because the text holds a NUL, where a plain literal would end: "key A"
    // is 5 bytes, then NUL, FF and 1B, the 3 of "[2J", a backslash and the newline, 13 in all.
    std::ofstream(root / "script.txt", std::ios::binary)
        << std::string("key A\0\xFF\x1B[2J\\\n", 13);
    plan("1 quit\n");
    KavResult result = runChain();
    EXPECT_EQ(result.exitCode, 2);
    // The backslash is escaped too, as \x5C, so a backslash in the message always begins an escape
    // and cannot be taken for one from the script.
    EXPECT_NE(result.errors.find("unknown key 'A\\x00\\xFF\\x1B[2J\\x5C'"), std::string::npos)
        << result.errors;
    // Nothing but line ends and printable ASCII may reach the terminal. Bytes from 80h up fail
    // whether char is signed or not: they are either negative or above the upper limit.
    for (char c : result.errors)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(uint8_t(c));
}

TEST_F(ChainTest, AFileOrAFolderInThePlaceOfTheOtherIsNamedSo) {
    std::ofstream(root / "c" / "a.tif") << "II*";
    // The last argument is the folder to start in, and here it is a file. The run below makes the
    // opposite mistake and gives "view" a folder where it takes a picture.
    KavResult file = run({"--headless", "--script", (root / "script.txt").string(), "--out",
                          (root / "out").string(), (root / "c" / "a.tif").string()});
    EXPECT_EQ(file.exitCode, 2);
    EXPECT_NE(file.errors.find("a.tif is a file, not a folder"), std::string::npos) << file.errors;
    KavResult folder = run({"view", "--png", (root / "shot.png").string(), (root / "c").string()});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_NE(folder.errors.find("c is a folder, not a picture"), std::string::npos)
        << folder.errors;
}

} // namespace
