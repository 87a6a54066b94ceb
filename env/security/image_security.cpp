// env/security/image_security.cpp — runImageSecurity, Encrypt, Decrypt and their checks,
// the work blocks and the clean-up on every path.
#include "env/security/image_security.h"

#include <cstring>
#include <string_view>

#include "common/file_replacement.h"
#include "common/secured_format.h"
#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/browser/scroll_box.h"
#include "env/buttons.h"
#include "env/critical_error.h"
#include "env/files/file_services.h"
#include "env/info/header_probes.h"
#include "env/info/probe_file.h"
#include "env/message_boxes.h"
#include "env/screen/drawing.h"
#include "env/screen/layout.h"
#include "env/screen/mouse.h"
#include "env/security/password_dialog.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace kav {

namespace {

namespace message {
constexpr uint8_t CannotOpen = 8, WriteProtected = 12, CannotClose = 16, CannotRead = 17,
                  BlocksDestroyed = 18, NoBaseMemory = 19, CannotRelease = 21, CannotWrite = 22,
                  CannotCreateFormat = 23, NotValidFormat = 24, CannotMove = 25,
                  CannotCreateSecured = 28;
}

constexpr std::string_view notValidSecuredText = "File Error!, Not a valid\n\r    KAV Secured file";
constexpr std::string_view pictureExistsText = " File already exists,\n\rOverwrite picture file";

// In the layout of the numbered messages and of the other question boxes.
const MessageBox notValidSecured = {{21, 204, 60, 266},
                                    {172, 205, 290, 60},
                                    notValidSecuredText.data(),
                                    uint16_t(notValidSecuredText.size()),
                                    28,
                                    210,
                                    false,
                                    colour::Red,
                                    ButtonSet::Ok,
                                    240};
const MessageBox pictureExists = {{23, 200, 60, 265},
                                  {185, 200, 260, 60},
                                  pictureExistsText.data(),
                                  uint16_t(pictureExistsText.size()),
                                  28,
                                  205,
                                  false,
                                  colour::Red,
                                  ButtonSet::YesNo,
                                  235};

enum class Kind : uint8_t { Gif, Jpeg, Pcx, Tiff, Eps };

struct Format {
    char extension[4]; // as the list shows it
    char name[4];      // as the secured header records it
    Kind kind;
};

// The pictures that are secured, and "EPS", which a secured file may record.
constexpr Format kFormats[] = {{"gif", "GIF", Kind::Gif},  {"jpg", "JPG", Kind::Jpeg},
                               {"jif", "JIF", Kind::Jpeg}, {"pcx", "PCX", Kind::Pcx},
                               {"pcc", "PCC", Kind::Pcx},  {"tif", "TIF", Kind::Tiff},
                               {"eps", "EPS", Kind::Eps}};

const Format* formatByExtension(const char* extension) {
    for (const Format& format : kFormats)
        if (std::memcmp(format.extension, extension, 3) == 0)
            return &format;
    return nullptr;
}

const Format* formatByName(const char* name) {
    for (const Format& format : kFormats)
        if (std::memcmp(format.name, name, 3) == 0)
            return &format;
    return nullptr;
}

constexpr uint16_t kBlock = secured::securedBlockSize;
constexpr uint16_t kPcxHeaderSize = 128;
constexpr uint32_t kSmallestSecured = secured::securedHeaderSize + secured::securedBlockSize;

// The two 4096-byte work blocks of one operation, taken from DOS and given back at its end.
struct WorkBlocks {
    uint16_t segments[2] = {0, 0};
    uint8_t* plain = nullptr; // the block being built or deciphered
    uint8_t* spare = nullptr; // the start of the source while it is tested
};

bool allocateWorkBlocks(WorkBlocks& blocks) {
    for (uint16_t& segment : blocks.segments) {
        uint16_t largest = 0;
        uint16_t error = pc::dos::allocateMemory(uint16_t((kBlock + 32) / 16), segment, largest);
        if (dosFailed(error)) {
            segment = 0;
            showErrorBox(error == pc::dos::ArenaTrashed ? message::BlocksDestroyed
                                                        : message::NoBaseMemory);
            return false;
        }
    }
    blocks.plain = pc::real(blocks.segments[0], 0);
    blocks.spare = pc::real(blocks.segments[1], 0);
    return true;
}

void releaseWorkBlocks(WorkBlocks& blocks) {
    bool failed = false;
    for (int i = 1; i >= 0; --i) {
        if (blocks.segments[i] != 0 && dosFailed(pc::dos::freeMemory(blocks.segments[i])))
            failed = true;
        blocks.segments[i] = 0;
    }
    blocks.plain = blocks.spare = nullptr;
    if (failed)
        showErrorBox(message::CannotRelease);
}

// What one operation holds; endOperation gives it all back.
struct Operation {
    char sourceName[13] = {};
    char targetName[13] = {};
    WorkBlocks blocks;
    FileReplacement replacement{};
    bool attributesLifted = false;
};

void endOperation(Operation& operation) {
    outputFileHandle = 0;
    abandonReplacement(operation.replacement);
    closeCurrentFile();
    if (operation.attributesLifted)
        restoreAttributes(operation.targetName);
    operation.attributesLifted = false;
    releaseWorkBlocks(operation.blocks);
}

// False after showing `code`: the common ending of a failed step.
bool fail(uint8_t code) {
    showErrorBox(code);
    return false;
}

// The selected entry's name with another extension.
void selectedName(const char* extension, char name[13]) {
    probe::rebuildName(extension);
    std::memcpy(name, probe::fileName, sizeof probe::fileName);
}

bool openSource(const char* name) {
    closeCurrentFile();
    uint16_t handle = 0;
    if (dosFailed(pc::dos::open(name, 0, handle)))
        return fail(message::CannotOpen);
    currentFileHandle = handle;
    return true;
}

// Reads up to `count` bytes of the current file; `done` says how many came.
bool readCurrent(uint8_t* into, uint16_t count, uint16_t& done) {
    done = 0;
    if (dosFailed(pc::dos::read(currentFileHandle, into, count, done)))
        return fail(message::CannotRead);
    return true;
}

bool seekCurrent(int32_t offset, uint8_t origin = 0) {
    uint32_t position = 0;
    if (dosFailed(pc::dos::seek(currentFileHandle, origin, offset, position)))
        return fail(message::CannotMove);
    return true;
}

// The first bytes of `name`, read with the file opened and closed again; false when it
// could not be opened or read (shows nothing).
bool peekFile(const char* name, uint8_t* into, uint16_t count, uint16_t& done) {
    done = 0;
    uint16_t handle = 0;
    if (dosFailed(pc::dos::open(name, 0, handle)))
        return false;
    bool read = !dosFailed(pc::dos::read(handle, into, count, done));
    dosFailed(pc::dos::close(handle));
    return read;
}

bool fileExists(const char* name) {
    uint16_t attributes = 0;
    return !dosFailed(pc::dos::getAttributes(name, attributes));
}

bool carriesPalette(const uint8_t* pcxHeader) {
    return pcxHeader[3] == 8 && pcxHeader[65] == 1;
}

// The checks before the dialog: the selected file's size, a writable drive and room for
// `required` bytes.
bool checksBefore(uint32_t& required, bool encrypting, bool pcxWithPalette) {
    if (!checkSourceSize())
        return false;
    if (checkWriteProtect() == DriveWrite::WriteProtected)
        return fail(message::WriteProtected);
    required = requiredSpace;
    if (encrypting)
        required += secured::securedHeaderSize + secured::passwordFieldSize +
                    (pcxWithPalette ? secured::paletteCopySize : 0);
    return checkFreeSpace(required);
}

// Creates the temporary file for `targetName`; a read-only target is written only after
// the read-only question's Yes (its attributes come back at the end).
bool beginTarget(Operation& operation, uint8_t cannotCreate) {
    for (;;) {
        uint16_t error = beginReplacement(operation.targetName, operation.replacement);
        if (error == pc::dos::AccessDenied && !operation.attributesLifted &&
            askOverwriteReadOnly(operation.targetName) == ReadOnlyAnswer::Retry) {
            operation.attributesLifted = true;
            continue;
        }
        if (dosFailed(error))
            return fail(cannotCreate);
        outputFileHandle = operation.replacement.handle;
        return true;
    }
}

bool writeTarget(Operation& operation, const void* data, uint16_t count) {
    if (dosFailed(writeReplacement(operation.replacement, data, count)))
        return fail(message::CannotWrite);
    return true;
}

// Closes the source and puts the complete new file in the target's place.
bool finishTarget(Operation& operation) {
    if (!closeCurrentFile())
        return fail(message::CannotClose);
    outputFileHandle = 0;
    if (dosFailed(finishReplacement(operation.replacement)))
        return fail(message::CannotClose);
    return true;
}

// Whether the source starts as its format says: "GIF8", FF D8 FF E0, a TIFF header in
// Intel or Motorola order (the viewer shows both) or a PCX header.
bool validFormat(Kind kind, const uint8_t* start, uint16_t got) {
    switch (kind) {
    case Kind::Gif:
        return got >= 4 && std::memcmp(start, "GIF8", 4) == 0;
    case Kind::Jpeg:
        // The start of image and a marker: a JFIF file's APP0 (E0), a camera's Exif APP1
        // (E1), or any other segment a writer puts first.
        return got >= 4 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF &&
               start[3] != 0x00;
    case Kind::Tiff:
        return got >= 4 &&
               ((start[0] == 'I' && start[1] == 'I' && (start[2] | start[3] << 8) == 42) ||
                (start[0] == 'M' && start[1] == 'M' && (start[2] << 8 | start[3]) == 42));
    case Kind::Pcx:
        return got == kPcxHeaderSize && start[0] == 0x0A;
    case Kind::Eps:
        return false;
    }
    return false;
}

// An existing secured file of the same name is overwritten without a question only when it
// holds a secured picture of the source's own format.
bool mayOverwriteSecured(const char* targetName, const Format& format) {
    if (!fileExists(targetName))
        return true;
    uint8_t start[5] = {};
    uint16_t got = 0;
    uint16_t handle = 0;
    if (dosFailed(pc::dos::open(targetName, 0, handle)))
        return true; // creating it will tell
    bool read = !dosFailed(pc::dos::read(handle, start, 5, got));
    dosFailed(pc::dos::close(handle));
    if (!read)
        return fail(message::CannotRead);
    if (got == 5 && std::memcmp(start, "VZ", 2) == 0 && std::memcmp(start + 2, format.name, 3) == 0)
        return true;
    return askYesNo(boxes::notSecuredFile) == 1;
}

// The work of Encrypt after the dialog; false when it ended early (its message shown).
bool encryptWork(Operation& operation, const Format& format, const uint8_t key[]) {
    secured::SecuredFileHeader header{};
    std::memcpy(header.signature, "VZ", 2);
    std::memcpy(header.format, format.name, 3);
    header.constant = 1;
    std::memcpy(header.key, key, secured::keyBytes);
    // The probe opens and closes the file in the current slot itself.
    if (format.kind == Kind::Gif)
        header.info.gif = gifInfoRecord(collectHeaderFacts(probeGif));
    else if (format.kind == Kind::Tiff)
        header.info.tiff = tiffInfoRecord(collectHeaderFacts(probeTiff));

    if (!allocateWorkBlocks(operation.blocks) || !openSource(operation.sourceName))
        return false;
    uint8_t* plain = operation.blocks.plain;
    uint8_t* start = operation.blocks.spare;
    uint16_t got = 0;
    uint16_t testLength = format.kind == Kind::Pcx ? kPcxHeaderSize : 4;
    if (!readCurrent(start, testLength, got))
        return false;
    if (!validFormat(format.kind, start, got))
        return fail(message::NotValidFormat);
    if (format.kind == Kind::Pcx)
        header.paletteFlag = carriesPalette(start) ? 1 : 0;
    if (!mayOverwriteSecured(operation.targetName, format))
        return false;
    if (!beginTarget(operation, message::CannotCreateSecured) ||
        !writeTarget(operation, &header, sizeof header))
        return false;

    // The first block: the password field, the palette copy of a PCX that has one, and
    // the source from its first byte.
    uint16_t prefix = secured::sourceStreamOffset(header);
    std::memcpy(plain, passwordField, secured::passwordFieldSize);
    if (header.paletteFlag == 1) {
        if (!seekCurrent(-int32_t(secured::paletteCopySize), 2) ||
            !readCurrent(plain + secured::passwordFieldSize, secured::paletteCopySize, got))
            return false;
        if (got != secured::paletteCopySize)
            return fail(message::NotValidFormat);
    }
    if (!seekCurrent(0) || !readCurrent(plain + prefix, uint16_t(kBlock - prefix), got))
        return false;
    if (got != kBlock - prefix)
        return fail(message::NotValidFormat);
    secured::encipherBlock(plain, kBlock, true, false, header.key);
    if (!writeTarget(operation, plain, kBlock))
        return false;
    progressWritten(kBlock);

    for (;;) {
        if (!readCurrent(plain, kBlock, got))
            return false;
        if (got == 0)
            break;
        secured::encipherBlock(plain, got, false, got < kBlock, header.key);
        if (!writeTarget(operation, plain, got))
            return false;
        progressWritten(got);
    }
    return finishTarget(operation);
}

using Outcome = SecurityOutcome;

Outcome encrypt(const Format& format, char targetName[13]) {
    uint8_t key[secured::keyBytes];
    secured::drawKey(key);
    Operation operation;
    selectedName(format.extension, operation.sourceName);
    selectedName("sec", operation.targetName);
    std::memcpy(targetName, operation.targetName, sizeof operation.targetName);

    bool palette = false;
    if (format.kind == Kind::Pcx) {
        uint8_t pcxHeader[kPcxHeaderSize] = {};
        uint16_t got = 0;
        palette = peekFile(operation.sourceName, pcxHeader, kPcxHeaderSize, got) &&
                  got == kPcxHeaderSize && carriesPalette(pcxHeader);
    }
    uint32_t required = 0;
    if (!checksBefore(required, true, palette))
        return Outcome::NoDialog;
    if (askPassword(SecurityMode::Encrypt, true) == DialogResult::Cancel)
        return Outcome::Cancelled;
    startProgress(requiredSpace);
    bool written = encryptWork(operation, format, key);
    endOperation(operation);
    return written ? Outcome::Written : Outcome::Failed;
}

// Reads the secured file's header and first block and deciphers it; false when it ended
// early (its message shown).
bool readFirstBlock(Operation& operation, secured::SecuredFileHeader& header) {
    if (!openSource(operation.sourceName) || !allocateWorkBlocks(operation.blocks))
        return false;
    uint16_t got = 0;
    if (!readCurrent(reinterpret_cast<uint8_t*>(&header), sizeof header, got))
        return false;
    if (got != sizeof header)
        return fail(message::CannotRead);
    if (!readCurrent(operation.blocks.plain, kBlock, got))
        return false;
    if (got != kBlock)
        return fail(message::CannotRead);
    secured::decipherBlock(operation.blocks.plain, kBlock, true, false, header.key);
    return true;
}

// The work of Decrypt after a matching password: the picture without the password field
// and without the palette copy.
bool decryptWork(Operation& operation, const secured::SecuredFileHeader& header) {
    if (fileExists(operation.targetName) && askYesNo(pictureExists) != 1)
        return false;
    if (!beginTarget(operation, message::CannotCreateFormat))
        return false;
    uint8_t* plain = operation.blocks.plain;
    uint16_t prefix = secured::sourceStreamOffset(header);
    if (!writeTarget(operation, plain + prefix, uint16_t(kBlock - prefix)))
        return false;
    progressWritten(kBlock - prefix);
    for (;;) {
        uint16_t got = 0;
        if (!readCurrent(plain, kBlock, got))
            return false;
        if (got == 0)
            break;
        secured::decipherBlock(plain, got, false, got < kBlock, header.key);
        if (!writeTarget(operation, plain, got))
            return false;
        progressWritten(got);
    }
    return finishTarget(operation);
}

Outcome decrypt(char targetName[13]) {
    Operation operation;
    selectedName("sec", operation.sourceName);
    // The file is checked before anything else: "VZ", a format this system knows and at
    // least the header and one whole block.
    uint8_t start[5] = {};
    uint16_t got = 0;
    if (!openSource(operation.sourceName))
        return Outcome::NoDialog;
    bool read = readCurrent(start, 5, got);
    if (!closeCurrentFile()) {
        if (read)
            showErrorBox(message::CannotClose);
        return Outcome::NoDialog;
    }
    if (!read)
        return Outcome::NoDialog;
    const Format* format = got == 5 && std::memcmp(start, "VZ", 2) == 0
                               ? formatByName(reinterpret_cast<const char*>(start + 2))
                               : nullptr;
    if (format == nullptr ||
        entryFileSize(browserEntry(block::listSelectedIndex)) < kSmallestSecured) {
        showBox(notValidSecured);
        return Outcome::NoDialog;
    }
    selectedName(format->extension, operation.targetName);
    std::memcpy(targetName, operation.targetName, sizeof operation.targetName);

    uint32_t required = 0;
    if (!checksBefore(required, false, false))
        return Outcome::NoDialog;
    bool firstTime = true;
    for (;;) {
        if (askPassword(SecurityMode::Decrypt, firstTime) == DialogResult::Cancel)
            return Outcome::Cancelled;
        firstTime = false;
        secured::SecuredFileHeader header{};
        if (!readFirstBlock(operation, header)) {
            endOperation(operation);
            return Outcome::Failed;
        }
        bool valid =
            std::memcmp(operation.blocks.plain, passwordField, secured::passwordFieldSize) == 0;
        showPasswordVerdict(valid);
        if (valid) {
            startProgress(requiredSpace);
            bool written = decryptWork(operation, header);
            endOperation(operation);
            return written ? Outcome::Written : Outcome::Failed;
        }
        endOperation(operation);
    }
}

// The extension of the selected entry when it is a file, else null.
const char* selectedFileExtension() {
    uint16_t index = block::listSelectedIndex;
    if (index <= browserList.lastDirIndex || index > browserList.entryCount)
        return nullptr;
    return browserEntry(index).displayName + 9;
}

} // namespace

SecurityRun secureSelectedEntry() {
    SecurityRun run;
    if (const char* extension = selectedFileExtension()) {
        const Format* format = formatByExtension(extension);
        if (std::memcmp(extension, "sec", 3) == 0) {
            run.decrypting = true;
            run.outcome = decrypt(run.targetName);
        } else if (format != nullptr && format->kind != Kind::Eps) {
            run.outcome = encrypt(*format, run.targetName);
        }
    }
    std::memset(passwordField, ' ', sizeof passwordField); // kept no longer than needed
    return run;
}

void runImageSecurity() {
    hideCursor();
    drawButtonPressed(records::ImageSecurity);
    showCursor();
    SecurityRun run = secureSelectedEntry();
    hideCursor();
    if (run.outcome != Outcome::NoDialog)
        restoreArea();
    if (run.outcome == Outcome::Written || run.outcome == Outcome::Failed ||
        (run.decrypting && run.outcome == Outcome::Cancelled))
        rescanAndRedraw();
    drawButtonRaised(records::ImageSecurity);
    showCursor();
}

} // namespace kav
