// env/viewing/viewer_launch.cpp — programFor, the viewing request and the mode preset.
#include "env/viewing/viewer_launch.h"

#include <cstring>
#include <string>

#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/buttons.h"
#include "env/critical_error.h"
#include "env/message_boxes.h"
#include "env/screen/mouse.h"
#include "env/startup.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/ports.h"
#include "pc/vesa.h"
#include "pc/vga.h"

namespace kav {

namespace {

constexpr uint16_t kSequencer = 0x3C4, kGraphics = 0x3CE, kCrtc = 0x3D4, kMiscOutput = 0x3C2;
constexpr uint16_t kSecuredHeaderRead = 13;

uint8_t readRegister(uint16_t port, uint8_t index) {
    pc::outb(port, index);
    return pc::inb(uint16_t(port + 1));
}

void writeRegister(uint16_t port, uint8_t index, uint8_t value) {
    pc::outb(port, index);
    pc::outb(uint16_t(port + 1), value);
}

// All four planes enabled for writing and the whole 64 KiB window cleared.
void clearVideoMemory() {
    writeRegister(kSequencer, 0x02, 0x0F);
    static const uint8_t zeros[0x1000] = {};
    for (uint32_t offset = 0; offset < 0x10000; offset += sizeof zeros)
        pc::vga::writeBlock(offset, zeros, sizeof zeros);
}

// Mode 13h with chain-4 and odd/even off: the 320-wide 256-colour modes in four planes.
void unchainMode13() {
    pc::bios::setVideoMode(0x13);
    writeRegister(kSequencer, 0x04, uint8_t((readRegister(kSequencer, 0x04) & ~0x08) | 0x04));
    writeRegister(kGraphics, 0x05, uint8_t(readRegister(kGraphics, 0x05) & ~0x10));
    writeRegister(kGraphics, 0x06, uint8_t(readRegister(kGraphics, 0x06) & ~0x02));
    clearVideoMemory();
    writeRegister(kCrtc, 0x14, uint8_t(readRegister(kCrtc, 0x14) & ~0x40));
    writeRegister(kCrtc, 0x17, uint8_t(readRegister(kCrtc, 0x17) | 0x40));
}

// 360x480 in 256 colours: mode 13h with the 28 MHz dot clock and 480 lines.
void setMode360x480() {
    static const uint8_t crtcValues[][2] = {
        {0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A},
        {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA}, {0x11, 0xAC}, {0x12, 0xDF},
        {0x13, 0x2D}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3}};
    pc::bios::setVideoMode(0x13);
    writeRegister(kSequencer, 0x04, 0x06);
    writeRegister(kSequencer, 0x00, 0x01);
    pc::outb(kMiscOutput, 0xE7);
    writeRegister(kSequencer, 0x00, 0x03);
    writeRegister(kCrtc, 0x11, uint8_t(readRegister(kCrtc, 0x11) & ~0x80));
    for (const auto& entry : crtcValues)
        writeRegister(kCrtc, entry[0], entry[1]);
    clearVideoMemory();
}

// Mode information (window attributes at 2 and 3: bit 0 exists, bit 1 readable, bit 2
// writable; granularity at 4 and window size at 6, in KiB), then set mode.
bool setVesaMode(uint16_t mode) {
    uint8_t information[256] = {};
    if (pc::vesa::modeInfo(mode, information) != pc::vesa::kSuccess)
        return false;
    uint8_t windowA = information[2], windowB = information[3];
    bool writable = (windowA & 0x05) == 0x05 || (windowB & 0x05) == 0x05;
    bool readable = (windowA & 0x03) == 0x03 || (windowB & 0x03) == 0x03;
    if (!writable || !readable)
        return false;
    uint16_t granularity = uint16_t(information[4] | information[5] << 8);
    uint16_t windowSize = uint16_t(information[6] | information[7] << 8);
    if (granularity > windowSize)
        return false;
    return pc::vesa::setMode(mode) == pc::vesa::kSuccess;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The base name of a display field: up to its first space, at most eight characters.
int baseNameLength(const char displayField[12]) {
    int length = 0;
    while (length < 8 && displayField[length] != ' ' && displayField[length] != 0)
        ++length;
    return length;
}

bool sameLetters(const char* a, const char* b) {
    return std::memcmp(a, b, 3) == 0;
}

// Bytes 2 to 4 of the secured file's header; false when it cannot be read.
bool readSecuredFormat(const char displayField[12], char letters[3]) {
    char name[13] = {};
    int length = baseNameLength(displayField);
    std::memcpy(name, displayField, size_t(length));
    std::memcpy(name + length, ".sec", 4);
    criticalErrorFlag = 0;
    uint16_t handle = 0;
    if (pc::dos::open(name, 0, handle) != pc::dos::Ok || criticalErrorFlag) {
        criticalErrorFlag = 0;
        return false;
    }
    uint8_t header[kSecuredHeaderRead] = {};
    uint16_t done = 0;
    uint16_t error = pc::dos::read(handle, header, kSecuredHeaderRead, done);
    pc::dos::close(handle);
    bool failed = error != pc::dos::Ok || criticalErrorFlag || done < 5;
    criticalErrorFlag = 0;
    if (failed)
        return false;
    std::memcpy(letters, header + 2, 3);
    return true;
}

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

void appendText(char* tail, size_t& length, const char* text) {
    size_t add = std::strlen(text);
    if (length + add >= size_t(pb::viewerCommandTailSize))
        add = size_t(pb::viewerCommandTailSize) - 1 - length;
    std::memcpy(tail + length, text, add);
    length += add;
}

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
    if (directoryLength > 0 && directory[directoryLength - 1] != '\\')
        path[length++] = '\\';
    const char* name = viewerProgramName(program);
    std::memcpy(path + length, name, std::strlen(name));
}

constexpr uint16_t kAccessDenied = 1;

// Back to the main screen after a hand-over that did not take place.
void abandonViewing(bool modeWasSet, uint16_t errorCode) {
    if (modeWasSet)
        pc::bios::setVideoMode(0x12);
    initMouse();
    mouseHookRemoved = false;
    setMousePosition(block::savedMouseX, block::savedMouseY);
    block::mouseX = block::savedMouseX;
    block::mouseY = block::savedMouseY;
    redrawMainScreen();
    if (errorCode != 0)
        showBox(boxes::viewerStartFailed(errorCode));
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
    static const char* const known[] = {"PCX", "PCC", "TIF", "GIF", "JIF", "JPG", "EPS"};
    for (const char* format : known)
        if (sameLetters(letters, format))
            return programForExtension(format);
    return ViewerProgram::None;
}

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
        appendText(tail, length, "/R 4 /greyscale  /thumb ");
    } else {
        appendText(tail, length, "/R ");
        appendText(tail, length, std::to_string(unsigned(block::viewerMode)).c_str());
        appendText(tail, length, " ");
        static const char* const colourModes[3] = {"/onepass ", "/twopass ", "/greyscale "};
        appendText(tail, length, colourModes[block::colourMode > 2 ? 0 : block::colourMode]);
        appendText(tail, length, "/centre /aspect ");
        appendText(tail, length, block::ditherOn ? "/dither " : "/nodither ");
    }
    buildProgramPath(program);
}

