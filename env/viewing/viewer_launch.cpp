// env/viewing/viewer_launch.cpp — programFor, the viewing request and the mode preset.
#include "env/viewing/viewer_launch.h"

#include <cstring>
#include <string>

#include "common/video_mode_preset.h"
#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/buttons.h"
#include "env/critical_error.h"
#include "env/message_boxes.h"
#include "env/screen/mouse.h"
#include "env/startup.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"

namespace kav {

namespace {

// Only bytes 2 to 4 of these are used; the rest of the read serves as a length check.
constexpr uint16_t kSecuredHeaderRead = 13;

// Plain ASCII letters only: 'G' becomes 'g', while digits, spaces and every other character pass
// unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The base name of a display field: up to its first space, at most eight characters.
int baseNameLength(const char displayField[12]) {
    int length = 0;
    // The limit of eight comes first in the test, so a full eight-letter name ends the loop
    // without a look at the character behind it.
    while (length < 8 && displayField[length] != ' ' && displayField[length] != 0)
        ++length;
    return length;
}

// Compares exactly three bytes, so neither side needs a terminator. Case counts: a caller that
// wants it ignored must lower the letters first.
bool sameLetters(const char* a, const char* b) {
    return std::memcmp(a, b, 3) == 0;
}

// Bytes 2 to 4 of the secured file's header; false when its first 13 bytes cannot be read.
bool readSecuredFormat(const char displayField[12], char letters[3]) {
    // Eight letters, ".sec" and the terminator make 13. The four bytes copied below leave out the
    // terminator, which comes from this zero fill.
    char name[13] = {};
    int length = baseNameLength(displayField);
    std::memcpy(name, displayField, size_t(length));
    std::memcpy(name + length, ".sec", 4);
    // Cleared first, because the test after the open reads the flag too, and one left set by an
    // earlier operation would make a good open look failed.
    criticalErrorFlag = 0;
    uint16_t handle = 0;
    if (pc::dos::open(name, 0, handle) != pc::dos::Ok || criticalErrorFlag) {
        criticalErrorFlag = 0;
        return false;
    }
    uint8_t header[kSecuredHeaderRead] = {};
    uint16_t done = 0;
    uint16_t error = pc::dos::read(handle, header, kSecuredHeaderRead, done);
    // Closed before the result is judged, so a failed or short read does not leave the handle
    // open.
    pc::dos::close(handle);
    // A file shorter than the header part read here is no secured file.
    bool failed = error != pc::dos::Ok || criticalErrorFlag || done < kSecuredHeaderRead;
    criticalErrorFlag = 0;
    if (failed)
        return false;
    // Written on success only; after false the caller's letters are still unset and must not be
    // read.
    std::memcpy(letters, header + 2, 3);
    return true;
}

// Only the value 1 counts as present; any other flag value makes the program unavailable.
bool available(ViewerProgram program) {
    switch (program) {
    case ViewerProgram::Jpeg:
        return block::hasJpegViewer == 1;
    case ViewerProgram::Gif:
        return block::hasGifViewer == 1;
    case ViewerProgram::Tif:
        return block::hasTifViewer == 1;
    case ViewerProgram::Pcx:
        return block::hasPcxViewer == 1;
    case ViewerProgram::None:
        break;
    }
    return false;
}

// Text that does not fit is cut so that the last byte of the zero-filled tail stays 0 as its
// terminator. With three bytes left, a five-letter text is cut to two.
void appendText(char* tail, size_t& length, const char* text) {
    size_t add = std::strlen(text);
    if (length + add >= size_t(pb::viewerCommandTailSize))
        add = size_t(pb::viewerCommandTailSize) - 1 - length;
    std::memcpy(tail + length, text, add);
    length += add;
}

// Drive number 2 with the directory "KAV" and the Gif program gives "C:\KAV\gif.exe". An empty
// directory gives "C:\gif.exe". The zero fill supplies the terminator.
void buildProgramPath(ViewerProgram program) {
    char* path = reinterpret_cast<char*>(block::bytes(pb::viewerProgramPath));
    std::memset(path, 0, pb::viewerProgramPathSize);
    const char* directory = reinterpret_cast<const char*>(block::bytes(pb::homeDirectory));
    size_t directoryLength = strnlen(directory, pb::homeDirectorySize - 1);
    size_t length = 0;
    path[length++] = char('A' + block::bytes(pb::homeDrive)[0]);
    path[length++] = ':';
    path[length++] = '\\';
    std::memcpy(path + length, directory, directoryLength);
    length += directoryLength;
    // A directory that already ends in a backslash gets no second one, and an empty one relies on
    // the backslash behind the drive.
    if (directoryLength > 0 && directory[directoryLength - 1] != '\\')
        path[length++] = '\\';
    const char* name = viewerProgramName(program);
    std::memcpy(path + length, name, std::strlen(name));
}

// The code a hand-over without a usable program is abandoned with: any code but 2 and 8
// gives "Access to child program denied".
constexpr uint16_t kNoUsableProgram = 1;

// Back to the main screen after a hand-over that did not take place.
void abandonViewing(bool modeWasSet, uint16_t errorCode) {
    if (modeWasSet)
        pc::bios::setVideoMode(0x12);
    // Undoes the removeMouseHook of viewSelected, then puts the pointer back where it was saved
    // before the hand-over.
    initMouse();
    setMousePosition(block::savedMouseX, block::savedMouseY);
    block::mouseX = block::savedMouseX;
    block::mouseY = block::savedMouseY;
    redrawMainScreen();
    // Shown after the redraw, which would otherwise paint over the box. Code 0 means return
    // without a message.
    if (errorCode != 0)
        showBox(boxes::viewerStartFailed(errorCode));
    // A start from the list leaves the focus alone; any other start puts it on the View button.
    if (block::viewFromList != 1)
        setFocus(focus::View);
}

} // namespace

const char* viewerProgramName(ViewerProgram program) {
    switch (program) {
    case ViewerProgram::Jpeg:
        return "jpeg.exe";
    case ViewerProgram::Gif:
        return "gif.exe";
    case ViewerProgram::Tif:
        return "tif.exe";
    case ViewerProgram::Pcx:
        return "pcx.exe";
    case ViewerProgram::None:
        break;
    }
    return "";
}

ViewerProgram programForExtension(const char extension[3]) {
    char text[3] = {lower(extension[0]), lower(extension[1]), lower(extension[2])};
    if (sameLetters(text, "jpg") || sameLetters(text, "jif"))
        return ViewerProgram::Jpeg;
    if (sameLetters(text, "gif"))
        return ViewerProgram::Gif;
    if (sameLetters(text, "tif") || sameLetters(text, "eps"))
        return ViewerProgram::Tif;
    if (sameLetters(text, "pcx") || sameLetters(text, "pcc"))
        return ViewerProgram::Pcx;
    return ViewerProgram::None;
}

// The header's letters are upper case; a header in any other case names no format.
ViewerProgram programForSecuredFormat(const char letters[3]) {
    // The exact match comes before programForExtension, which ignores case: "EPS" goes on and
    // gives Tif, while "Eps" stops here with None.
    static const char* const known[] = {"PCX", "PCC", "TIF", "GIF", "JIF", "JPG", "EPS"};
    for (const char* format : known)
        if (sameLetters(letters, format))
            return programForExtension(format);
    return ViewerProgram::None;
}

// Availability is tested last, so a secured file is opened and read at each call, even when no
// viewer is present.
ViewerProgram programFor(const char displayField[12]) {
    const char* extension = displayField + 9;
    ViewerProgram program = ViewerProgram::None;
    if (sameLetters(extension, "sec")) {
        char letters[3];
        if (readSecuredFormat(displayField, letters))
            program = programForSecuredFormat(letters);
    } else {
        program = programForExtension(extension);
    }
    return available(program) ? program : ViewerProgram::None;
}

ViewerProgram programFor(const BrowserEntry& entry) {
    return programFor(entry.displayName);
}

void buildViewerRequest(bool thumbnail) {
    const BrowserEntry& entry = browserEntry(block::listSelectedIndex);
    buildViewerRequest(entry.displayName, programFor(entry), thumbnail);
}

void buildViewerRequest(const char displayField[12], ViewerProgram program, bool thumbnail) {
    char* tail = reinterpret_cast<char*>(block::bytes(pb::viewerCommandTail));
    std::memset(tail, 0, pb::viewerCommandTailSize);
    size_t length = 0;
    appendText(tail, length, " ");
    int baseLength = baseNameLength(displayField);
    for (int i = 0; i < baseLength; ++i)
        tail[length++] = lower(displayField[i]);
    const char extension[5] = {'.', lower(displayField[9]), lower(displayField[10]),
                               lower(displayField[11]), 0};
    appendText(tail, length, extension);
    appendText(tail, length, " / ");
    if (thumbnail) {
        // A thumbnail run takes fixed options and ignores the mode, colour and dither settings in
        // the block.
        appendText(tail, length, "/R 4 /greyscale  /thumb ");
    } else {
        appendText(tail, length, "/R ");
        appendText(tail, length, std::to_string(unsigned(block::viewerMode)).c_str());
        appendText(tail, length, " ");
        static const char* const colourModes[3] = {"/onepass ", "/twopass ", "/greyscale "};
        // A colour mode above 2 falls back to "/onepass ", which keeps the index inside the table.
        appendText(tail, length, colourModes[block::colourMode > 2 ? 0 : block::colourMode]);
        appendText(tail, length, "/centre /aspect ");
        appendText(tail, length, block::ditherOn ? "/dither " : "/nodither ");
    }
    buildProgramPath(program);
}

bool presetVideoMode() {
    return presetVideoModeNumber(block::viewerMode, block::vesaMode);
}

void viewSelected() {
    // Leaves before the cursor, mouse or block is touched, so nothing has to be restored.
    if (block::listSelectedIndex <= browserList.lastDirIndex)
        return;
    hideCursor();
    // buildViewerRequest clears the tail again; this clearing matters when the hand-over is
    // abandoned, as no earlier request then stays in the block.
    std::memset(block::bytes(pb::viewerCommandTail), 0, pb::viewerCommandTailSize);
    block::savedMouseX = block::mouseX;
    block::savedMouseY = block::mouseY;
    removeMouseHook();
    const BrowserEntry& entry = browserEntry(block::listSelectedIndex);
    ViewerProgram program = programFor(entry.displayName);
    // Tested before the mode preset, so a file without a usable program never changes the video
    // mode, hence the false.
    if (program == ViewerProgram::None) {
        abandonViewing(false, kNoUsableProgram);
        return;
    }
    if (!presetVideoMode()) {
        abandonViewing(true, 0);
        return;
    }
    buildViewerRequest(entry.displayName, program, false);
    endEnvironment();
}

// viewSelected returns only after an abandoned hand-over, so the reset runs only then. When the
// viewer is started, the flag is still 1 as endEnvironment is called.
void viewFromListEntry() {
    block::viewFromList = 1;
    viewSelected();
    block::viewFromList = 0;
}

} // namespace kav
