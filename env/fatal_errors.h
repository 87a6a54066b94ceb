// env/fatal_errors.h — the ends that kavenv cannot avoid: fatalError with its texts in
// text mode, the fatal memory messages, and the buffer check.
#pragma once
#include <cstdint>

namespace kav {

namespace fatal {
constexpr uint8_t InvalidDriveCode = 8, PathNotFound = 9, InsufficientMemory = 10, NoLauncher = 21;
}

// The lines of a fatal code's text (NUL-terminated each, ended by nullptr).
const char* const* fatalText(uint8_t code);

[[noreturn]] void fatalError(uint8_t code);
// A memory message: text mode 3, the message, a key, the end.
[[noreturn]] void fatalMemoryError(const char* message);
// Fatal code 10 when the linear address lies below the lowest address the program owns
// (its PSP, where DOS loaded code and data, or the lowest of its memory blocks).
void checkBuffer(uint32_t address);

// Text mode for a fatal report: 40 columns when the equipment word says the initial mode
// is 40x25 colour, otherwise 80.
void setFatalTextMode();

} // namespace kav
