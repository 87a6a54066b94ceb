/*
 * Raises DOS critical errors on a newly created machine and checks the answer that comes back,
 * with and without a handler on vector 24h. Test and handler talk through globals: the test stores
 * the reply before raising the error, and the handler records the registers it was given. The
 * fixture creates a machine before each test, so no test depends on a vector set by another.
 */
#include <gtest/gtest.h>

#include "pc/dos/interrupts.h"
#include "pc/machine.h"

namespace {

uint8_t answer = 0;
uint16_t seenAx = 0, seenDi = 0;
void criticalHandler(pc::Regs& regs) {
    // AX has to be saved before setAl, which overwrites its low byte, the drive number.
    seenAx = regs.ax;
    seenDi = regs.di;
    regs.setAl(answer);
}

class CriticalErrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
    }
};

TEST_F(CriticalErrorTest, WithoutAHandlerTheAnswerIsFail) {
    EXPECT_EQ(pc::getVector(0x24), nullptr);
    EXPECT_EQ(pc::raiseCriticalError(0x38, 0, 2), pc::CriticalFail);
}

TEST_F(CriticalErrorTest, HandlerGetsDriveAndErrorAndItsAnswerIsCheckedAgainstTheAllowedOnes) {
    pc::setVector(0x24, criticalHandler);
    EXPECT_EQ(pc::getVector(0x24), criticalHandler);
    // The AH bits 08h, 10h and 20h allow fail, retry and ignore. 0x18 lacks 20h, so ignore turns
    // into fail; 0x10 lacks 08h as well, so it ends as abort.
    struct Case {
        uint8_t ah, handlerAnswer;
        pc::CriticalAnswer result;
    } cases[] = {
        {0x38, pc::CriticalRetry, pc::CriticalRetry}, // all allowed
        {0x38, pc::CriticalIgnore, pc::CriticalIgnore},
        {0x38, pc::CriticalAbort, pc::CriticalAbort},
        {0x38, pc::CriticalFail, pc::CriticalFail},
        {0x18, pc::CriticalIgnore, pc::CriticalFail},  // ignore not allowed
        {0x28, pc::CriticalRetry, pc::CriticalFail},   // retry not allowed
        {0x30, pc::CriticalFail, pc::CriticalAbort},   // fail not allowed
        {0x10, pc::CriticalIgnore, pc::CriticalAbort}, // ignore -> fail -> abort
        {0x38, 7, pc::CriticalFail},                   // no such answer
    };
    for (const Case& c : cases) {
        answer = c.handlerAnswer;
        EXPECT_EQ(pc::raiseCriticalError(c.ah, 1, 2), c.result)
            << "AH " << int(c.ah) << " answer " << int(c.handlerAnswer);
        // AH and the drive share AX: 0x38 with drive 1 arrives as 0x3801.
        EXPECT_EQ(seenAx, (c.ah << 8) | 1);
        EXPECT_EQ(seenDi, 2);
    }
}

TEST_F(CriticalErrorTest, AFreshMachineStartsWithoutHooks) {
    // Set on the fixture's machine, so the lookup below finds null only if the second
    // createMachine drops it.
    pc::setVector(0x1C, criticalHandler);
    pc::MachineOptions options;
    options.xmsKb = 0;
    options.emsKb = 0;
    ASSERT_GE(pc::createMachine(options), 0);
    EXPECT_EQ(pc::getVector(0x1C), nullptr);
}

} // namespace
