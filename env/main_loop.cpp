// env/main_loop.cpp — the main loop and its mouse and key dispatch.
#include "env/main_loop.h"

#include "env/block.h"
#include "env/browser/scroll_box.h"
#include "env/buttons.h"
#include "env/help/shortcut_window.h"
#include "env/screen/keyboard.h"
#include "env/screen/layout.h"
#include "env/screen/mouse.h"
#include "pc/hardware/clock.h"

namespace kav {

namespace {

bool buttonWasDown = false;
// The focus before the first press of a click: a double click runs an action only on the
// button that had the focus before it began, so that a double click on another button
// only gives that button the focus.
uint8_t focusBeforeClick = 0;

void singlePress(uint16_t x, uint16_t y) {
    if (inListArea(x, y) || listDragging()) {
        if (block::listHasFocus == 0)
            giveListKeyboard();
        listPress(x, y);
        return;
    }
    uint8_t focusNumber = focusOfRecord(hitButton(x, y));
    if (focusNumber != 0)
        setFocus(focusNumber);
}

void doubleClick(uint16_t x, uint16_t y) {
    if (inListRows(x, y)) {
        listDoubleClick(y);
        return;
    }
    uint8_t focusNumber = focusOfRecord(hitButton(x, y));
    if (focusNumber != 0 && focusNumber == block::focusNumber && focusNumber == focusBeforeClick)
        runAction(focusNumber);
    else
        singlePress(x, y);
}

} // namespace

bool inListArea(uint16_t x, uint16_t y) {
    return layout::listArea.contains(x, y);
}
bool inListRows(uint16_t x, uint16_t y) {
    return layout::listRowsArea.contains(x, y);
}

void mainLoopSetup() {
    setUpList();
    drawPathLine();
    showCursor();
}

bool mainLoopPass() {
    if (altHeld()) {
        handleAltHeld();
        return true;
    }
    shortcutHoldEnded();
    // The selection's description panel follows the list whenever no button is held.
    if (block::mouseButtons == 0 && buttonWasDown) {
        block::pageUpHeld = 0;
        block::pageDownHeld = 0;
        buttonWasDown = false;
        listButtonReleased();
    }
    if (!buttonWasDown)
        refreshSelection();
    if (mousePresent()) {
        MouseReport mouse = pollMouse();
        if (mouse.buttons != 0) {
            if (!buttonWasDown && mouse.buttons != kDoubleClick)
                focusBeforeClick = block::focusNumber;
            buttonWasDown = true;
            if (mouse.buttons == kDoubleClick)
                doubleClick(mouse.x, mouse.y);
            else
                singlePress(mouse.x, mouse.y);
            return true;
        }
    }
    if (keyWaiting()) {
        uint16_t key = readKey();
        if (block::listHasFocus == 1) {
            listKey(key);
        } else {
            handleButtonKey(key);
        }
        return false;
    }
    pc::clock::idle();
    return false;
}

void mainLoop() {
    for (;;) {
        flushKeyboard();
        while (!mainLoopPass()) {
        }
    }
}

void resetMainLoopModule() {
    buttonWasDown = false;
    focusBeforeClick = 0;
}

} // namespace kav