bool presetVideoMode() {
    static const uint8_t biosModes[5] = {0, 0x0D, 0x0E, 0x10, 0x12};
    uint16_t mode = block::viewerMode;
    if (mode >= 1 && mode <= 4) {
        pc::bios::setVideoMode(biosModes[mode]);
        return true;
    }
    if (mode == 5 || mode == 6) {
        unchainMode13();
        if (mode == 6) // no line doubling: 400 lines
            writeRegister(kCrtc, 0x09, uint8_t(readRegister(kCrtc, 0x09) & ~0x1F));
        return true;
    }
    if (mode == 7) {
        setMode360x480();
        return true;
    }
    if (mode >= 8 && mode <= 31 && mode != 14)
        return setVesaMode(block::vesaMode);
    return false;
}

void viewSelected() {
    if (block::listSelectedIndex <= browserList.lastDirIndex)
        return;
    hideCursor();
    std::memset(block::bytes(pb::viewerCommandTail), 0, pb::viewerCommandTailSize);
    block::savedMouseX = block::mouseX;
    block::savedMouseY = block::mouseY;
    if (mousePresent()) {
        removeMouseHook();
        mouseHookRemoved = true;
    }
    const BrowserEntry& entry = browserEntry(block::listSelectedIndex);
    ViewerProgram program = programFor(entry.displayName);
    if (program == ViewerProgram::None) {
        abandonViewing(false, kAccessDenied);
        return;
    }
    if (!presetVideoMode()) {
        abandonViewing(true, 0);
        return;
    }
    buildViewerRequest(entry.displayName, program, false);
    endEnvironment();
}

void viewFromListEntry() {
    block::viewFromList = 1;
    viewSelected();
    block::viewFromList = 0;
}

} // namespace kav
