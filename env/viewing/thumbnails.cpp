// env/viewing/thumbnails.cpp — thumbnail names, the thumbnail window and thumbnail runs.
#include "env/viewing/thumbnails.h"

#include <cstring>
#include <string_view>

#include "common/thumbnail_format.h"
#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/buttons.h"
#include "env/critical_error.h"
#include "env/files/file_services.h"
#include "env/message_boxes.h"
#include "env/screen/drawing.h"
#include "env/screen/layout.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"
#include "env/startup.h"
#include "env/viewing/viewer_launch.h"
#include "pc/dos/dos.h"

namespace kav {

namespace {

namespace message {
constexpr uint8_t CannotOpen = 0, CannotCreate = 1, ReadFailed = 2, WrongSize = 3, CannotClose = 4,
                  NoThumbMark = 10, CannotAccess = 11, WriteProtected = 12;
}

constexpr uint16_t kLargestRead = 5636;
// Zeroed before each display: a read of fewer than nine bytes leaves a zero width or
// height, and the missing nibble of an odd pixel count reads as 0 (black).
constexpr uint16_t kReadBuffer = 7400;
uint8_t readBuffer[kReadBuffer];

constexpr uint16_t kCentreX = 244, kCentreY = 338;
// Any code but 2 and 8 gives "Access to child program denied".
constexpr uint16_t kNoUsableProgram = 1;

constexpr std::string_view replaceText =
    "File already Exists, but is\n\r   not a Thumbnail file\n\r         Continue  ";
const MessageBox replaceFileBox = {{21, 205, 60, 276},
                                   {182, 205, 270, 70},
                                   replaceText.data(),
                                   uint16_t(replaceText.size()),
                                   207,
                                   210,
                                   true,
                                   colour::Red,
                                   ButtonSet::YesNo,
                                   250};

constexpr std::string_view creatingText = "Creating Thumbnail\n\r  'ESC' to abort";

char* thumbnailPathText() {
    return reinterpret_cast<char*>(block::bytes(pb::thumbnailPath));
}

const BrowserEntry* selectedFile() {
    uint16_t index = block::listSelectedIndex;
    if (browserList.entries == nullptr || index == 0 || index > browserList.entryCount)
        return nullptr;
    return &browserEntry(index);
}

// Closes the thumbnail file of the current slot; false (and the message) when that failed.
bool closeThumbnailFile() {
    if (closeCurrentFile())
        return true;
    showErrorBox(message::CannotClose);
    return false;
}

// Reads the open thumbnail file and draws it, or shows why it cannot be drawn.
void drawThumbnailFile() {
    uint16_t done = 0;
    if (dosFailed(pc::dos::read(currentFileHandle, readBuffer, kLargestRead, done))) {
        showErrorBox(message::ReadFailed);
        return;
    }
    if (done < sizeof thumbnail::thumbMark ||
        std::memcmp(readBuffer, thumbnail::thumbMark, sizeof thumbnail::thumbMark) != 0) {
        showErrorBox(message::NoThumbMark);
        return;
    }
    const uint16_t width = uint16_t(readBuffer[5] | readBuffer[6] << 8);
    const uint16_t height = uint16_t(readBuffer[7] | readBuffer[8] << 8);
    if (width == 0 || height == 0 || width > thumbnail::largestSide ||
        height > thumbnail::largestSide || thumbnail::fileBytes(width, height) != done) {
        showErrorBox(message::WrongSize);
        return;
    }
    drawNibblePicture(uint16_t(kCentreX - width / 2), uint16_t(kCentreY - height / 2), width,
                      height, readBuffer + thumbnail::headerBytes);
    showCursor();
}

// Whether the existing file of the thumbnail's name may be replaced: a thumbnail may, any
// other file only after Yes. False when it cannot be read (its message shown).
bool mayReplaceExisting(uint16_t handle) {
    currentFileHandle = handle;
    uint8_t mark[sizeof thumbnail::thumbMark] = {};
    uint16_t done = 0;
    if (dosFailed(pc::dos::read(handle, mark, sizeof mark, done))) {
        showErrorBox(message::ReadFailed);
        closeThumbnailFile();
        return false;
    }
    if (!closeThumbnailFile())
        return false;
    bool isThumbnail = done == sizeof mark && std::memcmp(mark, thumbnail::thumbMark, done) == 0;
    return isThumbnail || askReplaceFile();
}

// That the viewer will be able to replace the existing file, tested by opening it for
// writing, which empties nothing. A read-only file is made writable after Yes to the
// question; its attributes are put back when the run is over.
bool existingFileWritable(const char* path) {
    for (;;) {
        uint16_t handle = 0;
        uint16_t error = pc::dos::open(path, 1, handle);
        if (error == pc::dos::AccessDenied && criticalErrorFlag == 0) {
            if (askOverwriteReadOnly(path) == ReadOnlyAnswer::Retry)
                continue;
            showErrorBox(message::CannotCreate);
            return false;
        }
        if (dosFailed(error)) {
            showErrorBox(message::CannotCreate);
            return false;
        }
        currentFileHandle = handle;
        return closeThumbnailFile();
    }
}

} // namespace

bool thumbnailName() {
    const BrowserEntry* entry = selectedFile();
    if (entry == nullptr)
        return false;
    const char* extension = thumbnail::thumbnailExtension(entry->displayName + 9);
    if (extension == nullptr)
        return false;
    char* path = thumbnailPathText();
    std::memset(path, 0, pb::thumbnailPathSize);
    const char* directory = reinterpret_cast<const char*>(block::bytes(pb::currentDirectory));
    size_t directoryLength = strnlen(directory, 63);
    size_t length = 0;
    path[length++] = char(block::bytes(pb::currentDrivePrefix)[0]);
    path[length++] = ':';
    path[length++] = '\\';
    std::memcpy(path + length, directory, directoryLength);
    length += directoryLength;
    if (directoryLength > 0)
        path[length++] = '\\';
    for (int i = 0; i < 8 && entry->displayName[i] != ' '; ++i)
        path[length++] = entry->displayName[i];
    path[length++] = '.';
    std::memcpy(path + length, extension, 3);
    return true;
}

void clearThumbnailWindow() {
    const auto [x1, y1, x2, y2] = layout::thumbnailWindow;
    fillRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, colour::Grey);
    // An 86-pixel thumbnail covers the frame's top and left edges.
    drawSunkenFrame(x1, y1, x2 - x1, y2 - y1);
}

