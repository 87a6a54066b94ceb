// pc/dos/interrupts.h — the interrupt vectors a program may hook, per process.
//
// A program's handlers are host functions, so the vector table of a process lives in
// that process. The platform calls the timer-tick handler (1Ch) at the program's polls,
// once for every BIOS tick that has passed, and the critical-error handler (24h) from
// inside a failing DOS call. Vectors other than these hold whatever was stored.
// The real vector table at 0000:0000 in conventional memory is separate: it holds the far
// pointers the platform set up for programs that read it as bytes (67h points at the EMS
// driver's segment, whose device header carries "EMMXXXX0").
#pragma once
#include <cstdint>

#include "pc/regs.h"

namespace pc {

// INT 21h AH=35h / AH=25h.
Handler getVector(uint8_t number);
void setVector(uint8_t number, Handler handler);
// Empties this process's table (a fresh machine or program run starts without hooks).
void clearVectors();

// Critical-error answers as DOS defines them (AL from the handler).
enum CriticalAnswer : uint8_t {
    CriticalIgnore = 0,
    CriticalRetry = 1,
    CriticalAbort = 2,
    CriticalFail = 3
};

// Calls this process's 24h handler the way DOS does: AH bit 7 clear for a disk error,
// bit 0 write, bits 3-5 the answers allowed; AL the drive (0 = A); DI the error code
// (0 write-protect, 2 drive not ready, ...). Without a handler DOS's own answer is fail.
// An answer the call does not allow is turned into the next stronger one as DOS does
// (ignore or retry into fail, fail into abort).
CriticalAnswer raiseCriticalError(uint8_t ah, uint8_t drive, uint16_t errorCode);

} // namespace pc
