// The viewer's error path: the message writer, errorExit, the critical-error handler and
// the DOS file operations' messages.
#include "pc/bios/bios.h"
#include "pc/bios/mouse.h"
#include "pc/dos/interrupts.h"
#include "tests/viewer/viewer_machine.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/picture_input.h"

namespace {

using namespace viewer;

// Drives the viewer's error routines on an emulated PC and checks what they leave behind: the text
// on the screen, the exit code and the key queue. Tests of fatal errors run the call inside
// runToEnd, which hands back the exit code, 10 here, and then read the message from the screen
// rows. The error path waits for input before it exits, so these tests supply a key or a mouse
// button first. The fixture turns the mouse off, leaving the keyboard to end the wait unless a
// test resets the mouse.
class Errors : public viewer_test::ViewerMachine {
  protected:
    void SetUp() override {
        ViewerMachine::SetUp();
        startViewerCore();
        mousePresent = false;
    }
};

TEST_F(Errors, PlaceholderTakesTheNumber) {
    struct Case {
        const char* message;
        uint16_t number;
        const char* shown;
    };
    // Both % and %d stand for the number, and each occurrence is replaced: 65535 turns "% and %"
    // into "65535 and 65535". A message without a placeholder stays as it is.
    const Case cases[] = {
        {"Can't close file Error Code %", 5, "Can't close file Error Code 5"},
        {"Insufficient memory (case %d)", 1, "Insufficient memory (case 1)"},
        {"Cannot request more than %d quantized colours", 256,
         "Cannot request more than 256 quantized colours"},
        {"Cannot request more than %d quantized colours", 10,
         "Cannot request more than 10 quantized colours"},
        {"Cannot request more than %d quantized colours", 0,
         "Cannot request more than 0 quantized colours"},
        {"% and %", 65535, "65535 and 65535"},
        {"no number", 7, "no number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Setting the mode clears the screen, so a longer message from the previous case leaves
        // nothing behind a shorter one.
        pc::bios::setVideoMode(3);
        messageNumber = c.number;
        showMessage(c.message, 4, 3);
        EXPECT_EQ(screenRow(4), std::string("   ") + c.shown);
        EXPECT_EQ(screenAttribute(4, 3), 7);
    }
}

TEST_F(Errors, ErrorExitShowsTheMessageWaitsAndExitsTen) {
    // Starting in a graphics mode makes the later check for mode 3 prove that errorExit switched
    // to text itself.
    pc::bios::setVideoMode(0x12);
    clearKeys();
    queueKey();
    messageNumber = 42;
    EXPECT_EQ(runToEnd([] { errorExit("Something went wrong %"); }), 10);
    EXPECT_EQ(pc::bios::getVideoMode(), 3);
    EXPECT_EQ(screenRow(0), "Something went wrong 42");
    uint16_t key = 0;
    EXPECT_FALSE(pc::bios::peekKey(key)); // the key was taken
}

TEST_F(Errors, ErrorExitEndsOnAMouseButtonWhenThereIsAMouse) {
    uint16_t buttons = 0;
    mousePresent = pc::mouse::reset(buttons);
    ASSERT_TRUE(mousePresent);
    // With no key waiting, only the held button can end the wait.
    clearKeys();
    pc::machine().input.mouse.buttons = 1;
    EXPECT_EQ(runToEnd([] { errorExit("Stop"); }), 10);
    EXPECT_EQ(screenRow(0), "Stop");
}

TEST_F(Errors, CriticalErrorWritesThreeLines) {
    installCriticalErrorHandler();
    // Only the first two values are shown, 21 as the code and 9 as the class; row 3 stays empty.
    pc::machine().dos.lastError = pc::ExtendedErrorInfo{21, 9, 4, 2};
    queueKey();
    EXPECT_EQ(runToEnd([] { pc::raiseCriticalError(0x1A, 0, 2); }), 10);
    EXPECT_EQ(screenRow(0), "A critical error occured during program run");
    EXPECT_EQ(screenRow(1), "Extended error code 21");
    EXPECT_EQ(screenRow(2), "Error class 9");
    EXPECT_EQ(screenRow(3), "");
}

TEST_F(Errors, ADriveWithoutADiskEndsThroughTheHandler) {
    std::string error;
    ASSERT_TRUE(pc::dos::mountFloppy(0, "", error)) << error;
    installCriticalErrorHandler();
    queueKey();
    EXPECT_EQ(runToEnd([] { openFile("A:PIC.TIF", 0); }), 10);
    const pc::ExtendedErrorInfo info = pc::dos::getExtendedError();
    EXPECT_EQ(info.code, pc::dos::NotReady);
    EXPECT_EQ(screenRow(0), "A critical error occured during program run");
    EXPECT_EQ(screenRow(1), "Extended error code 21");
    EXPECT_EQ(screenRow(2), "Error class " + std::to_string(info.errorClass));
    EXPECT_EQ(screenRow(3), "");
}

TEST_F(Errors, FileOperationsReportTheDosErrorCode) {
    // Each failing call takes a key before it exits, so every run needs its own.
    queueKey();
    EXPECT_EQ(runToEnd([] { openFile("MISSING.TIF", 0); }), 10);
    EXPECT_EQ(screenRow(0), "Can't Open file Error Code 2");

    queueKey();
    // No file was opened as handle 77, so DOS answers with error 6, invalid handle.
    EXPECT_EQ(runToEnd([] { closeFile(77); }), 10);
    EXPECT_EQ(screenRow(0), "Can't close file Error Code 6");

    queueKey();
    uint8_t buffer[4];
    uint16_t done = 0;
    EXPECT_EQ(runToEnd([&] { readFile(77, buffer, 4, done); }), 10);
    EXPECT_EQ(screenRow(0), "File read error 6");

    queueKey();
    EXPECT_EQ(runToEnd([&] { writeFile(77, buffer, 4, done); }), 10);
    EXPECT_EQ(screenRow(0), "Can't write to file Error Code 6");

    queueKey();
    EXPECT_EQ(runToEnd([] { seekFile(77, 10); }), 10);
    EXPECT_EQ(screenRow(0), "Can't move file pointer Error Code 6");
}

TEST_F(Errors, ShortReadsAndWritesAreReportedToTheCaller) {
    writeHostFile("DATA.BIN", {1, 2, 3});
    // Mode 2 opens for reading and writing, which the writeFile below needs.
    const uint16_t handle = openFile("DATA.BIN", 2);
    uint8_t buffer[8] = {};
    uint16_t done = 0;
    // Asking for 8 bytes of a 3-byte file returns false with done at 3, and the program keeps
    // running.
    EXPECT_FALSE(readFile(handle, buffer, 8, done));
    EXPECT_EQ(done, 3);
    EXPECT_EQ(buffer[2], 3);
    // The short read left the position at the end; without going back, the 2-byte read would come
    // up short too.
    seekFile(handle, 0);
    EXPECT_TRUE(readFile(handle, buffer, 2, done));
    EXPECT_TRUE(writeFile(handle, buffer, 2, done));
    closeFile(handle);
}

} // namespace
