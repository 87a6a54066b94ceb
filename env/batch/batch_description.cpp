// env/batch/batch_description.cpp — describe and describeset.
#include "env/batch/batch_description.h"

#include <cstdio>
#include <cstring>

#include "env/batch/batch_commands.h"
#include "env/batch/batch_input.h"
#include "env/batch/batch_report.h"
#include "env/description/description_files.h"
#include "env/files/file_services.h"
#include "pc/dos/dos.h"

namespace kav::batch {

namespace {

// Selects NAME and names its description file; ends the program when it cannot.
void selectPicture(const std::string& name) {
    if (!selectFile(name))
        finish(kRefused);
    if (!buildDescriptionFileName()) {
        reportLine({"result", "not-a-picture"});
        finish(kRefused);
    }
}

// Two digits for each cell without separators, so a cell of 0x0A adds "0A" and 282 cells make 564
// characters. `digits` has room for the two digits and the terminator.
std::string hexCells(const uint8_t* cells) {
    std::string text;
    char digits[3];
    for (int i = 0; i < kDescriptionCells; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", cells[i]);
        text += digits;
    }
    return text;
}

} // namespace

void describeCommand(const std::string& name) {
    selectPicture(name);
    uint16_t attributes = 0;
    // Used as an existence test: a picture without a description file is a normal answer with exit
    // code 0, and is told apart here from a file that exists but does not get loaded.
    uint16_t error = pc::dos::getAttributes(descriptionFileName, attributes);
    if (error == pc::dos::FileNotFound || error == pc::dos::PathNotFound) {
        dosFailed(error);
        reportLine({"result", "none"});
        finish(kDone);
    }
    dosFailed(error);
    showDescription();
    // showDescription() hands its outcome back through this flag, so descriptionText is read only
    // after the flag has been tested.
    if (!descriptionLoaded) {
        reportLine({"result", "refused"});
        finish(kRefused);
    }
    reportLine({"cells", hexCells(descriptionText)});
    reportLine({"result", "text"});
    finish(kDone);
}

void describeSetCommand(const std::string& name) {
    // One byte more than a description, so an input of 283 bytes arrives whole and fails the size
    // test; a longer one already makes readBatchInput() return false. Both end as a usage error,
    // before the picture is looked up.
    uint8_t cells[kDescriptionCells + 1] = {};
    size_t size = 0;
    if (!readBatchInput(cells, sizeof cells, size) || size != size_t(kDescriptionCells)) {
        reportLine({"box", "describeset takes the " + std::to_string(kDescriptionCells) +
                               " cells of a description on its standard input"});
        finish(kUsage);
    }
    selectPicture(name);
    // Relies on selectPicture() having built descriptionFileName, which is also the name reported
    // below.
    if (!saveDescription(cells)) {
        reportLine({"result", "refused"});
        finish(kRefused);
    }
    reportLine({"result", "written", descriptionFileName});
    finish(kDone);
}

} // namespace kav::batch
