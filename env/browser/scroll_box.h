// env/browser/scroll_box.h — the scroll box of the main screen: 16 rows of the
// BrowserList with the highlight bar, the scroll bar with its square thumb, the movement
// actions, mouse selection, page scrolling and thumb dragging on the track, border
// scrolling, the list's keyboard table, opening the selected entry, and the selection
// feedback of the main loop.
#pragma once
#include <cstdint>

namespace kav {

constexpr uint16_t kVisibleRows = 16;

enum ScrollCode : uint8_t {
    ScrollDown = 1,
    ScrollUp = 2,
    ScrollHome = 3,
    ScrollEnd = 4,
    ScrollPageDown = 5,
    ScrollPageUp = 6
};

// What the main loop does for a selected file and for a new selection; set by the tools
// that own them (viewer launch, description text). Null: nothing happens.
extern void (*viewSelectedFile)();
extern void (*showSelection)();

uint16_t firstVisibleIndex();
uint16_t thumbPosition(); // from listSelectedIndex, entryCount and trackLength

void scrollAction(uint8_t code);
void selectRow(uint16_t y); // mouse y of a press on the rows
void trackPress(uint16_t y);
void thumbToIndex();
void openSelected();

void drawFrame();
void drawRows();
void clearRows();
void drawBar(bool erase);
void drawThumb();

// Allocates the list buffers and scans with the stored position, keeping the selection
// inside the list (every start path).
void loadList();
// Loop set-up: the thumb from the selection, the rows and the bar.
void setUpList();
void rescanAndRedraw();

// The main loop's calls: a press held or made in the list area, a double click in the
// rows, the release of the mouse button, one key while the list has the keyboard, and
// the selection feedback while no button is held.
void listPress(uint16_t x, uint16_t y);
void listDoubleClick(uint16_t y);
void listButtonReleased();
// True while the thumb is being dragged: presses anywhere then go to the list.
bool listDragging();
void listKey(uint16_t key);
void refreshSelection();
// The next refreshSelection shows the selection even when it did not change.
void forgetShownSelection();

void resetScrollBoxModule();

} // namespace kav
