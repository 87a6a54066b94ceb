// env/batch/batch_commands.cpp — the commands of kavbatch over the environment's own
// probes, checks and writers.
#include "env/batch/batch_commands.h"

#include <cstring>

#include "env/batch/batch_description.h"
#include "env/batch/batch_report.h"
#include "env/batch/batch_security.h"
#include "env/block.h"
#include "env/browser/browser_list.h"
#include "env/critical_error.h"
#include "env/files/file_services.h"
#include "env/info/header_probes.h"
#include "env/info/info_rows.h"
#include "env/startup.h"
#include "env/viewing/thumbnails.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"

namespace kav::batch {

// Nothing after this call runs and no destructor fires, so anything to wipe, put back or report
// has to be done first. The unreachable mark lets callers end in finish() without returning a
// value.
void finish(uint8_t code) {
    pc::dos::terminate(code);
    __builtin_unreachable();
}

// A one-entry list holding NAME, selected, as the scan would list it. False (its box
// reported) when there is no such file.
bool selectFile(const std::string& name) {
    pc::dos::FindData found{};
    // DOS writes each search result to the current transfer area, so that area is pointed at
    // `found` for the call and put back before either outcome is handled.
    void* previous = pc::dos::getDta();
    pc::dos::setDta(&found);
    uint16_t error = pc::dos::findFirst(name.c_str(), pc::dos::ReadOnly | pc::dos::Hidden |
                                                          pc::dos::System | pc::dos::Archive);
    pc::dos::setDta(previous);
    if (error != pc::dos::Ok) {
        reportLine({"box", "File not found"});
        return false;
    }
    allocateBrowserBuffers();
    // Lists count from 1. The name comes from the search record, not from the argument, and
    // formatFileName brings it into the lower-case column form that the extension tests compare
    // with.
    BrowserEntry& entry = browserEntry(1);
    std::memset(&entry, 0, sizeof entry);
    entry.lead = ' ';
    formatFileName(found.name, entry.displayName);
    entry.gap = ' ';
    // Low byte first, the layout entryFileSize() reads back: a size of 0x00012345 is stored as 45
    // 23 01 00.
    for (int i = 0; i < 4; ++i)
        entry.fileSize[i] = uint8_t(found.size >> (8 * i));
    // With no drives and no directories counted, entry 1 falls into the file part of the list.
    browserList.entryCount = 1;
    browserList.driveCount = 0;
    browserList.lastDirIndex = 0;
    block::listSelectedIndex = 1;
    return true;
}

namespace {

// The availability flags as the first start finds them: the format programs in the
// home directory.
void findViewersAtHome() {
    // The drive is stored as a number from 0, so 2 gives "C".
    std::string home(1, char('A' + block::bytes(pb::homeDrive)[0]));
    home += ":\\";
    const char* directory = reinterpret_cast<const char*>(block::bytes(pb::homeDirectory));
    home.append(directory, strnlen(directory, pb::homeDirectorySize));
    // An empty directory leaves "C:\", which already ends in a backslash; a second one must not be
    // added.
    if (home.back() != '\\')
        home += '\\';
    pc::dos::FindData found{};
    void* previous = pc::dos::getDta();
    pc::dos::setDta(&found);
    auto exists = [&](const char* name) {
        return pc::dos::findFirst((home + name).c_str(), 0) == pc::dos::Ok;
    };
    block::hasJpegViewer = exists("jpeg.exe");
    block::hasGifViewer = exists("gif.exe");
    block::hasTifViewer = exists("tif.exe");
    block::hasPcxViewer = exists("pcx.exe");
    pc::dos::setDta(previous);
}

// The current drive and directory in the block, as the path line records them.
void recordCurrentDirectory() {
    char* prefix = reinterpret_cast<char*>(block::bytes(pb::currentDrivePrefix));
    char* directory = reinterpret_cast<char*>(block::bytes(pb::currentDirectory));
    // DOS numbers the current drive from 0 for A.
    prefix[0] = char('A' + pc::dos::getCurrentDrive());
    prefix[1] = ':';
    prefix[2] = '\\';
    // Cleared first, so a failed call leaves an empty directory and not the one copied in with the
    // block.
    std::memset(directory, 0, 64);
    pc::dos::getCurrentDirectory(0, directory);
    directory[63] = 0;
}

// `extension` is three bytes inside a display name with no terminator, hence the fixed-length
// compare. The table is lower case because formatFileName() lowers file names.
bool isProbedExtension(const char* extension) {
    static const char* const kProbed[] = {"jpg", "jif", "gif", "pcx", "pcc", "tif", "sec", "eps"};
    for (const char* probed : kProbed)
        if (std::memcmp(extension, probed, 3) == 0)
            return true;
    return false;
}

[[noreturn]] void info(const std::string& name) {
    if (!selectFile(name))
        finish(kRefused);
    // infoLabel() counts rows from 0, the report from 1.
    for (uint16_t row = 0; row < 10; ++row)
        reportLine({"label", std::to_string(row + 1), infoLabel(row)});
    const BrowserEntry& entry = browserEntry(1);
    // The extension is right-aligned in the last three of the twelve cells: "PHOTO.TIF" is held as
    // "photo    tif", so offset 9 is "tif".
    if (!isProbedExtension(entry.displayName + 9)) {
        reportLine({"result", "not-a-picture"});
        finish(kRefused);
    }
    probeFile();
    reportLine({"result", "picture"});
    finish(kDone);
}

[[noreturn]] void thumbnailCheck(const std::string& name) {
    if (!selectFile(name))
        finish(kRefused);
    if (!prepareThumbnail()) {
        reportLine({"result", "refused"});
        finish(kRefused);
    }
    // The two values travel through the report because the run ends here; thumbnailDone() gets the
    // attributes back as an argument of a later run.
    reportLine({"result", "ready", std::to_string(block::attributesChanged),
                std::to_string(block::savedAttributes)});
    finish(kDone);
}

[[noreturn]] void thumbnailDone(const std::string& name, const std::string& attributes) {
    if (!selectFile(name) || !thumbnailName())
        finish(kRefused);
    // Rebuilds the state that prepareThumbnail() left in the earlier run, so that
    // restoreAttributes() finds a change to undo. The number is decimal, as thumbnailCheck()
    // printed it.
    block::attributesChanged = 1;
    block::savedAttributes = uint8_t(std::strtoul(attributes.c_str(), nullptr, 10));
    restoreAttributes(reinterpret_cast<const char*>(block::bytes(pb::thumbnailPath)));
    finish(kDone);
}

} // namespace

// Only the space separates, and runs of it count as one: " info  A.TIF" gives "info" from 1 to 5,
// then "A.TIF" from 7. An empty or blank tail gives no words.
std::vector<std::string> tailWords(const std::string& tail) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < tail.size()) {
        size_t start = tail.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        size_t end = tail.find(' ', start);
        if (end == std::string::npos)
            end = tail.size();
        words.push_back(tail.substr(start, end - start));
        at = end;
    }
    return words;
}

