// The critical-error box on a floppy drive without a disk: texts, Abort, Retry, Exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "env/critical_error.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "env_machine.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"

namespace kav {
namespace {

// Checks the text tables behind the critical-error box, then the box itself, both through real
// file opens on drive A: and by calling the handler at vector 24h directly. The call under test
// waits for a key while the box is up, so a tick action must be set beforehand; it runs inside
// that call, saves the screen, and pushes the keys. Once the call has returned or thrown
// pc::Terminated, the test compares the saved picture, criticalErrorFlag and the outcome. Retry
// and Abort come back to the caller, while Exit leaves by the exception.
TEST(CriticalErrorTexts, TablesUseTheirLastEntryForLargerValues) {
    EXPECT_STREQ(errorCodeText(21), "Drive Not Ready");
    EXPECT_STREQ(errorCodeText(120), errorCodeText(90));
    EXPECT_STREQ(errorCodeText(90), "Req'd Sys. Comp. Not Installed");
    EXPECT_STREQ(errorCodeText(45), "Unknown");
    EXPECT_STREQ(errorClassText(11), "Media");
    EXPECT_STREQ(errorClassText(200), "Unknown");
    EXPECT_STREQ(errorActionText(4), "Try to clear problem, then Retry");
    EXPECT_STREQ(errorActionText(12), "Exit Program");
}

struct CriticalError : test::EnvMachine {
    std::vector<uint8_t> shot;
    pc::ExtendedErrorInfo shown{};
    std::filesystem::path disk;

