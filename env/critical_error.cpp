// env/critical_error.cpp — the critical-error box and its answers to DOS.
#include "env/critical_error.h"

#include <iterator>
#include <string>

#include "env/batch/batch_report.h"
#include "env/block.h"
#include "env/message_boxes.h"
#include "env/screen/drawing.h"
#include "env/screen/keyboard.h"
#include "env/screen/mouse.h"
#include "env/screen/speaker.h"
#include "env/screen/text.h"
#include "env/startup.h"
#include "pc/dos/dos.h"
#include "pc/dos/interrupts.h"

namespace kav {

// Turns a DOS critical error into a question on the screen: the extended error's numbers become
// words through three tables, a box shows them, and a button gives the answer. The suggested
// action decides which buttons are offered; the choice becomes the value in AL or ends the
// program. Abort also leaves 1 in this flag, which is how the interrupted caller learns of the
// failure. The screen area and the text settings are put back before the answer is given.
uint8_t criticalErrorFlag = 0;

namespace {

// Indexed directly by the extended error code, so unused numbers hold their place with Unknown: 19
// must land on Disk Write-Protected and 50 on Network Request Not Supported.
const char* const codeTexts[] = {
    "Invalid Function Number",
    "Invalid Function Number",
    "File Not Found",
    "Path Not Found",
    "No Handles Available",
    "Access Denied",
    "Invalid Handle",
    "Memory Ctrl Blocks Destroyed",
    "Insufficient Memory",
    "Invalid Memory Block Address",
    "Invalid Environment",
    "Invalid Format",
    "Invalid Access Code",
    "Invalid Data",
    "Unknown",
    "Invalid Drive",
    "Remove Current Directory",
    "Not the Same Device",
    "No More Files",
    "Disk Write-Protected",
    "Unknown Unit",
    "Drive Not Ready",
    "Unknown Command",
    "CRC Error",
    "Bad Request Structure Length",
    "Seek Error",
    "Unknown Media Type",
    "Sector Not Found",
    "Out of Paper",
    "Write Fault",
    "Read Fault",
    "General Failure",
    "Sharing Violation",
    "Lock Violation",
    "Invalid Disk Change",
    "FCB Unavailable",
    "Sharing Buffer overflow",
    "Unknown",
    "Can't Complete File Operation",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown", // 39 to 49
    "Network Request Not Supported",
    "Remote Computer Not Listening",
    "Duplicate Name on Network",
    "Network Name Not Found",
    "Network Busy",
    "Netwrk Device No Longer Exists",
    "NetBIOS Command Limit Exceeded",
    "Network Adapter Error",
    "Incorrect Network Response",
    "Unexpected Network Error",
    "Incompatible Remote Adapter",
    "Print Queue Full",
    "Not Enough Room For Print File",
    "Print File Deleted",
    "Network Name Deleted",
    "Access Denied",
    "Network Device Type Incorrect",
    "Network Name Not Found",
    "Network Name Limit Exceeded",
    "NetBIOS Session Limit Exceeded",
    "Sharing Temporarily Paused",
    "Network Request Not Accepted",
    "Print/Disk Redirection Paused",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown", // 73 to 79
    "File Already Exists",
    "Unknown",
    "Cannot Make Directory Entry",
    "Fail on Int 24",
    "Too Many Redirections",
    "Duplicate Redirection",
    "Invalid Password",
    "Invalid Parameter",
    "Network Data Fault",
    "Fn_Not Supported By Network",
    "Req'd Sys. Comp. Not Installed",
};

const char* const classTexts[] = {
    "Out Of Resource",
    "Out Of Resource",
    "Temporary Situation",
    "Authorization",
    "Internal",
    "Hardware Failure",
    "System Failure",
    "Application Program Error",
    "Not Found",
    "Bad Format",
    "Locked",
    "Media",
    "Already Exists",
    "Unknown",
};

const char* const actionTexts[] = {
    "Retry",
    "Retry",
    "Delay & Retry",
    "Check input data, then Retry",
    "Try to clear problem, then Retry",
    "Exit Program",
    "Return to Program",
    "Correct error then Retry",
    "Check input data",
    "Exit Program",
};

// The lookup functions clamp to 90, 13 and 9, the last indexes of these tables; a shorter table
// would be read past its end.
static_assert(std::size(codeTexts) == 91);
static_assert(std::size(classTexts) == 14);
static_assert(std::size(actionTexts) == 10);

enum Choice { Abort, Retry, Exit };

const BoxButton threeButtons[3] = {
    {218, 50, 28, "Abort", "Aa"}, {291, 50, 37, "Retry", "Rr"}, {359, 50, 46, "Exit  ", "Ee"}};
// Runs parallel to threeButtons: the index of the chosen button picks the choice, so the two
// arrays must be reordered together.
const Choice threeChoices[3] = {Abort, Retry, Exit};
const BoxButton twoButtons[2] = {{250, 50, 32, "Abort", "Aa"}, {329, 50, 42, "Exit ", "Ee"}};
const Choice twoChoices[2] = {Abort, Exit};
const BoxButton exitButton = {290, 45, 37, "Exit", "Ee"};

constexpr uint16_t kButtonRow = 238;

// The labels start at different x so that they end together: "Error class:" is eight characters
// shorter than the others and starts 64 pixels farther right, at 151 instead of 87.
void drawLine(const char* label, uint16_t labelX, uint16_t y, uint32_t number, const char* text) {
    drawTextAt(label, labelX, y, colour::Black);
    drawNumber(number, y);
    drawTextAt(text, 250, y, colour::Red);
}

void criticalErrorHandler(pc::Regs& regs) {
    criticalErrorFlag = 0;
    pc::ExtendedErrorInfo error = pc::dos::getExtendedError();
    if (batch::active) {
        // From the shell nobody is there to choose: the call fails, as after Abort.
        batch::reportLine({"critical", std::to_string(error.code), errorCodeText(error.code)});
        criticalErrorFlag = 1;
        regs.setAl(pc::CriticalIgnore);
        return;
    }

    hideCursor();
    saveArea(10, 160, 70, 261);
    drawPanel(80, 160, 470, 100);
    TextRequest& request = textRequest();
    const Font* font = request.font;
    uint8_t units = request.columnUnits, full = request.fullColour;
    request.font = &fixedFont;
    request.columnUnits = 0;
    request.fullColour = 1;
    drawTextAt("Critical Error", 252, 168, colour::Red);
    drawLine("Extended error code:", 87, 187, error.code, errorCodeText(error.code));
    drawLine("Error class:", 151, 200, error.errorClass, errorClassText(error.errorClass));
    drawLine(" Recommended action:", 87, 212, error.action, errorActionText(error.action));

    showCursor();
    tone(20000, 3);
    tone(36000, 4);
    waitInputIdle();

    Choice choice = Exit;
    uint8_t action = error.action;
    if (action == 5) {
        // Immediate exit: no buttons and no copy-back of the block.
        beep();
        waitTicks(2);
        beep();
        unhookTimerTick();
        pc::dos::terminate(0);
    }
    if (action == 2 || action == 3 || action == 6 || action == 7)
        choice = threeChoices[runBoxButtons(threeButtons, 3, kButtonRow, 1, kButtonRow - 1,
                                            kButtonRow + 18)];
    else if (action == 1 || action == 4)
        choice = twoChoices[runBoxButtons(twoButtons, 2, kButtonRow, 0, kButtonRow - 1,
                                          kButtonRow + 18)];
    else
        runBoxButtons(&exitButton, 1, kButtonRow, 0, kButtonRow, kButtonRow + 17);
    restoreArea();
    showCursor();
    request.font = font;
    request.columnUnits = units;
    request.fullColour = full;

    switch (choice) {
    case Abort:
        criticalErrorFlag = 1;
        regs.setAl(pc::CriticalIgnore);
        break;
    case Retry:
        regs.setAl(pc::CriticalRetry);
        break;
    case Exit:
        beep();
        endEnvironment();
    }
}

} // namespace

const char* errorCodeText(uint16_t code) {
    // A code above 90, say 200, gives the text of entry 90; being unsigned, it needs no lower
    // check.
    return codeTexts[code > 90 ? 90 : code];
}
const char* errorClassText(uint8_t errorClass) {
    return classTexts[errorClass > 13 ? 13 : errorClass];
}
const char* errorActionText(uint8_t action) {
    return actionTexts[action > 9 ? 9 : action];
}

void installCriticalErrorHandler() {
    pc::setVector(0x24, criticalErrorHandler);
}

} // namespace kav