void runBatchProgram() {
    if (!findParentBlock()) {
        reportLine({"box", "kavbatch runs only under kav"});
        finish(kUsage);
    }
    // The block has to be copied in before the two calls below that overwrite fields of it, and
    // `active` set before anything can raise a box, which would otherwise be drawn and waited for.
    copyInParentBlock();
    active = true;
    installCriticalErrorHandler();
    findViewersAtHome();
    recordCurrentDirectory();

    std::vector<std::string> words = tailWords(pc::commandTail());
    std::vector<std::string> names;
    // Word 0 is the command. "/force" may stand anywhere after it and does not count as a name.
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "/force")
            answer = 1;
        else
            names.push_back(words[i]);
    }
    const std::string command = words.empty() ? "" : words[0];
    // The command functions do not return, so the end of this chain is reached only when no
    // command matched. A known command with the wrong number of names ends there too.
    if (command == "info" && names.size() == 1)
        info(names[0]);
    if (command == "thumbcheck" && names.size() == 1)
        thumbnailCheck(names[0]);
    if (command == "thumbdone" && names.size() == 2)
        thumbnailDone(names[0], names[1]);
    if (command == "describe" && names.size() == 1)
        describeCommand(names[0]);
    if (command == "describeset" && names.size() == 1)
        describeSetCommand(names[0]);
    if ((command == "secure" || command == "restore") && names.size() == 1)
        securityCommand(names[0], command == "restore");
    reportLine({"box", "unknown command: " + command});
    finish(kUsage);
}

} // namespace kav::batch
