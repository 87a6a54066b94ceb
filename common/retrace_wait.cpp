// common/retrace_wait.cpp — the vertical retrace waits on input status 1.
#include "common/retrace_wait.h"

#include "pc/hardware/ports.h"

namespace kav {

namespace {

// Polls the vertical retrace bit of input status 1 in empty loops; the two counted waits run the
// same pair of loops in opposite order, so one returns as a retrace ends, the other as one begins.
void waitForDisplay() {
    while (inVerticalRetrace()) {
    }
}

} // namespace

bool inVerticalRetrace() {
    return pc::inb(pc::port::kInputStatus) & pc::port::kVerticalRetrace;
}

void waitForRetrace() {
    while (!inVerticalRetrace()) {
    }
}

void waitRetrace(int count) {
    for (int i = 0; i < count; ++i) {
        waitForRetrace();
        waitForDisplay();
    }
}

void waitRetraceStarts(int count) {
    for (int i = 0; i < count; ++i) {
        waitForDisplay();
        waitForRetrace();
    }
}

} // namespace kav
