/*
 * Checks that a script file feeds keys, mouse clicks, floppy changes and screenshots to a running
 * program at the right moments. Each test writes a script into a temporary folder, loads it and
 * then plays the program's part, polling the machine and reading keys through the BIOS. Time is
 * the machine's own, counted in timer ticks or microseconds, and it moves on as the test polls.
 * Much of the pacing rests on one difference: peeking at the BIOS buffer shows that the program
 * wants a key, while a bare poll does not.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/front_end/render.h"
#include "launcher/front_end/script.h"
#include "pc/bios/bios.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/mouse.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/dos/interrupts.h"
#include "pc/dos/process.h"
#include "pc/hardware/clock.h"
#include "pc/hardware/vga.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace {

uint16_t tickCount = 0; // what a program's 1Ch hook counts
void countTick(pc::Regs&) {
    ++tickCount;
}

// One call of the mouse event handler: the registers it was given, and the tick at which it came.
struct ButtonEvent {
    uint16_t conditions, buttons, x, y, tick;
};
std::vector<ButtonEvent> buttonEvents;
// The mouse driver passes the conditions in AX, the button state in BX and the position in CX and
// DX. The tick comes from the 1Ch hook, so events can be compared by their distance in ticks.
void recordButtons(pc::Regs& regs) {
    buttonEvents.push_back({regs.ax, regs.bx, regs.cx, regs.dx, tickCount});
}

class ScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.xmsKb = 0;
        options.emsKb = 0;
        ASSERT_GE(pc::createMachine(options), 0);
        pc::setInProcess(true);
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a string
        // literal.
        char name[] = "/tmp/kav-script-XXXXXX";
        folder = mkdtemp(name);
        std::strcpy(pc::machine().input.outDir, folder.c_str()); // shots stay in the folder
        // The counter and the event list are globals and outlive a test, so they are reset here.
        tickCount = 0;
        buttonEvents.clear();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void load(const std::string& text) {
        std::ofstream(folder + "/run.txt") << text;
        std::string error;
        ASSERT_TRUE(pc::script::load(folder + "/run.txt", error)) << error;
    }
    // Loads a script that must fail and cuts the folder and its slash off the message, so
    // "/tmp/kav-script-.../bad.txt:1: ..." becomes "bad.txt:1: ...". The message has to begin with
    // the script's path for this to work.
    std::string loadError(const std::string& text) {
        std::ofstream(folder + "/bad.txt") << text;
        std::string error;
        EXPECT_FALSE(pc::script::load(folder + "/bad.txt", error));
        return error.substr(folder.size() + 1);
    }
    // Polls until a key is in the BIOS buffer (at most `limit` polls).
    static bool waitForKey(uint16_t& key, int limit = 1000000) {
        // Each peek also polls once, which is what moves the script on. A key that is found is
        // taken out of the buffer as well, and the result is true only if the key read is the key
        // peeked at.
        for (int i = 0; i < limit; ++i)
            if (pc::bios::peekKey(key))
                return pc::bios::readKey() == key;
        return false;
    }
    static uint64_t ticks() { return pc::machine().clock.ticksSincePowerOn; }

    std::string folder;
};

TEST_F(ScriptTest, DoubleClickPressesComeThreeTicksApart) {
    load("dblclick 200 100\n");
    pc::poke8(pc::map::kBiosData, pc::map::kVideoMode, 0x12);
    uint16_t count = 0;
    ASSERT_TRUE(pc::mouse::reset(count));
    pc::setVector(0x1C, countTick);
    // Bit 0 of the mask, mouse movement, is left out, so moving to the position adds no entry to
    // the four expected.
    pc::mouse::setEventHandler(0x1E, recordButtons); // presses and releases only
    for (int i = 0; i < 100000 && buttonEvents.size() < 4; ++i)
        pc::poll();
    ASSERT_EQ(buttonEvents.size(), 4u);
    const uint16_t kinds[4] = {pc::mouse::LeftPressed, pc::mouse::LeftReleased,
                               pc::mouse::LeftPressed, pc::mouse::LeftReleased};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttonEvents[i].conditions, kinds[i]) << i;
        EXPECT_EQ(buttonEvents[i].x, 200);
        EXPECT_EQ(buttonEvents[i].y, 100);
    }
    // Only distances from the first press count, as the tick at which the script starts does not
    // matter: down at 0, up at 1, down at 3, up at 4.
    uint16_t first = buttonEvents[0].tick;
    EXPECT_EQ(buttonEvents[1].tick - first, 1);
    EXPECT_EQ(buttonEvents[2].tick - first, 3);
    EXPECT_EQ(buttonEvents[3].tick - first, 4);
    EXPECT_EQ(buttonEvents[0].buttons, 1);
    EXPECT_EQ(buttonEvents[3].buttons, 0);
}

TEST_F(ScriptTest, AKeyWaitsUntilTheProgramTookThePreviousOne) {
    load("key a\nkey Enter\n");
    for (int i = 0; i < 20000; ++i) // 2 s without reading
        pc::poll();
    uint16_t key = 0;
    ASSERT_TRUE(pc::keyboard::popKey(key));
    // The high byte of a BIOS key is the scan code and the low byte the character: 1Eh is the A
    // key and 61h is 'a'.
    EXPECT_EQ(key, 0x1E61);
    EXPECT_TRUE(pc::keyboard::bufferEmpty()); // Enter waited
    uint64_t taken = ticks();
    ASSERT_TRUE(waitForKey(key));
    EXPECT_EQ(key, 0x1C0D);
    // Two seconds had already gone by since 'a' was delivered, so a pause counted from the
    // delivery would be over and give 0 here.
    EXPECT_EQ(ticks() - taken, 2u); // the pause runs from when the program took the key
}

TEST_F(ScriptTest, KeysWaitUntilTheProgramLooksForTheNextKey) {
    load("key a\nkey b\nkey c\n");
    uint16_t key = 0;
    ASSERT_TRUE(waitForKey(key));
    EXPECT_EQ(key, 0x1E61);
    uint64_t taken = ticks();
    // Busy with 'a' for 10 ticks, polling but not looking for keys: 'b' holds back.
    while (ticks() < taken + 10)
        pc::poll();
    EXPECT_TRUE(pc::keyboard::bufferEmpty());
    ASSERT_TRUE(waitForKey(key));
    EXPECT_EQ(key, 0x3062);
    // The pause of 2 ticks ended long ago, so 'b' comes as soon as the program looks, at tick 10.
    EXPECT_EQ(ticks() - taken, 10u);
    // A program that never looks gets the key a second (18 ticks) after the pause.
    taken = ticks();
    // This loop must not peek, because a peek would count as looking for a key and bring 'c'
    // early.
    while (pc::keyboard::bufferEmpty())
        pc::poll();
    EXPECT_EQ(ticks() - taken, 2u + 18u);
}

TEST_F(ScriptTest, TypeDeliversEachCharacter) {
    load("type \"Hi! #1\"   # a comment\n");
    std::vector<uint16_t> keys;
    uint16_t key = 0;
    // The size is tested first, so no time is spent waiting for a seventh key. The text has six
    // characters, among them the space and a # that, inside the quotes, starts no comment.
    while (keys.size() < 6 && waitForKey(key, 100000))
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x2348, 0x1769, 0x0221, 0x3920, 0x0423, 0x0231}));
}

TEST_F(ScriptTest, KeypadFollowsNumLock) {
    // The same key gives 4C00h, without a character, while NumLock is off and 4C35h, the digit
    // '5', while it is on. The last key shows that the release takes effect.
    load("key Kp5\nhold NumLock\nkey Kp5\nrelease NumLock\nkey Kp6\n");
    uint16_t key = 0;
    ASSERT_TRUE(waitForKey(key));
    EXPECT_EQ(key, 0x4C00);
    ASSERT_TRUE(waitForKey(key));
    EXPECT_EQ(key, 0x4C35);
    ASSERT_TRUE(waitForKey(key));
    EXPECT_EQ(key, 0x4D00);
}

TEST_F(ScriptTest, HoldAndReleaseChangeTheShiftFlags) {
    load("hold Alt\nwait 10 ticks\nrelease Alt\n");
    for (int i = 0; i < 100 && !(pc::keyboard::shiftFlags() & pc::keyboard::Alt); ++i)
        pc::poll();
    EXPECT_TRUE(pc::bios::shiftFlags() & pc::keyboard::Alt);
    uint64_t held = ticks();
    // The body can be empty because the BIOS call polls the machine itself; the loop above reads
    // the keyboard's own flags and has to poll.
    while (pc::bios::shiftFlags() & pc::keyboard::Alt)
        ;
    EXPECT_EQ(ticks() - held, 10u); // the wait starts when the hold is taken
}

TEST_F(ScriptTest, AShiftedKeyHoldsItsShiftKeyUntilTheProgramTookIt) {
    load("key Alt+X\nhold Alt\nkey Alt+V\nkey Esc\n");
    uint16_t key = 0;
    // The key is only peeked at and stays in the buffer, unlike with waitForKey, so that Alt can
    // be checked before the program takes it.
    for (int i = 0; i < 1000000 && !pc::bios::peekKey(key); ++i)
        ;
    EXPECT_EQ(key, 0x2D00);
    EXPECT_TRUE(pc::bios::shiftFlags() & pc::keyboard::Alt); // held while the key waits
    pc::bios::readKey();
    // Taking the key does not release Alt by itself; the script does that at the next poll.
    pc::poll();
    EXPECT_FALSE(pc::bios::shiftFlags() & pc::keyboard::Alt); // let go once it is taken

    ASSERT_TRUE(waitForKey(key)); // Alt+V after `hold Alt`: Alt stays down afterwards
    EXPECT_EQ(key, 0x2F00);
    ASSERT_TRUE(waitForKey(key)); // Esc while Alt is held is Alt+Esc, as on the keyboard
    EXPECT_EQ(key, 0x0100);
    EXPECT_TRUE(pc::bios::shiftFlags() & pc::keyboard::Alt);
}

TEST_F(ScriptTest, AShiftedKeyLetsGoBeforeAWaitAndTheNextKeyComesAtALaterPoll) {
    load("key Alt+X\nwait 5 ticks\nkey a\n");
    uint16_t key = 0;
    ASSERT_TRUE(waitForKey(key));
    EXPECT_EQ(key, 0x2D00);
    pc::poll();
    EXPECT_FALSE(pc::bios::shiftFlags() & pc::keyboard::Alt); // up during the wait
    // Starting at false makes the test fail if the key is there at the first peek. After that the
    // flag holds the state of Alt just before the latest poll, so at the end it proves that Alt
    // went up before 'a' arrived.
    bool altUpBefore = false;
    for (int i = 0; i < 1000000 && !pc::bios::peekKey(key); ++i) {
        altUpBefore = !(pc::bios::shiftFlags() & pc::keyboard::Alt);
        pc::poll();
    }
    EXPECT_TRUE(altUpBefore);
    EXPECT_EQ(key, 0x1E61); // a plain a, not Alt+a
}

TEST_F(ScriptTest, AWaitLengthensButNeverShortensThePauseBetweenKeys) {
    // The wait and the pause of 2 ticks run side by side: a wait of 1 still gives 2, and a wait of
    // 5 gives 5, not 7.
    struct Case {
        const char* script;
        uint64_t ticksBetweenKeys;
    } cases[] = {{"key a\nwait 1 tick\nkey b\n", 2}, {"key a\nwait 5 ticks\nkey b\n", 5}};
    for (const Case& c : cases) {
        // The old folder has to be removed first, since SetUp overwrites its name. In the first
        // round this discards the folder made for the test itself; the last one is left to the
        // normal TearDown.
        TearDown(); // a fresh machine and folder for each case
        SetUp();
        load(c.script);
        uint16_t key = 0;
        ASSERT_TRUE(waitForKey(key));
        uint64_t taken = ticks();
        ASSERT_TRUE(waitForKey(key));
        EXPECT_EQ(key, 0x3062);
        EXPECT_EQ(ticks() - taken, c.ticksBetweenKeys) << c.script;
    }
}

TEST_F(ScriptTest, WaitInMillisecondsDelaysTheNextStep) {
    load("wait 500 ms\nkey x\n");
    uint16_t key = 0;
    ASSERT_TRUE(waitForKey(key));
    // The clock of a new machine starts near zero, so its reading is the length of the wait. The
    // upper bound allows 1 ms for the polls it takes to notice the key.
    EXPECT_GE(pc::clock::nowMicros(), 500000u);
    EXPECT_LT(pc::clock::nowMicros(), 501000u);
}

TEST_F(ScriptTest, WaitInFramesCountsVerticalRetraces) {
    load("wait 10 frames\nkey x\n");
    int retraces = 0;
    bool before = pc::vga::inRetrace();
    uint16_t key = 0;
    while (!pc::bios::peekKey(key)) { // each peek polls once
        bool now = pc::vga::inRetrace();
        // A retrace can last over several polls, so only the change from outside to inside is
        // counted.
        retraces += now && !before;
        before = now;
        // The machine's clock limits the loop to 10 s, so a key that never comes fails the test
        // instead of hanging it.
        ASSERT_LT(pc::clock::nowMicros(), 10000000u);
    }
    EXPECT_EQ(retraces, 10);
}

TEST_F(ScriptTest, DiskStepChangesTheFloppy) {
    std::filesystem::create_directory(folder + "/pictures");
    std::string error;
    ASSERT_TRUE(pc::dos::mountFloppy(0, "", error)) << error;
    load("disk A pictures\nwait 5 ticks\ndisk A empty\n");
    // A reference, so the loops below see the drive change while they poll.
    const pc::DriveConfig& drive = pc::machine().dos.drives[0];
    for (int i = 0; i < 1000 && !drive.diskPresent; ++i)
        pc::poll();
    ASSERT_TRUE(drive.diskPresent);
    EXPECT_EQ(std::filesystem::path(drive.hostFolder).filename(), "pictures");
    for (int i = 0; i < 100000 && drive.diskPresent; ++i)
        pc::poll();
    EXPECT_FALSE(drive.diskPresent);
}

TEST_F(ScriptTest, ARunOutScriptEndsTheProgramAfterTheGracePeriod) {
    load("key a\n");
    uint16_t key = 0;
    ASSERT_TRUE(waitForKey(key));
    // The script has no further step once its key is taken, so the 30 seconds of grace are
    // measured from here.
    uint64_t lastStep = pc::clock::nowMicros();
    try {
        // Only the exception ends this loop; it is how the machine stops a program.
        while (true)
            pc::poll();
    } catch (const pc::Terminated& end) {
        EXPECT_EQ(end.exitCode, 1);
    }
    EXPECT_EQ(pc::machine().input.scriptFailed, 1);
    EXPECT_GE(pc::clock::nowMicros() - lastStep, 30000000u);
    EXPECT_LT(pc::clock::nowMicros() - lastStep, 30001000u);
}

TEST_F(ScriptTest, ShotWritesTheScreenAndItsTextInTextModes) {
    std::strcpy(pc::machine().input.outDir, folder.c_str());
    pc::dos::writeText("Hello", 5);
    load("shot screen\n");
    uint16_t key = 0;
    // The loop peeks instead of just polling, because the shot is held until the program looks for
    // a key.
    for (int i = 0; i < 100 && !std::filesystem::exists(folder + "/screen.png"); ++i)
        pc::bios::peekKey(key); // the program waits for a key: the screen is settled
    pc::Image image;
    ASSERT_TRUE(pc::readPng(folder + "/screen.png", image));
    pc::Image expected = pc::render(pc::machine());
    EXPECT_EQ(image.width, expected.width);
    EXPECT_EQ(image.height, expected.height);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the pixels of both images.
    EXPECT_TRUE(image.rgb == expected.rgb);
    std::ifstream text(folder + "/screen.txt");
    std::string firstLine;
    std::getline(text, firstLine);
    EXPECT_EQ(firstLine, "Hello");
}

TEST_F(ScriptTest, ARunOutScriptLeavesALastScreenshot) {
    std::strcpy(pc::machine().input.outDir, folder.c_str());
    // An empty script is valid and has run out from the start, so the picture comes from the
    // ending and not from a shot step.
    load("");
    EXPECT_THROW(while (true) pc::poll(), pc::Terminated);
    EXPECT_TRUE(std::filesystem::exists(folder + "/last.png"));
}

TEST_F(ScriptTest, ParseErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"key Enter\n\nkey Foo\n", "bad.txt:3: unknown key 'Foo'"},
        {"jump 3\n", "bad.txt:1: unknown step 'jump'"},
        {"move 10\n", "bad.txt:1: 'move' takes 2 arguments"},
        {"click 10 x\n", "bad.txt:1: bad position '10 x'"},
        {"wait 5 years\n", "bad.txt:1: unknown unit 'years'"},
        {"press middle\n", "bad.txt:1: unknown button 'middle'"},
        {"hold Foo\n", "bad.txt:1: unknown shift key 'Foo'"},
        {"type Hello\n", "bad.txt:1: 'type' takes a text in double quotes"},
        {"disk 1 x\n", "bad.txt:1: bad drive '1'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loadError(c.text), c.error);
    std::string error;
    // This message is only searched for its wording, so load is called directly instead of through
    // loadError, which also writes the file it loads.
    EXPECT_FALSE(pc::script::load(folder + "/missing.txt", error));
    EXPECT_NE(error.find("cannot read the script"), std::string::npos);
}

} // namespace
