// env/fatal_errors.cpp — fatal reports through DOS on a text screen.
#include "env/fatal_errors.h"

#include <cstring>

#include "env/files/file_services.h"
#include "env/memory_blocks.h"
#include "env/screen/keyboard.h"
#include "env/startup.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"

namespace kav {

namespace {

// Ends the program with a report on a text screen. Each fatal code selects an array of lines
// closed by nullptr, which fatalError prints through DOS after switching to text mode and closing
// the file slots. Both fatal functions then wait for a key and call endEnvironment. checkBuffer
// comes here too when an address lies too low.
const char* const invalidDriveText[] = {"Invalid drive code", nullptr};
const char* const pathText[] = {"Path not found", nullptr};
const char* const memoryText[] = {"Insufficient memory to run KAV",
                                  "We suggest you remove any unnecessary",
                                  "TSR's or drivers, and then try again.", nullptr};
const char* const noLauncherText[] = {"This program uses KAV.EXE and cannot be run alone", nullptr};
const char* const unknownText[] = {"Unknown Program Error", nullptr};

void printLine(const char* text) {
    pc::dos::writeText(text, uint16_t(std::strlen(text)));
    pc::dos::writeText("\r\n", 2);
}

} // namespace

const char* const* fatalText(uint8_t code) {
    switch (code) {
    case fatal::InvalidDriveCode:
        return invalidDriveText;
    case fatal::PathNotFound:
        return pathText;
    case fatal::InsufficientMemory:
        return memoryText;
    case fatal::NoLauncher:
        return noLauncherText;
    default:
        return unknownText;
    }
}

void setFatalTextMode() {
    // Bits 4 and 5 hold the initial video mode: a word of 0x0010 gives 1 and so mode 0, while
    // 0x0020 gives 2 and mode 3.
    bool fortyColumns = ((pc::bios::equipmentWord() >> 4) & 3) == 1;
    pc::bios::setVideoMode(fortyColumns ? 0x00 : 0x03);
}

void fatalError(uint8_t code) {
    waitInputIdle();
    setFatalTextMode();
    closeAllSlots();
    for (const char* const* line = fatalText(code); *line; ++line)
        printLine(*line);
    printLine("");
    pc::dos::writeText("Press any key", 13);
    waitInputIdle();
    readKey();
    endEnvironment();
}

void fatalMemoryError(const char* message) {
    pc::bios::setVideoMode(0x03);
    printLine(message);
    readKey();
    endEnvironment();
}

void checkBuffer(uint32_t address) {
    // A segment times 16 is a linear address, so PSP 0x1234 gives 0x12340. A block segment of 0
    // leaves the PSP as the limit.
    uint32_t lowest = uint32_t(pc::dos::getPsp()) << 4;
    uint16_t block = lowestBlockSegment();
    if (block != 0 && (uint32_t(block) << 4) < lowest)
        lowest = uint32_t(block) << 4;
    if (address < lowest)
        fatalError(fatal::InsufficientMemory);
}

} // namespace kav
