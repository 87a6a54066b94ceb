// viewer/errors.h — how the viewer reports errors and ends on them: errorExit, the message
// writer with its number placeholder, the DOS critical-error handler, the wait for a key
// or click, and the DOS file operations that end the run with their messages.
#pragma once
#include <cstdint>

namespace viewer {

// Replaces the '%' placeholder of the next message (a 'd' right after the '%' belongs to
// the placeholder and is not written).
extern uint16_t messageNumber;
// Row of the text screen where errorExit writes its message (column 0).
extern uint16_t messageRow;
// Whether the mouse driver answered at start-up; waitForKeyOrClick also ends on a button.
extern bool mousePresent;

// Text mode, the message at messageRow, release_all, temporary files deleted, wait for a
// key or click, exit code 10.
[[noreturn]] void errorExit(const char* message);
// The DOS block service's failure path: the same with the message at row 2, column 2;
// `switchMode` false leaves the screen mode as it is (a failed allocation-strategy call).
[[noreturn]] void blockServiceExit(const char* message, bool switchMode = true);

// Writes the NUL-terminated message on the 80x25 text screen from (row, column), each
// cell with attribute 7.
void showMessage(const char* message, uint16_t row, uint16_t column);
// Writes the text as it stands (no placeholder), the same way.
void showText(const char* text, uint16_t row, uint16_t column);
// Returns when a key was pressed (it is read and dropped) or, with a mouse, when any
// mouse button is down.
void waitForKeyOrClick();
// Switches to 80x25 text mode (which clears the screen).
void switchToTextMode();

// The handler for DOS critical errors: three lines of text, clean-up, exit code 10.
void installCriticalErrorHandler();
void removeCriticalErrorHandler();

// DOS file operations: a DOS failure ends the run through errorExit with messageNumber
// set to the DOS error code. readFile and writeFile return false when fewer bytes than
// asked were moved, with the count in `done`.
uint16_t openFile(const char* name, uint8_t mode);
uint16_t createFile(const char* name);
// Creates `name` only when no file of that name exists (false then, nothing touched).
bool createNewFile(const char* name, uint16_t& handle);
void closeFile(uint16_t handle);
void seekFile(uint16_t handle, uint32_t offset); // from the start of the file
bool readFile(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);
bool writeFile(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);

} // namespace viewer
