// viewer/viewer_main.cpp — start-up, the main sequence of one picture, and the end.
#include "viewer/viewer_main.h"

#include "common/speaker_tone.h"
#include "pc/bios/bios.h"
#include "pc/bios/mouse.h"
#include "pc/dos/dos.h"
#include "viewer/backing_store.h"
#include "viewer/colour_convert.h"
#include "viewer/errors.h"
#include "viewer/memory_manager.h"
#include "viewer/option_line.h"
#include "viewer/picture_input.h"
#include "viewer/quantize_helpers.h"
#include "viewer/viewer_settings.h"

namespace viewer {

// Runs one picture from start to exit: it sets up the shared state, parses the options, opens the
// file, lets the format module decode it, then cleans up and terminates with an exit code. The
// format table supplies the decoding and thumbnail steps. Start-up must come first, since it
// resets the settings that the option line fills and allocates readBuffer after the memory manager
// is ready.
uint8_t* readBuffer = nullptr;

namespace {

// With the PC timer's 1193182 Hz clock, 810 gives about 1473 Hz and 510 about 2340 Hz.
constexpr uint16_t kFirstToneDivisor = 810;
constexpr uint16_t kSecondToneDivisor = 510;

// Waits for the count to change, so it can take less than a full tick; testing for equality also
// copes with the reset at midnight.
void waitOneTick() {
    const uint32_t start = pc::bios::ticksSinceMidnight();
    while (pc::bios::ticksSinceMidnight() == start) {
    }
}

[[noreturn]] void cannotOpen() {
    switchToTextMode();
    showText("Can't open : ", 2, 0);
    // Column 13 follows the 13 characters of the label.
    showText(settings.fileName, 2, 13);
    waitForKeyOrClick();
    removeCriticalErrorHandler();
    pc::dos::terminate(exitError);
}

// Back to the state right after the option line, with everything of the refused attempt
// released and the picture file at its start, for a new attempt with smaller row groups.
void startPictureAgain(const ViewerSettings& parsed) {
    awaitHelpers();
    release_all();
    deleteTemporaryFiles();
    initMemoryManager();
    initBackingStore();
    initPictureInput();
    settings = parsed;
    inputComponents = 3;
    readBuffer = static_cast<uint8_t*>(new_small(readBufferBytes));
    seekFile(pictureHandle, 0);
}

// Decodes and shows the picture. The first attempt makes exactly the requests of groups of
// 16 rows; only when base memory refuses one of them before the first row is shown does
// the picture start again, with groups of one row, and once more with the one-pass
// quantizer mapping after decoding (memory_manager.h).
void decodeWithRowGroups(const PictureFormat& format) {
    const ViewerSettings parsed = settings;
    for (int attempt = 0; attempt < 2; ++attempt) {
        setRowGroupRows(attempt == 0 ? fullRowGroupRows : 1);
        armRestartOnRefusal(true);
        try {
            format.decodePicture(preparePictureInput(format));
            armRestartOnRefusal(false);
            return;
        } catch (const BaseMemoryRefused&) {
            startPictureAgain(parsed);
        }
    }
    // A refusal now ends the run with its message.
    setRowGroupRows(1);
    setMapAfterDecoding(true);
    format.decodePicture(preparePictureInput(format));
}

} // namespace

void soundEndSignal() {
    kav::setToneDivisor(kFirstToneDivisor);
    kav::speakerOn();
    waitOneTick();
    kav::setToneDivisor(kSecondToneDivisor);
    waitOneTick();
    kav::speakerOff();
}

void startViewer() {
    uint16_t buttons = 0;
    mousePresent = pc::mouse::reset(buttons);
    installCriticalErrorHandler();

    messageNumber = 0;
    messageRow = 0;
    initMemoryManager();
    initBackingStore();
    initPictureInput();
    settings = ViewerSettings{};
    inputComponents = 3;
    readBuffer = static_cast<uint8_t*>(new_small(readBufferBytes));
}

FileKind preparePictureInput(const PictureFormat& format) {
    const FileKind kind = fileKindOf(settings.fileName, format.extensionLetter);
    if (kind == FileKind::Secured)
        openSecuredPicture(format.securedFormats, maxSecuredFormats);
    return kind;
}

void runViewer(const PictureFormat& format) {
    startViewer();
    parseOptionLine();

    if (pc::dos::open(settings.fileName, 0, pictureHandle) != 0)
        cannotOpen();

    decodeWithRowGroups(format);

    if (settings.thumbnailRun == 0)
        soundEndSignal();
    closeFile(pictureHandle);
    deleteTemporaryFiles();

    if (settings.thumbnailRun != 0) {
        format.finishThumbnail();
        removeCriticalErrorHandler();
        pc::dos::terminate(exitShown);
    }
    waitForKeyOrClick();
    switchToTextMode();
    removeCriticalErrorHandler();
    pc::dos::terminate(exitShown);
}

} // namespace viewer
