// env/buttons.cpp — buttonTable, focus, the list's keyboard and the button keys.
#include "env/buttons.h"

#include <cstring>

#include "env/block.h"
#include "env/browser/file_filter.h"
#include "env/description/text_editor.h"
#include "env/help/help_pages.h"
#include "env/info/picture_info.h"
#include "env/message_boxes.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/label_pictures.h"
#include "env/screen/layout.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"
#include "env/security/image_security.h"
#include "env/settings/display_settings.h"
#include "env/viewing/thumbnails.h"
#include "env/viewing/viewer_launch.h"
#include "pc/dos/dos.h"

namespace kav {

// Draws the main screen's buttons, keeps the keyboard focus and turns keys into focus moves or
// actions. A button has a record number, its index here, and a focus number one higher; records 19
// to 21 lie on one rectangle, as do 26 and 27, and each such group answers to one focus number.
// Mouse positions become records through hitButton and then focus numbers through focusOfRecord;
// keys go through handleButtonKey to setFocus, giveListKeyboard or runAction. The block holds the
// shared state: focusNumber, listHasFocus and the chosen settings. While the list has the
// keyboard, focusNumber is 0 and no button is framed.
const ButtonRecord buttonTable[kButtonCount] = {
    {210, 254, 48, 13, 3, 2},  {310, 279, 70, 15, 8, 3},  {388, 279, 70, 15, 8, 3},
    {466, 279, 70, 15, 8, 3},  {544, 279, 70, 15, 8, 3},  {310, 301, 70, 15, 8, 3},
    {388, 301, 70, 15, 8, 3},  {466, 301, 70, 15, 8, 3},  {544, 301, 70, 15, 8, 3},
    {388, 323, 70, 15, 5, 3},  {466, 323, 70, 15, 3, 3},  {310, 345, 55, 23, 2, 2},
    {373, 345, 55, 23, 2, 2},  {436, 345, 55, 23, 2, 2},  {499, 345, 55, 23, 2, 2},
    {562, 345, 55, 23, 2, 2},  {203, 395, 82, 25, 2, 3},  {203, 429, 82, 25, 1, 2},
    {310, 410, 68, 50, 2, 2},  {390, 410, 68, 50, 2, 7},  {390, 410, 68, 50, 2, 7},
    {390, 410, 68, 50, 2, 7},  {470, 410, 68, 50, 13, 4}, {550, 410, 68, 50, 2, 3},
    {310, 376, 68, 26, 13, 8}, {470, 376, 68, 26, 7, 3},  {390, 376, 68, 26, 4, 8},
    {390, 376, 68, 26, 13, 8}, {550, 376, 68, 26, 4, 3},  {266, 254, 20, 13, 4, 3},
};

namespace {

// Left, right, up, down for each focus number (index 0 unused; 0 = the key does nothing).
constexpr uint8_t L = kToList;
// Rows 20, 21 and 28 are zero and no other row leads to them, because their records share a
// rectangle with another one. Moves need not be reversible: Down from 14 goes to 27, but Up from
// 27 goes to 13. A change to one row therefore does not imply a change to its neighbour.
const uint8_t focusMoves[30][4] = {
    {0, 0, 0, 0},     {L, 2, 0, 2},     {1, 3, 1, 6},     {2, 4, 0, 7},     {3, 5, 0, 8},
    {4, 0, 0, 9},     {1, 7, 2, 12},    {6, 8, 3, 10},    {7, 9, 4, 11},    {8, 0, 5, 16},
    {6, 11, 7, 13},   {10, 9, 8, 14},   {17, 13, 6, 25},  {12, 14, 10, 27}, {13, 15, 11, 27},
    {14, 16, 11, 26}, {15, 0, 9, 29},   {L, 25, 1, 18},   {L, 19, 17, 0},   {18, 22, 25, 0},
    {0, 0, 0, 0},     {0, 0, 0, 0},     {19, 23, 27, 0},  {22, 24, 26, 0},  {23, 0, 29, 0},
    {17, 27, 12, 19}, {27, 29, 15, 23}, {25, 26, 13, 22}, {0, 0, 0, 0},     {26, 0, 16, 24},
};

// Focus 1, 17 and 18 stand on the grey panels.
bool onGreyPanel(uint8_t focusNumber) {
    return focusNumber == focus::Editor || focusNumber == focus::ShowThumbnail ||
           focusNumber == focus::NewThumbnail;
}

// The font and column settings go into the shared text request before the draw call. Columns count
// characters here, so the three-character drive prefix at column 5 ends just where the directory
// starts at column 8.
void drawPathText(const char* text, uint16_t length, uint16_t column) {
    TextRequest& request = textRequest();
    request.font = &fixedFont;
    request.columnUnits = 1;
    request.fullColour = 1;
    drawTextAt(text, length, column, 137, colour::Grey);
}

} // namespace

// The column is the Direction value itself, so the enum must keep the order left, right, up, down.
// Focus 0 gives 0, so the arrows do nothing while no button is focused.
uint8_t focusMove(uint8_t focusNumber, Direction direction) {
    if (focusNumber == 0 || focusNumber >= 30)
        return 0;
    return focusMoves[focusNumber][direction];
}

// A mode above 2 falls back to the first colour mode record, which keeps the result inside the
// three records of the shared face.
int colourModeRecord() {
    return records::ColourOnePass + (block::colourMode > 2 ? 0 : block::colourMode);
}

int ditherRecord() {
    return block::ditherOn ? records::Dither : records::NoDither;
}

static bool onColourModeFace(int record) {
    return record >= records::ColourOnePass && record <= records::Greyscale;
}

static bool onDitherFace(int record) {
    return record == records::NoDither || record == records::Dither;
}

// The shared faces show the label of the current colour mode and dither setting.
static int currentLabelRecord(int record) {
    if (onColourModeFace(record))
        return colourModeRecord();
    if (onDitherFace(record))
        return ditherRecord();
    return record;
}

// The record is exchanged before its offsets are read, because labels on a shared face start at
// different places: record 26 has a horizontal offset of 4 and record 27 one of 13. dx and dy
// shift the label on top of that.
void drawButtonLabel(int record, int dx, int dy) {
    record = currentLabelRecord(record);
    const ButtonRecord& button = buttonTable[record];
    drawLabelPicture(uint16_t(button.x + button.labelDx + dx),
                     uint16_t(button.y + button.labelDy + dy), labelPictures[record]);
}

// The bevel's last line reaches the focus frame's right edge; a focused button's frame
// is drawn again so that a redrawn face does not break it.
static void keepFocusFrame(int record) {
    uint8_t focusNumber = focusOfRecord(record);
    if (focusNumber != 0 && focusNumber == block::focusNumber)
        drawFocusFrame(focusNumber, true);
}

void drawButtonRaised(int record) {
    const ButtonRecord& button = buttonTable[record];
    drawButtonFace(button.x, button.y, button.width, button.height);
    drawButtonLabel(record);
    keepFocusFrame(record);
}

// The label moves one pixel right and down to look pushed in. The fill includes column x + width,
// so a 70-pixel button at 310 is cleared from 310 to 380.
void drawButtonPressed(int record) {
    const ButtonRecord& button = buttonTable[record];
    fillRect(button.x, button.y, button.x + button.width, button.y + button.height - 1,
             colour::Grey);
    drawSunkenBevel(button.x, button.y, button.width, button.height);
    drawButtonLabel(record, 1, 1);
    keepFocusFrame(record);
}

// The panels come first because some buttons stand on them. Everything ends up raised, the chosen
// resolution and depth too, so drawSelectedSettings has to run afterwards to show those pressed.
void drawAllButtons() {
    drawDescriptionPanel();
    drawThumbnailPanel();
    for (int record = 0; record < kButtonCount; ++record) {
        // Each shared face once, by its last record; the list arrow not at all.
        if (record == records::ColourOnePass || record == records::ColourTwoPass ||
            record == records::NoDither || record == records::ListArrow)
            continue;
        drawButtonRaised(record);
    }
}

// The inside of a shared face is cleared first, because its labels differ in size.
static void drawSharedFaceLabel(int record, int dx, int dy) {
    const ButtonRecord& button = buttonTable[record];
    // The margins spare the bevel: for the face at 390, 410 of 68 by 50 this clears 393 to 453
    // across and 413 to 454 down.
    fillRect(button.x + 3, button.y + 3, button.x + button.width - 5, button.y + button.height - 6,
             colour::Grey);
    drawButtonLabel(record, dx, dy);
}

void drawColourModeLabel(int dx, int dy) {
    drawSharedFaceLabel(colourModeRecord(), dx, dy);
}

void drawDitherLabel(int dx, int dy) {
    drawSharedFaceLabel(ditherRecord(), dx, dy);
}

// The block stores focus numbers, hence the minus one to reach the record. A value outside 2 to 11
// or 12 to 16 leaves that group without a pressed button.
void drawSelectedSettings() {
    uint16_t resolution = block::resolutionButton, depth = block::depthButton;
    if (resolution >= 2 && resolution <= 11)
        drawButtonPressed(resolution - 1);
    if (depth >= 12 && depth <= 16)
        drawButtonPressed(depth - 1);
}

void drawFocusFrame(uint8_t focusNumber, bool on) {
    if (focusNumber == 0 || focusNumber > kButtonCount)
        return;
    const ButtonRecord& button = buttonTable[focusNumber - 1];
    // Switching a frame off paints it in the colour of its surroundings instead of restoring saved
    // pixels, so a button moved onto or off a grey panel also needs onGreyPanel changed.
    uint8_t frame = onGreyPanel(focusNumber) ? (on ? colour::Red : colour::Grey)
                                             : (on ? colour::LightGrey : colour::DarkGrey);
    // Focus 2, the button at 310, 279 of 70 by 15, gets an outline from 307, 277 that is 77 wide
    // and 20 high.
    drawOutline(button.x - 3, button.y - 2, button.width + 7, button.height + 5, frame);
}

void setFocus(uint8_t focusNumber) {
    if (block::focusNumber == focusNumber)
        return;
    // The old frame must be erased while block::focusNumber still names it. Coming from the list
    // that number is 0 and nothing is erased.
    drawFocusFrame(block::focusNumber, false);
    block::focusNumber = focusNumber;
    drawFocusFrame(focusNumber, true);
    if (block::listHasFocus == 1)
        leaveList();
    showCursor();
}

// Lights the lamp and drops the button focus but leaves listHasFocus alone; giveListKeyboard sets
// that flag. The frame is erased before the number is cleared, since afterwards its position would
// be lost.
void enterList() {
    drawLamp(colour::Green);
    drawFocusFrame(block::focusNumber, false);
    block::focusNumber = 0;
}

// Picks no new focus. setFocus calls this once the new button is already framed.
void leaveList() {
    block::listHasFocus = 0;
    drawLamp(colour::Red);
}

void giveListKeyboard() {
    enterList();
    showCursor();
    block::listHasFocus = 1;
}

// The margins are those of the focus frame, so a press on the frame counts as well. The first
// match wins: a press on a shared face yields its lowest record whatever label is showing, and
// focusOfRecord then maps it to the right focus number. A miss gives -1.
int hitButton(uint16_t x, uint16_t y) {
    for (int record = 0; record < kButtonCount; ++record) {
        const ButtonRecord& button = buttonTable[record];
        if (x >= uint16_t(button.x - 3) && x <= uint16_t(button.x + button.width + 3) &&
            y >= uint16_t(button.y - 2) && y <= uint16_t(button.y + button.height + 2))
            return record;
    }
    return -1;
}

uint8_t focusOfRecord(int record) {
    // Accepts the -1 of hitButton, so a miss becomes focus 0, which stands for no button.
    if (record < 0 || record == records::ListArrow)
        return 0;
    if (onColourModeFace(record))
        return focus::ColourMode;
    if (onDitherFace(record))
        return focus::Dither;
    return uint8_t(record + 1);
}

void runAction(uint8_t focusNumber) {
    switch (focusNumber) {
    case focus::Editor:
        runEditor();
        break;
    case focus::Exit:
        confirmQuit();
        break;
    case focus::Filter:
        openFileFilter();
        break;
    case focus::ColourMode:
        cycleColourMode();
        break;
    case focus::Dither:
        toggleDither();
        break;
    case focus::View:
        viewSelected();
        break;
    case focus::ShowThumbnail:
        toggleThumbnail();
        break;
    case focus::NewThumbnail:
        updateThumbnail();
        break;
    case focus::PictureInfo:
        showPictureInfo();
        break;
    case focus::HelpInfo:
        // The help runs as the callback, so the button stays pressed until showHelp returns.
        pressFeedback(records::HelpInfo, 12, showHelp);
        break;
    case focus::ImageSecurity:
        runImageSecurity();
        break;
    // The resolutions and depths choose their setting; the thumbnail buttons have no
    // action yet.
    default:
        // The resolutions end where the depths begin, so the upper bound is exclusive here and
        // Colours16 goes to selectDepth.
        if (focusNumber >= focus::Resolution320x200 && focusNumber < focus::Colours16)
            selectResolution(focusNumber);
        else if (focusNumber >= focus::Colours16 && focusNumber <= focus::Colours16M)
            selectDepth(focusNumber);
        break;
    }
}

// The wait keeps the pressed face visible before the change runs; a null change gives the visual
// effect alone.
void pressFeedback(int record, int waitRetraces, void (*change)()) {
    drawButtonPressed(record);
    showCursor();
    waitRetrace(waitRetraces);
    if (change)
        change();
    // Drawn after the change so that a shared face picks up the label of the new setting, and the
    // focus frame is renewed if this button has it.
    drawButtonRaised(record);
    // The raised face hid the cursor that the change (the help pages) showed again.
    showCursor();
}

// Returns true for Enter alone, after the action has finished; a focus move and an unknown key
// both return false. Most digits act like the key tested beside them, but 7 and 9 have targets
// different from Home and PageUp.
bool handleButtonKey(uint16_t key) {
    uint8_t character = keyCharacter(key);
    int direction = -1;
    uint8_t target = 0;
    if (key == keys::Down || character == '2')
        direction = MoveDown;
    else if (key == keys::Up || character == '8')
        direction = MoveUp;
    else if (key == keys::Right || character == '6')
        direction = MoveRight;
    else if (key == keys::Left || character == '4')
        direction = MoveLeft;
    else if (key == keys::Home)
        target = focus::Resolution320x200;
    else if (character == '7')
        target = focus::Colours16M;
    else if (key == keys::PageUp)
        target = 5;
    else if (character == '9')
        target = focus::Colours16;
    else if (key == keys::End || character == '1')
        target = focus::HelpInfo;
    else if (key == keys::PageDown || character == '3')
        target = focus::Exit;
    else if (key == keys::Enter) {
        runAction(block::focusNumber);
        return true;
    }
    if (direction >= 0) {
        // kToList is a marker and not a focus number, so it is tested before setFocus could
        // receive it. Left from focus 17 goes to the list; Right from focus 5 gives 0 and the
        // focus stays.
        uint8_t next = focusMove(block::focusNumber, Direction(direction));
        if (next == kToList)
            giveListKeyboard();
        else if (next != 0)
            setFocus(next);
    } else if (target != 0) {
        setFocus(target);
    }
    return false;
}

// Refreshes the drive prefix and directory kept in the block, then draws them. The prefix gets no
// terminating zero, so it is drawn with an explicit length of 3.
void drawPathLine() {
    fillRect(layout::pathLine, colour::DarkGrey);
    uint8_t drive = pc::dos::getCurrentDrive();
    char* prefix = reinterpret_cast<char*>(block::bytes(pb::currentDrivePrefix));
    char* directory = reinterpret_cast<char*>(block::bytes(pb::currentDirectory));
    prefix[0] = char('A' + drive);
    prefix[1] = ':';
    prefix[2] = '\\';
    // Clearing first means a call that stores nothing leaves an empty directory, and the line then
    // shows just the drive prefix.
    std::memset(directory, 0, 64);
    pc::dos::getCurrentDirectory(0, directory);
    // Guarantees an end for strlen even if all 64 bytes were filled.
    directory[63] = 0;
    drawPathText(prefix, 3, 5);
    size_t length = std::strlen(directory);
    if (length <= 29) {
        drawPathText(directory, uint16_t(length), 8);
    } else {
        // A long path keeps its first directory name, four characters of ellipsis text and its
        // last 20 characters. With 40 characters and a first name of 5, the name takes columns 8
        // to 12, the ellipsis 13 to 16 and the tail, from character 20 on, columns 17 to 36. The
        // tail is cut by count, so it can begin inside a name.
        const char* backslash = std::strchr(directory, '\\');
        uint16_t first = uint16_t(backslash ? backslash - directory : length);
        drawPathText(directory, first, 8);
        drawPathText(reinterpret_cast<const char*>(block::bytes(pb::ellipsisText)), 4,
                     uint16_t(8 + first));
        drawPathText(directory + length - 20, 20, uint16_t(8 + first + 4));
    }
    showCursor();
}

} // namespace kav
