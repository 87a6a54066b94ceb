// env/description/description_files.cpp — description files: naming, loading, saving.
#include "env/description/description_files.h"

#include <cstring>

#include "common/file_replacement.h"
#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/critical_error.h"
#include "env/files/file_services.h"
#include "env/message_boxes.h"
#include "env/screen/drawing.h"
#include "env/screen/layout.h"
#include "env/screen/mouse.h"
#include "env/screen/speaker.h"
#include "env/screen/text.h"
#include "env/viewing/thumbnails.h"
#include "pc/dos/dos.h"

namespace kav {

// Keeps descriptionText in step with the selected list entry and writes it back to disk. A new
// selection gives a file name, the file is opened and its header checked, and its bytes become a
// fixed grid of cells; descriptionIndex remembers the selection already handled, so repeated calls
// cost nothing. Saving copies the edited text in first, then checks the drive, the space, the name
// and the existing file before a replacement is written. descriptionEditable says a description is
// possible, descriptionLoaded that one is present.
const uint8_t descriptionHeader[kDescriptionHeaderBytes] = {'P', 'D', 'D', 0x01, 0x00};

uint8_t descriptionText[kTextBytes];
char descriptionFileName[13];
uint16_t descriptionIndex = 0;
bool descriptionEditable = false;
bool descriptionLoaded = false;

namespace {

namespace message {
constexpr uint8_t CannotClose = 5, CannotWrite = 6, CannotRead = 7, CannotCreate = 9,
                  WriteProtected = 12;
}

// Room for the 287-byte file and a little more; the new file is written while the old one still
// takes up its space.
constexpr uint32_t kSpaceForSave = 300;
constexpr uint16_t kTextColumn = 27; // x 216
constexpr uint16_t kFirstLineY = 166, kLineSpacing = 14;
constexpr uint16_t kWritingColumn = 38, kWritingY = 256;

struct ExtensionPair {
    const char* picture;
    const char* description;
};
constexpr ExtensionPair kExtensions[] = {
    {"jpg", "jgd"}, {"jif", "jfd"}, {"gif", "gfd"}, {"tif", "tfd"},
    {"eps", "esd"}, {"sec", "sed"}, {"pcx", "pxd"}, {"pcc", "pcd"},
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// A cell as the panel may draw it: printable characters and 0; anything else (a line
// feed, a tab) would move the pen out of the panel and is loaded as empty.
uint8_t loadedCell(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E ? byte : 0;
}

// Clearing first leaves the cells after a short text empty and the spare last byte 0. Bytes beyond
// 282 are dropped, as with a 287-byte file that has no header and is loaded from its first byte.
void loadText(const uint8_t* bytes, uint16_t count) {
    std::memset(descriptionText, 0, sizeof descriptionText);
    for (uint16_t i = 0; i < count && i < kDescriptionCells; ++i)
        descriptionText[i] = loadedCell(bytes[i]);
}

// Closes the file read by showDescription; a failing close is reported.
void closeTextFile() {
    if (!closeCurrentFile())
        showErrorBox(message::CannotClose);
}

// Whether the file `name` exists but is not (or cannot be read as) a description file.
bool existsAndIsForeign(const char* name) {
    uint16_t handle = 0;
    uint16_t error = pc::dos::open(name, 0, handle);
    // Not found is sorted out before the general failure test: a missing file is no reason to ask
    // the user, while one that can't be opened counts as foreign.
    if (error == pc::dos::FileNotFound || error == pc::dos::PathNotFound) {
        dosFailed(error);
        return false;
    }
    if (dosFailed(error))
        return true;
    currentFileHandle = handle;
    uint8_t header[kDescriptionHeaderBytes];
    uint16_t done = 0;
    // The length test stands before memcmp, so a file of under five bytes is foreign without
    // comparing bytes that were never read.
    bool foreign = dosFailed(pc::dos::read(handle, header, sizeof header, done)) ||
                   done < kDescriptionHeaderBytes ||
                   std::memcmp(header, descriptionHeader, sizeof header) != 0;
    closeCurrentFile();
    return foreign;
}

void drawWritingMessage() {
    useFixedColumns();
    drawTextAt("Writing to file...", kWritingColumn, kWritingY, colour::Black);
}

void eraseWritingMessage() {
    fillRect(300, 256, 450, 266, colour::Grey);
    showCursor();
}

// Writes the 287 bytes beside the old file and puts them in its place; the messages of a
// failure are shown here. False when nothing was replaced.
bool writeDescriptionFile(const char* name) {
    FileReplacement file;
    uint16_t error = beginReplacement(name, file);
    // Access denied with the flag at 0 comes from DOS and not from an Abort in the critical-error
    // box; only then is the read-only question asked. One retry is made, and a second refusal is
    // reported below.
    if (error == pc::dos::AccessDenied && criticalErrorFlag == 0 &&
        askOverwriteReadOnly(name) == ReadOnlyAnswer::Retry)
        error = beginReplacement(name, file);
    if (dosFailed(error)) {
        showErrorBox(message::CannotCreate);
        return false;
    }
    drawWritingMessage();
    uint8_t bytes[kDescriptionFileBytes];
    std::memcpy(bytes, descriptionHeader, kDescriptionHeaderBytes);
    std::memcpy(bytes + kDescriptionHeaderBytes, descriptionText, kDescriptionCells);
    if (dosFailed(writeReplacement(file, bytes, sizeof bytes))) {
        abandonReplacement(file);
        // This save has already failed; a 1 left in the flag here would make a later DOS call
        // count as failed too.
        criticalErrorFlag = 0;
        showErrorBox(message::CannotWrite);
        return false;
    }
    if (dosFailed(finishReplacement(file))) {
        showErrorBox(message::CannotClose);
        return false;
    }
    return true;
}

} // namespace

const char* descriptionExtension(const char* pictureExtension) {
    for (const ExtensionPair& pair : kExtensions) {
        bool same = true;
        // Once a letter differs, && stops reading pictureExtension, so a shorter string is not
        // read past its terminator.
        for (int i = 0; i < 3; ++i)
            same = same && lower(pictureExtension[i]) == pair.picture[i];
        if (same)
            return pair.description;
    }
    return nullptr;
}

bool buildDescriptionFileName() {
    descriptionFileName[0] = 0;
    // Directories end at lastDirIndex and entryCount itself is a valid index: with 3 and 10, only
    // 4 to 10 go on. A refused entry leaves the name empty.
    uint16_t index = block::listSelectedIndex;
    if (browserList.entries == nullptr || index <= browserList.lastDirIndex ||
        index > browserList.entryCount)
        return false;
    const BrowserEntry& entry = browserEntry(index);
    // displayName has fixed places: the name padded to eight cells, one separator, then the
    // extension from cell 9. HOUSE with TIF becomes HOUSE.tfd.
    const char* extension = descriptionExtension(entry.displayName + 9);
    if (extension == nullptr)
        return false;
    int length = 0;
    while (length < 8 && entry.displayName[length] != ' ' && entry.displayName[length] != 0)
        ++length;
    std::memcpy(descriptionFileName, entry.displayName, length);
    descriptionFileName[length] = '.';
    // Four bytes take the terminator along; after eight name characters and the dot they fill
    // descriptionFileName to its 13th byte.
    std::memcpy(descriptionFileName + length + 1, extension, 4);
    return true;
}

void clearDescriptionArea() {
    const Rect& area = layout::descriptionText;
    fillRect(area.x1 + 2, area.y1 + 2, area.x2 - 1, area.y2 - 1, colour::Blue);
}

void drawDescriptionLines(const uint8_t* text) {
    useFixedColumns();
    for (int line = 0; line < kDescriptionLines; ++line)
        drawTextAt(reinterpret_cast<const char*>(text + line * kDescriptionColumns),
                   kDescriptionColumns, kTextColumn, uint16_t(kFirstLineY + kLineSpacing * line),
                   colour::White);
}

void redrawDescription() {
    if (descriptionLoaded)
        drawDescriptionLines(descriptionText);
    showCursor();
}

void showDescription() {
    if (descriptionIndex == block::listSelectedIndex)
        return;
    clearDescriptionArea();
    showCursor();
    descriptionEditable = descriptionLoaded = false;
    std::memset(descriptionText, 0, sizeof descriptionText);
    if (buildDescriptionFileName()) {
        // Set before the open, so that a picture without a description file can still be given
        // one; a failed open shows no message here.
        descriptionEditable = true;
        uint16_t handle = 0;
        if (!dosFailed(pc::dos::open(descriptionFileName, 0, handle))) {
            currentFileHandle = handle;
            uint8_t bytes[kDescriptionFileBytes];
            uint16_t done = 0;
            if (dosFailed(pc::dos::read(handle, bytes, sizeof bytes, done))) {
                closeTextFile();
                showErrorBox(message::CannotRead);
            } else if (done >= kDescriptionHeaderBytes &&
                       std::memcmp(bytes, descriptionHeader, kDescriptionHeaderBytes) == 0) {
                loadText(bytes + kDescriptionHeaderBytes, uint16_t(done - kDescriptionHeaderBytes));
                descriptionLoaded = true;
            } else if (askYesNo(boxes::headerMissing) == 1) {
                // Without a header the text starts at the first byte.
                loadText(bytes, done);
                descriptionLoaded = true;
            }
            // The read-failure branch closes the file itself; a handle other than 0 means that one
            // is still open.
            if (currentFileHandle != 0)
                closeTextFile();
            if (descriptionLoaded)
                drawDescriptionLines(descriptionText);
            showCursor();
        }
    }
    if (block::thumbnailShown == 1)
        showThumbnail();
    // Every path ends here, so that a selection without a description is not looked at
    // again on the next pass of the main loop.
    descriptionIndex = block::listSelectedIndex;
}

void reloadDescription() {
    // A picture's index lies above lastDirIndex and so is never 0; showDescription can't take its
    // early return for one.
    descriptionIndex = 0;
    showDescription();
}

bool saveDescription(const uint8_t* text) {
    // The edited text is kept first, so that an editor opened after a refused save goes
    // on with it.
    std::memcpy(descriptionText, text, kDescriptionCells);
    block::attributesChanged = 0; // a lift left by an earlier operation is not ours
    if (checkWriteProtect() == DriveWrite::WriteProtected) {
        showErrorBox(message::WriteProtected);
        return false;
    }
    if (!checkFreeSpace(kSpaceForSave))
        return false;
    if (!buildDescriptionFileName())
        return false;
    if (existsAndIsForeign(descriptionFileName) && askYesNo(boxes::notTextFile) != 1)
        return false;
    bool written = writeDescriptionFile(descriptionFileName);
    // Runs after a failed write too, because the read-only question may have lifted the attribute
    // before the write went wrong.
    restoreAttributes(descriptionFileName);
    if (written) {
        waitTicks(5);
        descriptionLoaded = true;
    }
    eraseWritingMessage();
    return written;
}

void resetDescriptionModule() {
    std::memset(descriptionText, 0, sizeof descriptionText);
    descriptionFileName[0] = 0;
    descriptionIndex = 0;
    descriptionEditable = descriptionLoaded = false;
}

} // namespace kav
