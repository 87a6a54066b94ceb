// viewer/errors.cpp — the viewer's error path, message writer, critical-error handler and
// the DOS file operations with their messages.
#include "viewer/errors.h"

#include "pc/bios/bios.h"
#include "pc/bios/mouse.h"
#include "pc/dos/dos.h"
#include "pc/dos/interrupts.h"
#include "pc/hardware/clock.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "pc/script_hooks.h"
#include "viewer/backing_store.h"
#include "viewer/memory_manager.h"
#include "viewer/quantize_helpers.h"

namespace viewer {

// Shared by showMessage and its callers: a failing routine stores the number here just before the
// call, and the placeholder picks it up while the text is written. The value stays until the next
// store, so a message with a placeholder needs its own store first.
uint16_t messageNumber = 0;
uint16_t messageRow = 0;
bool mousePresent = false;

namespace {

constexpr uint16_t kColumns = 80;
constexpr uint16_t kRows = 25;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kTextMode = 0x03;
constexpr uint8_t kCriticalErrorVector = 0x24;
constexpr uint8_t kErrorExitCode = 10;

// Holds a meaningful vector only while criticalHandlerInstalled is true.
pc::Handler previousCriticalHandler = nullptr;
bool criticalHandlerInstalled = false;
// Set once the clean-up of an ending run has begun: an error raised by the clean-up
// itself (a store that cannot be closed) must not start it again.
bool cleaningUp = false;

// Writes one character cell; cells beyond the screen are dropped.
void putCell(uint16_t& cell, char c) {
    // The limit is 2000 cells. A dropped character does not advance the position, so the rest of a
    // long message is dropped too.
    if (cell >= kColumns * kRows)
        return;
    // Each cell takes two bytes, the character and then its attribute: row 1, column 0 is cell 80,
    // at offsets 160 and 161.
    pc::poke8(pc::map::kTextScreen, uint16_t(cell * 2), uint8_t(c));
    pc::poke8(pc::map::kTextScreen, uint16_t(cell * 2 + 1), kLightGrey);
    ++cell;
}

// Steps common to every ending of a failed run: memory, temporary files, the wait, exit.
[[noreturn]] void finishFailedRun() {
    // If the clean-up itself fails, the nested call skips this block and goes straight to the wait
    // and the exit, so it cannot recurse.
    if (!cleaningUp) {
        cleaningUp = true;
        awaitHelpers(); // a group still being mapped uses the memory about to be freed
        release_all();
        deleteTemporaryFiles();
    }
    waitForKeyOrClick();
    removeCriticalErrorHandler();
    cleaningUp = false;
    pc::dos::terminate(kErrorExitCode);
}

// Reads the error information first, because later DOS calls can replace it. messageNumber is then
// set anew before each line that shows a number.
void criticalErrorHandler(pc::Regs& regs) {
    const pc::ExtendedErrorInfo info = pc::dos::getExtendedError();
    switchToTextMode();
    showMessage("A critical error occured during program run", 0, 0);
    messageNumber = info.code;
    showMessage("Extended error code %", 1, 0);
    messageNumber = info.errorClass;
    showMessage("Error class %", 2, 0);
    regs.setAl(pc::CriticalFail); // never used: the run ends here
    finishFailedRun();
}

// Never returns, so the file operations below get past their error test only when DOS reported
// success.
[[noreturn]] void dosFailure(const char* message, uint16_t error) {
    messageNumber = error;
    errorExit(message);
}

} // namespace

void switchToTextMode() {
    pc::bios::setVideoMode(kTextMode);
}

void showMessage(const char* message, uint16_t row, uint16_t column) {
    uint16_t cell = uint16_t(row * kColumns + column);
    for (const char* p = message; *p != 0; ++p) {
        if (*p != '%') {
            putCell(cell, *p);
            continue;
        }
        // Five digits hold the largest 16-bit value, 65535.
        char digits[5];
        int count = 0;
        uint16_t value = messageNumber;
        // Digits come out lowest first and are written in reverse: 103 is stored as 3, 0, 1.
        // Testing at the end lets zero still give one digit.
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0)
            putCell(cell, digits[--count]);
        if (p[1] == 'd')
            ++p;
    }
}

