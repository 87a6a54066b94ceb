// env/startup.cpp — start paths and the end of a run.
#include "env/startup.h"

#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/browser/file_filter.h"
#include "env/browser/scroll_box.h"
#include "env/buttons.h"
#include "env/critical_error.h"
#include "env/description/description_files.h"
#include "env/description/pasteboards.h"
#include "env/fatal_errors.h"
#include "env/files/file_services.h"
#include "env/help/shortcut_window.h"
#include "env/main_loop.h"
#include "env/memory_blocks.h"
#include "env/message_boxes.h"
#include "env/screen/drawing.h"
#include "env/screen/layout.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"
#include "env/settings/display_settings.h"
#include "env/viewing/thumbnails.h"
#include "env/viewing/viewer_launch.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace kav {

bool noLauncherBlock = false;
bool thumbnailErrorReturn = false;

namespace {

// The launcher's block through the far pointer at the start of the environment.
uint32_t parentBlockAddress() {
    uint16_t environment = pc::peek16(pc::dos::getPsp(), 0x2C);
    uint16_t offset = pc::peek16(environment, 0);
    uint16_t segment = pc::peek16(environment, 2);
    return pc::linear(segment, offset);
}

void putRect(int field, const Rect& area) {
    const uint16_t corners[4] = {area.x1, area.y1, area.x2, area.y2};
    for (int i = 0; i < 4; ++i)
        block::wordAt(field, i) = corners[i];
}

// The list's constants and the rectangles of the list box and the description panel,
// which the block holds for every run.
void setListConstants() {
    block::charsPerListRow = 13;
    block::trackLength = 214;
    putRect(pb::listBoxRect, layout::listBox);
    putRect(pb::descriptionRect, layout::descriptionPanel);
}

// Finds the viewers in the current directory; false when there is none.
bool findViewers() {
    uint8_t dta[64] = {};
    void* previous = pc::dos::getDta();
    pc::dos::setDta(dta);
    auto found = [](const char* name) { return pc::dos::findFirst(name, 0) == pc::dos::Ok; };
    block::hasJpegViewer = found("jpeg.exe");
    block::hasGifViewer = found("gif.exe");
    block::hasTifViewer = found("tif.exe");
    block::hasPcxViewer = found("pcx.exe");
    pc::dos::setDta(previous);
    return block::hasJpegViewer || block::hasGifViewer || block::hasTifViewer ||
           block::hasPcxViewer;
}

// The whole main screen from the block; the list is scanned again when `scan` is set,
// otherwise its rows are drawn from the list in memory.
void drawFromBlock(bool scan) {
    setPalette();
    fillRect(0, 0, kScreenWidth - 1, kScreenHeight - 1, colour::DarkGrey);
    block::redrawFromBlock = 1;
    drawScrollBoxFrame();
    block::redrawFromBlock = 0;
    drawAllButtons();
    drawTitles();
    if (scan)
        loadList();
    drawRows();
    block::redrawFromBlock = 1;
    drawSettings();
    block::redrawFromBlock = 0;
    drawPathLine();
    if (block::thumbnailShown == 1)
        drawButtonPressed(records::ShowThumbnail);
    drawColourModeLabel();
    drawDitherLabel();
    if (block::listHasFocus == 0)
        drawFocusFrame(block::focusNumber, true);
    showCursor();
}

} // namespace

bool findParentBlock() {
    uint32_t address = parentBlockAddress();
    if (address < 3 || address + kParentBlockSize > pc::kConventionalBytes ||
        std::memcmp(pc::machine().memory + address - 3, kParentSignature, 3) != 0) {
        noLauncherBlock = true;
        return false;
    }
    return true;
}

void copyInParentBlock() {
    std::memcpy(parentCopy, pc::machine().memory + parentBlockAddress(), kParentBlockSize);
}

void copyOutParentBlock() {
    if (noLauncherBlock)
        return;
    block::returnFlag = 1;
    std::memcpy(pc::machine().memory + parentBlockAddress(), parentCopy, kParentBlockSize);
}

void endEnvironment() {
    releaseAllBlocks();
    unhookTimerTick();
    removeMouseHook(); // unless the viewer start took it away already
    closeAllSlots();
    copyOutParentBlock();
    pc::dos::terminate(kEnvironmentExitCode);
}

