// env/startup.h — the start of every kavenv run and its single way out: finding the
// launcher's ParentBlock behind the "KAV" signature, copying it in and back, the three
// start paths (first start, return from a viewer run, return from a thumbnail run), and
// endEnvironment with exit code 166.
#pragma once
#include <cstdint>

namespace kav {

constexpr uint8_t kEnvironmentExitCode = 166;

extern bool noLauncherBlock;
extern bool thumbnailErrorReturn;

// False (and noLauncherBlock set) when the environment's far pointer does not point just
// behind "KAV".
bool findParentBlock();
void copyInParentBlock();
void copyOutParentBlock();
[[noreturn]] void endEnvironment();

// The whole run: start path, main loop; ends through endEnvironment.
[[noreturn]] void startEnvironment();

void firstStart();
void viewerReturn();
void thumbnailReturn();

// kavenv started without the launcher (from a shell): fatal code 21 on a text screen of
// an in-process machine, the same text on standard output, then a key from standard input.
int runWithoutLauncher();

// The whole main screen again from the block and the list in memory (no new scan): after
// the help pages and after an abandoned viewer start.
void redrawMainScreen();

// Palette, background, frames, buttons, titles: the static main screen.
void drawMainScreen();

// Forgets every module's state of an earlier run in this process (tests start many runs).
void resetEnvironment();

} // namespace kav
