// Start-up paths, the single way out, fatal errors and memory blocks: whole runs of the
// environment against a launcher block in the DOS arena, answered by timed input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "env/buttons.h"
#include "env/fatal_errors.h"
#include "env/memory_blocks.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/label_pictures.h"
#include "env_machine.h"
#include "launcher/front_end/render.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"

namespace kav {
namespace {

using test::pixel;

// Runs the environment from start to exit on an emulated machine and checks what is left on the
// screen and in the launcher's block. A whole-run test calls makeLauncher first, since
// launcherBlock needs the segment it allocates, then sets fields of the block, queues tick actions
// and calls run, which comes back only when the program ends. Input and screenshots must therefore
// be queued before run. Other tests call the fatal-error and memory-block functions directly,
// without startEnvironment.
struct Run : test::EnvMachine {
    uint16_t blockSegment = 0;
    // Host directory mounted as drive 2, which is C: because DOS counts drives from 0 for A:.
    std::filesystem::path folder;
    std::vector<uint8_t> shot;

    void SetUp() override {
        EnvMachine::SetUp();
        // The process id keeps test processes running at the same time out of each other's folder.
        folder =
            std::filesystem::temp_directory_path() / ("kav-startup-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::string error;
        ASSERT_TRUE(pc::dos::mountFolder(2, folder.string(), error)) << error;
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(2, lastDrive);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        EnvMachine::TearDown();
    }

    // Offset 3 skips the signature bytes, so the pb:: offsets count from the returned pointer. It
    // is meaningful only after makeLauncher has set blockSegment.
    uint8_t* launcherBlock() { return pc::real(blockSegment, 3); }

    // "KAV" (or other bytes) and a fresh block in the arena, an environment that points
    // at it, and the PSP of the run.
    void makeLauncher(const char signature[3] = "KAV") {
        // DOS hands out memory in 16-byte paragraphs, and adding 15 rounds up. For a block of 100
        // bytes the sum is 118, giving 7 paragraphs or 112 bytes, enough for the 103 needed.
        uint16_t largest = 0;
        ASSERT_EQ(pc::dos::allocateMemory((3 + kParentBlockSize + 15) / 16, blockSegment, largest),
                  0);
        // Exactly three bytes are copied; a terminating zero would land on the first byte of the
        // block.
        std::memcpy(pc::real(blockSegment, 0), signature, 3);
        makeFreshParentBlock(launcherBlock());
        // Two little-endian words, offset 3 and then the segment, form a far pointer to the block
        // just behind the signature. Segment 0x1234 would give the bytes 03 00 34 12.
        uint8_t environment[16] = {3, 0, uint8_t(blockSegment), uint8_t(blockSegment >> 8)};
        pc::ProcessImage image;
        ASSERT_EQ(pc::createProcess(environment, sizeof environment, "", image), 0);
    }

    void addViewer(const char* name) { ASSERT_TRUE(pc::dos::addVirtualFile(2, "", name, 4096)); }

    // The user's way out: a press on Exit, Enter, then Yes.
    void quitAt(int tick) {
        // Press and release fall on separate ticks so that the program can see the button down and
        // then up. The gaps before Enter and Y leave time for the next prompt: quitAt(6) acts at
        // ticks 6, 7, 18 and 30.
        test::atTick(tick, [] {
            block::mouseX = 560;
            block::mouseY = 430;
            block::mouseButtons = 1;
        });
        test::atTick(tick + 1, [] { block::mouseButtons = 0; });
        test::atTick(tick + 12, [] { test::pushKey(keys::Enter); });
        test::atTick(tick + 24, [] { test::pushKey('y'); });
    }

    // The program ends by throwing pc::Terminated, which carries the exit code. A plain return
    // from startEnvironment gives -1, so it cannot pass for the expected 166.
    int run() {
        try {
            startEnvironment();
        } catch (const pc::Terminated& end) {
            return end.exitCode;
        }
        return -1;
    }
};

TEST_F(Run, FirstStartWithOnlyTheTiffViewerDrawsTheMainScreenAndQuits) {
    makeLauncher();
    addViewer("TIF.EXE");
    // Tick 4 comes before the click at tick 6, so the picture shows the main screen before any
    // input changes it.
    test::atTick(4, [this] { shot = test::screen(); });
    quitAt(6);
    EXPECT_EQ(run(), 166);
    uint8_t* out = launcherBlock();
    EXPECT_EQ(out[pb::hasTifViewer], 1);
    EXPECT_EQ(out[pb::hasGifViewer], 0);
    EXPECT_EQ(out[pb::hasJpegViewer], 0);
    EXPECT_EQ(out[pb::hasPcxViewer], 0);
    EXPECT_EQ(out[pb::returnFlag], 1);
    EXPECT_EQ(out[pb::quitFlag], 1);
    EXPECT_EQ(out[pb::focusNumber], 24);
    ASSERT_FALSE(shot.empty());
    // A screenshot is one byte per pixel, row after row, 640 to a row: the point (x, y) is at y *
    // 640 + x.
    EXPECT_EQ(shot[5 * 640 + 5], 8);
    EXPECT_EQ(shot[155 * 640 + 130], 2); // the list has the keyboard: green lamp
    EXPECT_EQ(pc::machine().vga.dac[8][0], 24);
    EXPECT_TRUE(test::textAt(shot, "C:\\", 40, 137, 7));
}

TEST_F(Run, FirstStartWithoutViewersShowsTheBoxAndEnds) {
    makeLauncher();
    // No quitAt here: Enter closes the box and the program then ends by itself. That is why
    // returnFlag is set at the end while quitFlag stays 0.
    test::atTick(4, [this] {
        shot = test::screen();
        test::pushKey(keys::Enter);
    });
    EXPECT_EQ(run(), 166);
    // BIOS mode 10h is 640x350 graphics, so this path ends without the 640x480 main screen.
    EXPECT_EQ(pc::machine().vga.biosMode, 0x10);
    EXPECT_TRUE(test::textAt(shot, "Cannot locate Format programs on current directory!", 14 * 8,
                             130 + 26, 4));
    EXPECT_EQ(launcherBlock()[pb::returnFlag], 1);
    EXPECT_EQ(launcherBlock()[pb::quitFlag], 0);
}

TEST_F(Run, ReturnRedrawsFromTheStoredSettingsAndFocus) {
    makeLauncher();
    addViewer("TIF.EXE");
    uint8_t* in = launcherBlock();
    in[pb::returnFlag] = 1;
    in[pb::listHasFocus] = 0;
    in[pb::focusNumber] = 12;
    // This overrides listHasFocus = 0 above: the lamp is expected green although the stored focus
    // is a button. The run uses the flag up, and the last check finds it 0 again.
    in[pb::viewFromList] = 1;
    putWord(in, pb::resolutionButton, 2);
    putWord(in, pb::depthButton, 13);
    in[pb::colourMode] = 2;
    in[pb::ditherOn] = 0;
    test::atTick(4, [this] { shot = test::screen(); });
    quitAt(6);
    EXPECT_EQ(run(), 166);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(shot[343 * 640 + 307], 13); // focus frame of 16 Colours
    EXPECT_EQ(shot[279 * 640 + 310], 0);  // 320x200 pressed in
    EXPECT_EQ(shot[301 * 640 + 466], 15); // 640x480 raised
    EXPECT_EQ(shot[345 * 640 + 373], 0);  // 256 Colours pressed in
    EXPECT_EQ(shot[155 * 640 + 130], 2);  // started from the list
    // The colour-mode face shows Greyscale, the dither face NoDither.
    for (int record : {21, 26}) {
        // Byte 0 of a label picture is its width and byte 2 its height. Decoding yields one colour
        // byte per pixel, so the buffer needs width * height bytes.
        const uint8_t* picture = labelPictures[record];
        int width = picture[0], height = picture[2];
        std::vector<uint8_t> pixels(size_t(width * height));
        decodeLabelPicture(picture, pixels.data());
        // The label's place is the button's corner plus the record's label offset. Comparing every
        // pixel there tells the expected face from another one of the same size.
        const ButtonRecord& b = buttonTable[record];
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(shot[(b.y + b.labelDy + y) * 640 + b.x + b.labelDx + x],
                          pixels[size_t(y * width + x)])
                    << "record " << record << " at " << x << "," << y;
    }
    EXPECT_EQ(launcherBlock()[pb::viewFromList], 0);
}

TEST_F(Run, ReturnMovesTheFocusToView) {
    makeLauncher();
    addViewer("TIF.EXE");
    launcherBlock()[pb::returnFlag] = 1;
    // The stored focus is on a button other than View, so the checks below can show both that View
    // gained the frame and that the old button lost it.
    launcherBlock()[pb::focusNumber] = 5;
    test::atTick(4, [this] { shot = test::screen(); });
    quitAt(6);
    EXPECT_EQ(run(), 166);
    EXPECT_EQ(shot[408 * 640 + 467], 13); // View's frame
    EXPECT_EQ(shot[277 * 640 + 541], 8);  // none left at 640x200
    EXPECT_EQ(shot[155 * 640 + 130], 4);  // red lamp
}

TEST_F(Run, ThumbnailReturnRestoresTheSavedAreaWithoutClearingTheScreen) {
    makeLauncher();
    addViewer("TIF.EXE");
    // The screen as the viewer left it, with the area saved before the thumbnail run.
    fillRect(0, 0, 639, 479, 3);
    // Colour 9 is saved and then covered with 5, so finding 9 after the run proves a restore. The
    // horizontal arguments of saveArea count eight-pixel columns: 25 * 8 = 200, the left edge of
    // the fill.
    fillRect(200, 290, 290, 385, 9);
    saveArea(25, 290, 37, 386);
    fillRect(200, 290, 290, 385, 5);
    uint8_t* in = launcherBlock();
    // saveArea noted its record in parentCopy, but the run starts from the launcher's block, so
    // the record has to be carried over. The 130 bytes are 13 records of five words each.
    std::memcpy(in + pb::savedAreaStack, parentCopy + pb::savedAreaStack, 13 * 10);
    in[pb::returnFlag] = 1;
    in[pb::thumbnailRun] = 1;
    in[pb::listHasFocus] = 0;
    in[pb::focusNumber] = 18;
    test::atTick(4, [this] { shot = test::screen(); });
    quitAt(6);
    EXPECT_EQ(run(), 166);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(shot[300 * 640 + 210], 9);  // the saved area is back
    EXPECT_EQ(shot[100 * 640 + 100], 3);  // the rest is as the viewer left it
    EXPECT_EQ(shot[429 * 640 + 203], 15); // New/Update Thumbnail raised
    EXPECT_EQ(shot[440 * 640 + 204], 7);
    EXPECT_EQ(launcherBlock()[pb::thumbnailRun], 0);
    // A zero first word means the record was taken off the stack when the area was restored.
    EXPECT_EQ(getWord(launcherBlock() + pb::savedAreaStack, 0), 0);
}

TEST_F(Run, FailedThumbnailRunRedrawsAllAndFocusesNewThumbnail) {
    makeLauncher();
    addViewer("TIF.EXE");
    uint8_t* in = launcherBlock();
    in[pb::returnFlag] = 1;
    in[pb::thumbnailRun] = 1;
    in[pb::listHasFocus] = 0;
    in[pb::focusNumber] = 17;
    putWord(in, pb::launchError, 2);
    // The record of the "Creating Thumbnail" box, which nothing restores on this path.
    const uint16_t boxRecord[5] = {24, 204, 56, 266, 40463};
    // Five words at two-byte steps fill the first ten-byte record of the stack. Its first word is
    // 24, so the zero expected after the run cannot be a leftover.
    for (int i = 0; i < 5; ++i)
        putWord(in, pb::savedAreaStack + 2 * i, boxRecord[i]);
    test::atTick(4, [this] {
        shot = test::screen();
        test::pushKey(' ');
    });
    // Late enough for the space at tick 4 to close the error box first; an earlier click could be
    // lost to the box.
    quitAt(20);
    EXPECT_EQ(run(), 166);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(shot[427 * 640 + 200], 4); // focus frame of New/Update Thumbnail
    EXPECT_EQ(shot[393 * 640 + 200], 7); // none left at Show Thumbnail
    EXPECT_TRUE(test::textAt(shot, "Could not find child program", 206, 230, 4));
    const uint8_t* out = launcherBlock();
    EXPECT_EQ(out[pb::thumbnailRun], 0);
    EXPECT_EQ(getWord(out, pb::savedAreaStack), 0); // the full redraw began with an empty stack
    // The block holds the list box's and the description panel's rectangles.
    const uint16_t listBox[4] = {30, 150, 170, 400}, description[4] = {198, 149, 610, 270};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(getWord(out, pb::listBoxRect + 2 * i), listBox[i]) << i;
        EXPECT_EQ(getWord(out, pb::descriptionRect + 2 * i), description[i]) << i;
    }
}

// One DOS error code with the box line it must produce; x is that line's left edge, which differs
// with the text.
struct LaunchErrorCase {
    uint16_t code;
    int x;
    const char* second;
};

TEST_F(Run, LaunchErrorIsShownOnceAndCleared) {
    const LaunchErrorCase cases[] = {{2, 206, "Could not find child program"},
                                     {8, 189, "Insufficient memory to run child"},
                                     {5, 193, "Access to child program denied"}};
    for (const LaunchErrorCase& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case needs a fresh machine because the previous run has terminated. The mount,
        // current drive, launcher block and viewer from SetUp and earlier cases are therefore set
        // up again.
        startMachine();
        std::string error;
        ASSERT_TRUE(pc::dos::mountFolder(2, folder.string(), error));
        uint8_t lastDrive = 0;
        pc::dos::setCurrentDrive(2, lastDrive);
        makeLauncher();
        addViewer("TIF.EXE");
        launcherBlock()[pb::returnFlag] = 1;
        putWord(launcherBlock(), pb::launchError, c.code);
        // Counts sightings at ticks 4 and 20, with the key press between them. Shown and then
        // closed gives 1 + 0 = 1; a box that stayed or came back would give 2.
        int boxes = 0;
        test::atTick(4, [&] {
            shot = test::screen();
            boxes += test::textAt(shot, c.second, c.x, 230, 4) ? 1 : 0;
            test::pushKey(' ');
        });
        test::atTick(20, [&] {
            auto later = test::screen();
            boxes += test::textAt(later, c.second, c.x, 230, 4) ? 1 : 0;
        });
        quitAt(30);
        EXPECT_EQ(run(), 166);
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(getWord(launcherBlock(), pb::launchError), 0);
    }
}

TEST_F(Run, MissingSignatureIsFatalCode21AndNeverWritesTheLauncherBlock) {
    makeLauncher("XYZ");
    // A full copy taken before the run, so that a change to even one byte of the block shows in
    // the final comparison.
    std::vector<uint8_t> before(launcherBlock(), launcherBlock() + kParentBlockSize);
    std::string text;
    test::atTick(4, [&] {
        // The text is read while the message still waits for a key, since the run is over once the
        // key arrives.
        text = pc::renderText(pc::machine());
        test::pushKey(' ');
    });
    EXPECT_EQ(run(), 166);
    EXPECT_NE(text.find("This program uses KAV.EXE and cannot be run alone"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Press any key"), std::string::npos);
    EXPECT_TRUE(pc::isTextMode(pc::machine()));
    EXPECT_EQ(before, std::vector<uint8_t>(launcherBlock(), launcherBlock() + kParentBlockSize));
}

TEST_F(Run, BufferBelowTheProgramIsFatalCode10) {
    makeLauncher();
    noLauncherBlock = true;
    // A segment times 16 is the linear address: segment 0x1000 starts at 0x10000.
    uint32_t psp = uint32_t(pc::dos::getPsp()) << 4;
    checkBuffer(psp + 256); // at or above the program: nothing happens
    std::string text;
    test::atTick(3, [&] {
        text = pc::renderText(pc::machine());
        test::pushKey(' ');
    });
    try {
        // One paragraph below the PSP. The call must not return; if it does, the next line fails
        // the test.
        checkBuffer(psp - 16);
        FAIL() << "a buffer below the program is fatal";
    } catch (const pc::Terminated& end) {
        EXPECT_EQ(end.exitCode, 166);
    }
    EXPECT_NE(text.find("Insufficient memory to run KAV"), std::string::npos) << text;
    EXPECT_NE(text.find("TSR's or drivers, and then try again."), std::string::npos);
}

TEST_F(Run, FatalTextsAreTheProgramsWords) {
    EXPECT_STREQ(fatalText(8)[0], "Invalid drive code");
    EXPECT_STREQ(fatalText(9)[0], "Path not found");
    EXPECT_STREQ(fatalText(10)[2], "TSR's or drivers, and then try again.");
    // A null pointer ends the list of lines, here after three.
    EXPECT_EQ(fatalText(10)[3], nullptr);
    // A code without a text of its own gets the general message.
    EXPECT_STREQ(fatalText(77)[0], "Unknown Program Error");
}

TEST_F(Run, FiftyBlocksAreAllowedAndTheFiftyFirstIsFatal) {
    makeLauncher();
    noLauncherBlock = true;
    // Fills the table exactly to its limit, so the next request fails for want of a place in the
    // table and not for want of memory.
    for (int i = 0; i < kMaxBlocks; ++i)
        allocateBlock(100);
    EXPECT_EQ(blocksHeld(), 50);
    std::string text;
    test::atTick(3, [&] {
        text = pc::renderText(pc::machine());
        test::pushKey(' ');
    });
    try {
        allocateBlock(100);
        FAIL() << "the 51st block is fatal";
    } catch (const pc::Terminated&) {
    }
    EXPECT_NE(text.find("Not enough memory block locations allowed for!"), std::string::npos)
        << text;
}

TEST_F(Run, ReleasingTwiceReleasesNothingTheSecondTime) {
    makeLauncher();
    uint16_t before = 0, segment = 0;
    // A request for 0xFFFF paragraphs, almost a full megabyte, cannot be met. DOS refuses it and
    // reports the largest free block in the last argument, which measures free memory without
    // taking any.
    pc::dos::allocateMemory(0xFFFF, segment, before);
    allocateBlock(1000);
    allocateBlock(2000);
    uint16_t during = 0;
    pc::dos::allocateMemory(0xFFFF, segment, during);
    EXPECT_LT(during, before);
    releaseAllBlocks();
    EXPECT_EQ(blocksHeld(), 0);
    uint16_t after = 0;
    pc::dos::allocateMemory(0xFFFF, segment, after);
    EXPECT_EQ(after, before);
    // With no blocks held this must leave the arena alone, so the largest free block is the same
    // as after the first release.
    releaseAllBlocks();
    uint16_t again = 0;
    pc::dos::allocateMemory(0xFFFF, segment, again);
    EXPECT_EQ(again, before);
}

TEST_F(Run, AllocationTakesTheBestFittingHole) {
    makeLauncher();
    // Strategy 0 is first fit, under which DOS would take the 400-paragraph hole, the lower of the
    // two. The expected result therefore shows that allocateBlock does not depend on the strategy
    // set before it.
    pc::dos::setAllocationStrategy(0);
    uint16_t large = 0, separator = 0, small = 0, last = 0, largest = 0;
    pc::dos::allocateMemory(400, large, largest);
    // The two 10-paragraph blocks stay allocated. Without them the freed neighbours would merge
    // with each other or with the free memory above, and there would be no two separate holes to
    // choose from.
    pc::dos::allocateMemory(10, separator, largest);
    pc::dos::allocateMemory(60, small, largest);
    pc::dos::allocateMemory(10, last, largest);
    pc::dos::freeMemory(large);
    pc::dos::freeMemory(small);
    // 800 bytes: (800 + 32) / 16 = 52 paragraphs fit both holes; the smaller one is taken.
    EXPECT_EQ(allocateBlock(800), small);
}

} // namespace
} // namespace kav