void showText(const char* text, uint16_t row, uint16_t column) {
    uint16_t cell = uint16_t(row * kColumns + column);
    for (const char* p = text; *p != 0; ++p)
        putCell(cell, *p);
}

void waitForKeyOrClick() {
    pc::script::waitingForInput();
    for (;;) {
        uint16_t key;
        if (pc::bios::peekKey(key)) {
            // Peeking leaves the key in the buffer, so it is read here to keep it from answering a
            // later wait.
            pc::bios::readKey();
            return;
        }
        if (mousePresent) {
            uint16_t buttons, x, y;
            pc::mouse::getState(buttons, x, y);
            // This tests the current button state, so a button already held down ends the wait at
            // once.
            if (buttons != 0)
                return;
        }
        pc::clock::idle();
    }
}

void errorExit(const char* message) {
    // The mode switch clears the screen, so it must come before the message.
    switchToTextMode();
    showMessage(message, messageRow, 0);
    finishFailedRun();
}

void blockServiceExit(const char* message, bool switchMode) {
    if (switchMode)
        switchToTextMode();
    showMessage(message, 2, 2);
    finishFailedRun();
}

void installCriticalErrorHandler() {
    // A second installation would save this handler as the previous one, and the original vector
    // would be lost.
    if (criticalHandlerInstalled)
        return;
    previousCriticalHandler = pc::getVector(kCriticalErrorVector);
    pc::setVector(kCriticalErrorVector, criticalErrorHandler);
    criticalHandlerInstalled = true;
}

void removeCriticalErrorHandler() {
    // Does nothing when no handler is installed, so finishFailedRun can call it on every ending.
    if (!criticalHandlerInstalled)
        return;
    pc::setVector(kCriticalErrorVector, previousCriticalHandler);
    criticalHandlerInstalled = false;
}

uint16_t openFile(const char* name, uint8_t mode) {
    uint16_t handle = 0;
    if (uint16_t error = pc::dos::open(name, mode, handle))
        dosFailure("Can't Open file Error Code %", error);
    return handle;
}

uint16_t createFile(const char* name) {
    uint16_t handle = 0;
    if (uint16_t error = pc::dos::create(name, 0, handle))
        dosFailure("Can't Open file Error Code %", error);
    return handle;
}

bool createNewFile(const char* name, uint16_t& handle) {
    handle = 0;
    uint16_t error = pc::dos::createNew(name, 0, handle);
    // An existing file is the one error handed back to the caller, with handle still 0; other
    // errors end the run.
    if (error == pc::dos::FileExists)
        return false;
    if (error)
        dosFailure("Can't Open file Error Code %", error);
    return true;
}

void closeFile(uint16_t handle) {
    if (uint16_t error = pc::dos::close(handle))
        dosFailure("Can't close file Error Code %", error);
}

void seekFile(uint16_t handle, uint32_t offset) {
    uint32_t position = 0;
    if (uint16_t error = pc::dos::seek(handle, 0, int32_t(offset), position))
        dosFailure("Can't move file pointer Error Code %", error);
}

bool readFile(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    if (uint16_t error = pc::dos::read(handle, buffer, count, done))
        dosFailure("File read error %", error);
    // Reaching the end of the file is no DOS error: asking for 512 bytes with 100 left gives done
    // = 100 and false.
    return done == count;
}

bool writeFile(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    if (uint16_t error = pc::dos::write(handle, buffer, count, done))
        dosFailure("Can't write to file Error Code %", error);
    // DOS reports a full disk as a short count without an error, so the caller must check this
    // result.
    return done == count;
}

} // namespace viewer