void showThumbnail() {
    std::memset(readBuffer, 0, sizeof readBuffer);
    clearThumbnailWindow();
    showCursor();
    if (!thumbnailName())
        return;
    uint16_t handle = 0;
    uint16_t error = pc::dos::open(thumbnailPathText(), 0, handle);
    if (error == pc::dos::FileNotFound && criticalErrorFlag == 0)
        return;
    if (dosFailed(error)) {
        showErrorBox(message::CannotOpen);
        return;
    }
    currentFileHandle = handle;
    drawThumbnailFile();
    closeThumbnailFile();
    criticalErrorFlag = 0;
}

void toggleThumbnail() {
    if (block::thumbnailShown == 0) {
        block::thumbnailShown = 1;
        drawButtonPressed(records::ShowThumbnail);
        showThumbnail();
    } else {
        clearThumbnailWindow();
        block::thumbnailShown = 0;
        drawButtonRaised(records::ShowThumbnail);
    }
    showCursor();
}

void updateThumbnail() {
    drawButtonPressed(records::NewThumbnail);
    showCursor();
    waitRetrace(12);
    block::boxChoice = 0;
    makeThumbnail();
    if (block::boxChoice != 2 && block::thumbnailShown == 1)
        showThumbnail();
    // A lift is put back whichever way the checks ended.
    restoreAttributes(thumbnailPathText());
    drawButtonRaised(records::NewThumbnail);
    showCursor();
}

bool prepareThumbnail() {
    block::attributesChanged = 0; // a lift left by an earlier operation is not ours
    if (!thumbnailName())
        return false;
    // Nothing is asked or touched for a picture that no installed viewer can read.
    if (programFor(*selectedFile()) == ViewerProgram::None) {
        showBox(boxes::viewerStartFailed(kNoUsableProgram));
        return false;
    }
    if (checkWriteProtect() == DriveWrite::WriteProtected) {
        showErrorBox(message::WriteProtected);
        return false;
    }
    if (!checkFreeSpace(kThumbnailSpace))
        return false;
    const char* path = thumbnailPathText();
    uint16_t handle = 0;
    uint16_t error = pc::dos::open(path, 0, handle);
    bool exists = !(error == pc::dos::FileNotFound && criticalErrorFlag == 0);
    if (exists) {
        if (dosFailed(error)) {
            showErrorBox(message::CannotAccess);
            return false;
        }
        if (!mayReplaceExisting(handle) || !existingFileWritable(path))
            return false;
    }
    criticalErrorFlag = 0;
    return true;
}

void makeThumbnail() {
    if (!prepareThumbnail()) {
        block::boxChoice = 2;
        return;
    }
    block::thumbnailRun = 1;
    runThumbnailViewer();
    block::thumbnailRun = 0;
    block::boxChoice = 0;
}

bool askReplaceFile() {
    return askYesNo(replaceFileBox) == 1;
}

void runThumbnailViewer() {
    saveArea(24, 204, 56, 266);
    drawPanel(192, 205, 250, 60);
    drawSunkenFrame(205, 237, 223, 15); // the viewer's progress bar runs inside it
    useFixedColumns();
    drawTextAt(creatingText.data(), uint16_t(creatingText.size()), 30, 210, colour::Blue);

    // The hand-over as for a view, without a mode preset: the box stays on the screen.
    hideCursor();
    std::memset(block::bytes(pb::viewerCommandTail), 0, pb::viewerCommandTailSize);
    block::savedMouseX = block::mouseX;
    block::savedMouseY = block::mouseY;
    removeMouseHook();
    const BrowserEntry& entry = *selectedFile();
    ViewerProgram program = programFor(entry);
    if (program != ViewerProgram::None) {
        buildViewerRequest(entry.displayName, program, true);
        endEnvironment();
    }
    initMouse();
    setMousePosition(block::savedMouseX, block::savedMouseY);
    showBox(boxes::viewerStartFailed(kNoUsableProgram));
    restoreArea();
    showCursor();
}

} // namespace kav
