// env/help/shortcut_window.h — the ALT shortcuts of the main screen: the wait while ALT
// is held, the window that pairs each shortcut key with a full-size copy of its button,
// the shortcut table (key, focus number, order of focus and action) and whether a
// shortcut was taken in the current hold, which keeps the window away for its rest.
#pragma once
#include <cstdint>

namespace kav {

// Whether a shortcut key was taken in the current hold of ALT; the main loop ends the hold
// when it finds ALT let go.
bool shortcutTakenInHold();
void shortcutHoldEnded();
void resetShortcutModule();

enum class ShortcutOrder : uint8_t { FocusThenAction, ActionThenFocus, FileList };

struct ShortcutEntry {
    char key;            // the capital letter or the digit
    uint8_t focusNumber; // 0 for the file list
    ShortcutOrder order;
};

// The entry for a key code as the keyboard BIOS gives it (the letter in either case, the
// digit, ALT with the letter or digit, the keypad keys without Num Lock for the digits);
// null when the key has none.
const ShortcutEntry* shortcutFor(uint16_t key);

// Runs an entry: its focus and action in the entry's order, or the file list's keyboard.
void runShortcut(const ShortcutEntry& entry);

void showShortcutWindow();
void closeShortcutWindow();

// Called by the main loop while ALT is held: up to 50 retraces for ALT to be let go (then
// nothing) or a key (then no window); after them, unless a shortcut was taken in this
// hold, the window, which stays until a key. The key runs its shortcut; any other key
// only closes the window.
void handleAltHeld();

} // namespace kav
