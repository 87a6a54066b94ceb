// The ALT shortcuts: the key table, the wait while ALT is held and the window.
#include <gtest/gtest.h>

#include "env/buttons.h"
#include "env/help/shortcut_window.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "env/settings/display_settings.h"
#include "env_machine.h"
#include "label_check.h"
#include "pc/bios/mouse.h"
#include "pc/memory_map.h"

namespace kav {
namespace {

// Sets or clears bit 3, the ALT bit, in the BIOS shift flags and keeps the other bits. No key is
// queued by this: a test that wants a key during the hold calls test::pushKey itself.
void holdAlt(bool held) {
    uint8_t flags = pc::peek8(pc::map::kBiosData, pc::map::kShiftFlags);
    pc::poke8(pc::map::kBiosData, pc::map::kShiftFlags,
              uint8_t(held ? flags | 0x08 : flags & ~0x08));
}

// A key word is either a plain character or a BIOS scan code in the high byte over a zero low
// byte. So 'e', 'E' and 0x1200 all lead to the entry whose key is 'E' and whose focus number is 1.
TEST(ShortcutTable, KeysInEveryFormFindTheirEntry) {
    const struct {
        uint16_t key;
        char letter;
        uint8_t focusNumber;
        ShortcutOrder order;
    } cases[] = {
        {'e', 'E', 1, ShortcutOrder::FocusThenAction},
        {'E', 'E', 1, ShortcutOrder::FocusThenAction},
        {0x1200, 'E', 1, ShortcutOrder::FocusThenAction}, // ALT+E
        {'7', '7', 9, ShortcutOrder::FocusThenAction},
        {0x7E00, '7', 9, ShortcutOrder::FocusThenAction},  // ALT+7
        {0x4700, '7', 9, ShortcutOrder::FocusThenAction},  // keypad Home
        {0x4C00, '5', 7, ShortcutOrder::FocusThenAction},  // keypad 5
        {0x5200, '0', 2, ShortcutOrder::FocusThenAction},  // keypad Ins
        {0x8100, '0', 2, ShortcutOrder::FocusThenAction},  // ALT+0
        {0x4900, '9', 11, ShortcutOrder::FocusThenAction}, // keypad Page Up
        {'s', 'S', 17, ShortcutOrder::ActionThenFocus},
        {0x3100, 'N', 22, ShortcutOrder::ActionThenFocus}, // ALT+N
        {0x2F00, 'V', 23, ShortcutOrder::FocusThenAction}, // ALT+V
        {'m', 'M', 29, ShortcutOrder::FocusThenAction},
        {0x3000, 'B', 0, ShortcutOrder::FileList}, // ALT+B
    };
    for (const auto& entry : cases) {
        const ShortcutEntry* found = shortcutFor(entry.key);
        ASSERT_NE(found, nullptr) << std::hex << entry.key;
        EXPECT_EQ(found->key, entry.letter) << std::hex << entry.key;
        EXPECT_EQ(found->focusNumber, entry.focusNumber) << std::hex << entry.key;
        EXPECT_EQ(found->order, entry.order) << std::hex << entry.key;
    }
    // Q without and with ALT, Esc and F1 have no entry, and the lookup answers null for them, so a
    // caller has to check before it dereferences.
    for (uint16_t key : {uint16_t('q'), uint16_t(0x1000), uint16_t(0x011B), uint16_t(0x3B00)})
        EXPECT_EQ(shortcutFor(key), nullptr) << std::hex << key;
}

// Starts each test from one known state: the buttons and settings drawn, the keyboard focus on
// View and not on the list, and its frame on the screen to match.
struct Shortcut : test::EnvMachine {
    void SetUp() override {
        EnvMachine::SetUp();
        startScreen();
        drawAllButtons();
        drawSettings();
        block::listHasFocus = 0;
        block::focusNumber = focus::View;
        drawFocusFrame(focus::View, true);
        // The cursor is parked in the bottom right corner and hidden, so that its pixels can't
        // disturb the screens the tests compare.
        pc::mouse::moveTo(630, 470);
        pollMouse();
        hideCursor();
    }
    // The title is looked for at x = 48 + 64 + 21 * 8 = 280, y = 10.
    bool windowOn(const std::vector<uint8_t>& shot) {
        return test::textAt(shot, "Shortcut Keys", 48 + 64 + 21 * 8, 10, 1);
    }
};

TEST_F(Shortcut, AShortTapShowsNothing) {
    auto before = test::screen();
    holdAlt(true);
    // The release is scheduled before the call because handleAltHeld does its waiting inside; 3
    // ticks are about 0.16 s.
    test::atTick(3, [] { holdAlt(false); });
    handleAltHeld();
    hideCursor();
    EXPECT_EQ(test::screen(), before);
    EXPECT_FALSE(shortcutTakenInHold());
}

TEST_F(Shortcut, AKeyAtOnceRunsItsButtonWithoutTheWindow) {
    std::vector<std::vector<uint8_t>> shots;
    holdAlt(true);
    // The key is queued before the wait begins, so it is taken before the window is due.
    test::pushKey(0x3100); // ALT+N: the colour mode, then the focus
    test::atTick(1, [&] { shots.push_back(test::screen()); });
    handleAltHeld();
    EXPECT_EQ(block::colourMode, 1);
    EXPECT_EQ(block::focusNumber, focus::ColourMode);
    EXPECT_TRUE(shortcutTakenInHold());
    EXPECT_EQ(block::shortcutWindowShown, 0);
    ASSERT_FALSE(shots.empty()); // taken during the face's press feedback
    EXPECT_FALSE(windowOn(shots[0]));
    EXPECT_FALSE(windowOn(test::screen()));
}

// The release at tick 20 doesn't close the window, as the shot at tick 30 shows; the key at tick
// 32 does, and it also runs its shortcut.
TEST_F(Shortcut, HeldAltShowsTheWindowUntilAKey) {
    hideCursor();
    auto before = test::screen();
    std::vector<uint8_t> early, shown, afterRelease;
    holdAlt(true);
    test::atTick(8, [&] { early = test::screen(); });  // about 0.45 s: not yet
    test::atTick(18, [&] { shown = test::screen(); }); // about 1 s
    test::atTick(20, [] { holdAlt(false); });
    test::atTick(30, [&] { afterRelease = test::screen(); });
    test::atTick(32, [] { test::pushKey('7'); });
    handleAltHeld();
    EXPECT_FALSE(windowOn(early));
    ASSERT_TRUE(windowOn(shown));
    EXPECT_TRUE(windowOn(afterRelease));
    EXPECT_EQ(block::shortcutWindowShown, 0);
    // The table gives '7' the focus number 9, which is also the resolution button it selects.
    EXPECT_EQ(block::resolutionButton, 9);
    EXPECT_EQ(block::viewerMode, 10);
    EXPECT_EQ(block::focusNumber, 9);
    // The window is gone: only the buttons that changed differ from before.
    auto after = test::screen();
    // Rows 270 and below are left out, since the newly chosen buttons may differ there. ASSERT
    // stops at the first wrong pixel instead of reporting up to 172800 of them.
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(after[size_t(y * 640 + x)], before[size_t(y * 640 + x)]) << x << "," << y;
}

TEST_F(Shortcut, WindowShowsTheTextAndButtonCopiesInTheirPlaces) {
    block::colourMode = 2;
    block::ditherOn = 0;
    showShortcutWindow();
    auto shot = test::screen();
    EXPECT_EQ(block::shortcutWindowShown, 1);
    EXPECT_TRUE(test::textAt(shot, "E =", 48, 36, 1));
    EXPECT_TRUE(test::textAt(shot, "3 =", 48 + 4 * 112, 36, 1));
    EXPECT_TRUE(test::textAt(shot, "O =", 48, 127, 1));
    EXPECT_TRUE(test::textAt(shot, "B =", 48 + 2 * 112, 166, 1));
    EXPECT_TRUE(test::textAt(shot, "M =", 48 + 3 * 112, 231, 1));
    const struct {
        int record, column, row;
    } places[] = {
        {0, 0, 0},  {4, 4, 0},  {5, 0, 1},  {10, 0, 2}, {14, 4, 2}, {15, 0, 3}, {18, 3, 3},
        {21, 4, 3}, {22, 0, 4}, {23, 1, 4}, {24, 0, 5}, {25, 1, 5}, {26, 2, 5}, {28, 3, 5},
    };
    // Columns are 112 pixels apart, like the key texts, and start 26 pixels to their right. Record
    // 14 in column 4, row 2 is expected at 522 + labelDx, 88 + labelDy.
    const int columns[5] = {74, 186, 298, 410, 522}, rows[6] = {35, 62, 88, 126, 161, 225};
    for (const auto& place : places) {
        const ButtonRecord& button = buttonTable[place.record];
        EXPECT_TRUE(test::labelAt(shot, place.record, columns[place.column] + button.labelDx,
                                  rows[place.row] + button.labelDy))
            << "record " << place.record;
    }
    closeShortcutWindow();
    EXPECT_EQ(block::shortcutWindowShown, 0);
}

TEST_F(Shortcut, KeypadKeysSelectTheirResolutions) {
    holdAlt(true);
    test::pushKey(0x4C00); // keypad 5
    handleAltHeld();
    EXPECT_EQ(block::resolutionButton, 7);
    EXPECT_EQ(block::depthButton, 13);
    EXPECT_EQ(block::viewerMode, 8);
    // ALT stays down in the shift flags, so this call is what separates the two keys into two
    // holds.
    shortcutHoldEnded();
    test::pushKey(0x5200); // keypad Ins
    handleAltHeld();
    EXPECT_EQ(block::resolutionButton, 2);
    EXPECT_EQ(block::viewerMode, 5);
}

// Without shortcutHoldEnded between the calls, all three belong to one hold. The second has
// neither a key nor a release to end it and must still return; the third shows that R toggles
// dithering back on.
TEST_F(Shortcut, AfterAShortcutTheHoldShowsNoWindowButTakesKeys) {
    holdAlt(true);
    test::pushKey(0x1300); // ALT+R: dither off
    handleAltHeld();
    EXPECT_EQ(block::ditherOn, 0);
    std::vector<uint8_t> later;
    test::atTick(8, [&] { later = test::screen(); });
    handleAltHeld(); // still held: 50 retraces pass without the window
    EXPECT_EQ(block::shortcutWindowShown, 0);
    test::pushKey(0x1300);
    handleAltHeld();
    EXPECT_EQ(block::ditherOn, 1);
    ASSERT_FALSE(later.empty());
    EXPECT_FALSE(windowOn(later));
}

TEST_F(Shortcut, OtherKeysOnlyCloseTheWindow) {
    holdAlt(true);
    // By tick 18 the window is up, and 'q' has no table entry, so the key closes it without
    // changing the resolution or the focus.
    test::atTick(18, [] { test::pushKey('q'); });
    uint16_t resolution = block::resolutionButton;
    handleAltHeld();
    EXPECT_EQ(block::shortcutWindowShown, 0);
    EXPECT_EQ(block::resolutionButton, resolution);
    EXPECT_EQ(block::focusNumber, focus::View);
    EXPECT_FALSE(windowOn(test::screen()));
}

// Runs the entry directly, without a hold. Its focus number is 0, so no button keeps the focus
// once the list has it.
TEST_F(Shortcut, BGivesTheListTheKeyboard) {
    runShortcut(*shortcutFor('b'));
    EXPECT_EQ(block::listHasFocus, 1);
    EXPECT_EQ(block::focusNumber, 0);
}

} // namespace
} // namespace kav