void redrawMainScreen() {
    drawFromBlock(false);
    redrawDescription();
    if (block::thumbnailShown == 1)
        showThumbnail();
    setUpList();
    showCursor();
}

void drawMainScreen() {
    setPalette();
    fillRect(0, 0, kScreenWidth - 1, kScreenHeight - 1, colour::DarkGrey);
    drawScrollBoxFrame();
    drawAllButtons();
    drawTitles();
    drawSettings();
    drawColourModeLabel();
    drawDitherLabel();
}

void firstStart() {
    hookTimerTick();
    if (!findViewers()) {
        pc::bios::setVideoMode(0x10);
        showBox(boxes::noFormatProgram);
        hideCursor();
        endEnvironment();
    }
    installCriticalErrorHandler();
    pc::bios::setVideoMode(0x12);
    initMouse();
    block::mouseX = 320;
    block::mouseY = 175;
    hideCursor();
    drawMainScreen();
    loadList();
    drawRows();
    showCursor();
}

void viewerReturn() {
    // Nothing of an earlier screen is on it any more: boxes left open by failed thumbnail
    // runs must not fill the stack.
    std::memset(block::bytes(pb::savedAreaStack), 0, kSavedAreaRecords * 10);
    setListConstants();
    pc::bios::setVideoMode(0x12);
    initMouse();
    hookTimerTick();
    installCriticalErrorHandler();
    setMousePosition(block::savedMouseX, block::savedMouseY);
    drawFromBlock(true);
    refreshSelection(); // the selected picture's description
    if (block::viewFromList != 1)
        setFocus(thumbnailErrorReturn ? focus::NewThumbnail : focus::View);
    if (block::launchError != 0) {
        showBox(boxes::viewerStartFailed(block::launchError));
        block::launchError = 0;
    }
    block::viewFromList = 0;
}

void thumbnailReturn() {
    block::thumbnailRun = 0;
    // A viewer that ended on an error screen left a text mode, even when the launcher
    // reports nothing: then the whole screen is drawn again. The attributes are put back
    // once it is, so that a failure to do so has a screen for its message.
    if (block::launchError != 0 || pc::bios::getVideoMode() != 0x12) {
        thumbnailErrorReturn = true;
        viewerReturn();
        restoreAttributes(reinterpret_cast<const char*>(block::bytes(pb::thumbnailPath)));
        return;
    }
    initMouse();
    hookTimerTick();
    installCriticalErrorHandler();
    setMousePosition(block::savedMouseX, block::savedMouseY);
    loadList();
    restoreAttributes(reinterpret_cast<const char*>(block::bytes(pb::thumbnailPath)));
    restoreArea();
    drawButtonRaised(records::NewThumbnail);
    showCursor();
}

void startEnvironment() {
    if (!findParentBlock())
        fatalError(fatal::NoLauncher);
    copyInParentBlock();
    viewSelectedFile = viewFromListEntry;
    showSelection = reloadDescription;
    setListConstants();
    textRequest().font = &fixedFont;
    if (block::returnFlag != 1)
        firstStart();
    else if (block::thumbnailRun == 1)
        thumbnailReturn();
    else
        viewerReturn();
    mainLoopSetup();
    mainLoop();
}

int runWithoutLauncher() {
    if (pc::createMachine() < 0)
        return kEnvironmentExitCode;
    noLauncherBlock = true;
    setFatalTextMode();
    auto print = [](const char* text) {
        pc::dos::writeText(text, uint16_t(std::strlen(text)));
        std::fputs(text, stdout);
    };
    for (const char* const* line = fatalText(fatal::NoLauncher); *line; ++line) {
        print(*line);
        print("\r\n");
    }
    print("\r\nPress any key");
    std::fflush(stdout);
    // Any key: the terminal without line buffering for one byte.
    termios saved{};
    bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    char key = 0;
    ssize_t got = read(STDIN_FILENO, &key, 1);
    (void)got;
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fputs("\n", stdout);
    return kEnvironmentExitCode;
}

void resetEnvironment() {
    noLauncherBlock = thumbnailErrorReturn = false;
    resetMainLoopModule();
    resetShortcutModule();
    resetBrowserModule();
    resetScrollBoxModule();
    resetFileFilterModule();
    resetFileServices();
    resetDescriptionModule();
    resetPasteboards();
    criticalErrorFlag = 0;
    resetMouseModule();
    resetMemoryBlocks();
}

} // namespace kav