    void SetUp() override {
        EnvMachine::SetUp();
        startScreen();
        std::string error;
        ASSERT_TRUE(pc::dos::mountFloppy(0, "", error)) << error;
        installCriticalErrorHandler();
        // The process id in the folder name keeps test processes that run side by side from
        // removing each other's disk.
        disk =
            std::filesystem::temp_directory_path() / ("kav-critical-" + std::to_string(::getpid()));
        std::filesystem::create_directories(disk);
        std::ofstream(disk / "pic.tif") << "II*";
    }
    void TearDown() override {
        std::filesystem::remove_all(disk);
        EnvMachine::TearDown();
    }
    // Looks at the box once it is up, then answers with a key (after the alarm).
    void answerLater(uint16_t key, bool insertDisk = false) {
        // The picture and the DOS error are taken before the key is pushed, because the answer
        // lets the waiting call go on and the box is erased.
        test::atTick(12, [this, key, insertDisk] {
            shot = test::screen();
            shown = pc::machine().dos.lastError;
            // The disk goes in ahead of the key, so the retried open already finds pic.tif. With
            // the key first, Retry could meet the empty drive again.
            if (insertDisk) {
                std::string error;
                pc::dos::changeDisk(0, disk.string(), error);
            }
            test::pushKey(key);
        });
    }
};

TEST_F(CriticalError, DriveNotReadyBoxShowsCodeClassAndActionAndAbortFailsWithTheFlag) {
    auto before = test::screen();
    answerLater('a');
    uint16_t handle = 0;
    pc::dos::open("A:\\PIC.TIF", 0, handle);
    EXPECT_EQ(criticalErrorFlag, 1);
    ASSERT_FALSE(shot.empty()) << "the box was never shown";
    EXPECT_EQ(shown.code, 21);
    EXPECT_TRUE(test::textAt(shot, "Critical Error", 253, 168, 4));
    EXPECT_TRUE(test::textAt(shot, "Extended error code:", 88, 187, 0));
    EXPECT_TRUE(test::textAt(shot, "Error class:", 152, 200, 0));
    EXPECT_TRUE(test::textAt(shot, " Recommended action:", 88, 212, 0));
    EXPECT_TRUE(test::textAt(shot, "Drive Not Ready", 251, 187, 4));
    EXPECT_TRUE(test::textAt(shot, "21", 526, 187, 4));
    // Only the code is fixed at 21. Class and action are looked up from the recorded error, so the
    // box must agree with what DOS reported.
    EXPECT_TRUE(test::textAt(shot, errorClassText(shown.errorClass), 251, 200, 4));
    EXPECT_TRUE(test::textAt(shot, errorActionText(shown.action), 251, 212, 4));
    EXPECT_TRUE(test::textAt(shot, formatNumber(shown.action).c_str(), 526, 212, 4));
    // The alarm ended on its second tone, with the speaker off again.
    EXPECT_EQ(pc::machine().clock.pitDivisor, 36000);
    // Bits 0 and 1 of port 61h gate timer 2 and pass its output to the speaker, so both must be
    // clear for silence.
    EXPECT_EQ(pc::machine().clock.port61 & 3, 0);
    EXPECT_EQ(shot[160 * 640 + 80], 15);
    EXPECT_EQ(shot[260 * 640 + 550], 0);
    // A pointer left on the screen would count as a difference in the comparison of the whole
    // picture.
    hideCursor();
    EXPECT_EQ(before, test::screen());
}

TEST_F(CriticalError, RetryAfterTheDiskIsInSucceeds) {
    answerLater('r', true);
    uint16_t handle = 0;
    EXPECT_EQ(pc::dos::open("A:\\PIC.TIF", 0, handle), pc::dos::Ok);
    EXPECT_EQ(criticalErrorFlag, 0);
    ASSERT_FALSE(shot.empty());
    // Retry is offered for the suggested actions 2, 3, 6 and 7.
    EXPECT_TRUE(shown.action == 2 || shown.action == 3 || shown.action == 6 || shown.action == 7)
        << int(shown.action);
    pc::dos::close(handle);
}

TEST_F(CriticalError, ExitEndsTheProgram) {
    noLauncherBlock = true;
    answerLater('e');
    uint16_t handle = 0;
    try {
        pc::dos::open("A:\\PIC.TIF", 0, handle);
        FAIL() << "Exit ends the program";
    } catch (const pc::Terminated& end) {
        EXPECT_EQ(end.exitCode, 166);
    }
}

// The handler as DOS calls it, for an extended error that DOS has recorded.
struct Answer {
    uint8_t action;
    std::vector<uint16_t> keys;
    int exitCode;   // -1: the handler returns
    uint8_t answer; // AL when it returns
    uint8_t flag;   // criticalErrorFlag when it returns
};

TEST_F(CriticalError, ButtonsFollowTheSuggestedAction) {
    // The rows also show that the selection stops at the ends. With action 2 it starts on Retry:
    // Left goes to Abort, the second Left stays there, and Right returns to Retry. Abort reaches
    // DOS as CriticalIgnore, with the flag at 1 to mark the failure.
    const Answer answers[] = {
        {7, {'a'}, -1, pc::CriticalIgnore, 1},
        {7, {keys::Enter}, -1, pc::CriticalRetry, 0}, // starts on Retry
        {3, {keys::Left, keys::Enter}, -1, pc::CriticalIgnore, 1},
        {2, {keys::Left, keys::Left, keys::Right, keys::Enter}, -1, pc::CriticalRetry, 0},
        {6, {keys::Right, keys::Right, keys::Enter}, 166, 0, 0},
        {1, {keys::Enter}, -1, pc::CriticalIgnore, 1}, // starts on Abort
        {4, {keys::Right, keys::Enter}, 166, 0, 0},
        {4, {'r', 'A'}, -1, pc::CriticalIgnore, 1}, // no Retry in this box
        {0, {'x'}, 166, 0, 0},                      // Exit alone: any key
        {9, {' '}, 166, 0, 0},
        {5, {}, 0, 0, 0}, // immediate exit
    };
    noLauncherBlock = true;
    for (const Answer& answer : answers) {
        SCOPED_TRACE(int(answer.action));
        pc::machine().dos.lastError = {120, 11, answer.action, 2};
        test::atTick(12, [this, &answer] {
            shot = test::screen();
            for (uint16_t key : answer.keys)
                test::pushKey(key);
        });
        pc::Regs regs;
        // A value that is no valid answer, so a handler that leaves AL alone cannot pass as one
        // that replied.
        regs.setAl(0xEE);
        int exitCode = -1;
        try {
            pc::getVector(0x24)(regs);
        } catch (const pc::Terminated& end) {
            exitCode = end.exitCode;
        }
        // Action 5 exits without waiting, so its tick action may still be pending and must not run
        // after this pass.
        test::clearTickActions();
        EXPECT_EQ(exitCode, answer.exitCode);
        if (exitCode < 0) {
            EXPECT_EQ(regs.al(), answer.answer);
            EXPECT_EQ(criticalErrorFlag, answer.flag);
        }
        if (answer.action != 5) {
            ASSERT_FALSE(shot.empty());
            // Code 120 is shown with the text of code 90.
            EXPECT_TRUE(test::textAt(shot, "Req'd Sys. Comp. Not Installed", 251, 187, 4));
            EXPECT_TRUE(test::textAt(shot, "120", 526, 187, 4));
        }
        // Without this, a pass that shows no box could succeed on the picture of the pass before
        // it.
        shot.clear();
    }
}

} // namespace
} // namespace kav
