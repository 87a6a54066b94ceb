// pc/dos/interrupts.cpp — this process's interrupt vector table and the critical-error call.
//
// The handlers are host functions of the running program, so the table is process
// memory: every program run starts with an empty table, as DOS restores the vectors a
// program took over when it ends.
#include "pc/dos/interrupts.h"

#include "pc/dos/process.h"

namespace pc {

namespace {

Handler vectors[256] = {};

// Bits 3-5 of AH: which answers the failing call allows.
constexpr uint8_t kIgnoreAllowed = 0x20;
constexpr uint8_t kRetryAllowed = 0x10;
constexpr uint8_t kFailAllowed = 0x08;

} // namespace

Handler getVector(uint8_t number) {
    return vectors[number];
}

void setVector(uint8_t number, Handler handler) {
    vectors[number] = handler;
}

void clearVectors() {
    for (Handler& vector : vectors)
        vector = nullptr;
}

CriticalAnswer raiseCriticalError(uint8_t ah, uint8_t drive, uint16_t errorCode) {
    Handler handler = vectors[0x24];
    if (!handler)
        return CriticalFail;
    Regs regs;
    regs.ax = uint16_t((ah << 8) | drive);
    regs.di = errorCode;
    handler(regs);
    uint8_t answer = regs.al();
    // DOS turns an answer the call does not allow into the next stronger one: ignore
    // into fail, retry into fail, fail into abort. Unknown answers count as fail.
    if (answer > CriticalFail)
        answer = CriticalFail;
    if (answer == CriticalIgnore && !(ah & kIgnoreAllowed))
        answer = CriticalFail;
    if (answer == CriticalRetry && !(ah & kRetryAllowed))
        answer = CriticalFail;
    if (answer == CriticalFail && !(ah & kFailAllowed))
        answer = CriticalAbort;
    return CriticalAnswer(answer);
}

} // namespace pc
