// pc/dos/process.h — a program run: its PSP, environment and command tail, and its end.
//
// The launcher builds the PSP and the environment block in the DOS arena before it
// starts a program (createProcess); the program reads them as DOS programs do, through
// getPsp() and the bytes at PSP:2Ch and PSP:80h.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

// Thrown by dos::terminate() in an in-process machine (tests), so a test can run a
// program's code up to its end and look at the result.
struct Terminated {
    uint8_t exitCode;
};

// In-process mode: terminate() throws Terminated instead of ending the host process.
void setInProcess(bool inProcess);

struct ProcessImage {
    uint16_t pspSegment = 0;
    uint16_t environmentSegment = 0;
};

// Allocates an environment block (its first bytes given by `environment`, at least
// `environmentBytes` long) and a PSP whose command tail is `commandTail` (cut to 127
// characters, ended by CR), and makes the PSP the current one. DOS error code or 0.
uint16_t createProcess(const void* environment, uint16_t environmentBytes,
                       const std::string& commandTail, ProcessImage& image);
// Releases every block owned by the PSP (as DOS does at terminate).
void releaseProcess(const ProcessImage& image);

// The command tail of the current PSP as text (without the length byte and the CR).
std::string commandTail();

} // namespace pc
