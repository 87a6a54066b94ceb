// env/batch/batch_security.cpp — secure and restore, and the password they give the
// dialog.
#include "env/batch/batch_security.h"

#include <cstring>

#include "common/secured_format.h"
#include "env/batch/batch_commands.h"
#include "env/batch/batch_input.h"
#include "env/batch/batch_report.h"
#include "env/browser/browser_list.h"
#include "env/security/image_security.h"

namespace kav::batch {

namespace {

// The password moves from standard input through these three variables to the dialog once.
// securityCommand() fills them, takeBatchPassword() hands them over, and both that and every way
// out of the command wipe them.
uint8_t password[secured::passwordFieldSize];
size_t passwordLength = 0;
bool passwordWaiting = false;

void forgetPassword() {
    explicit_bzero(password, sizeof password);
    passwordLength = 0;
    passwordWaiting = false;
}

// The wipe comes before finish(), which does not return. This also covers runs in which the dialog
// never asked.
[[noreturn]] void result(std::initializer_list<std::string_view> fields, uint8_t code) {
    forgetPassword();
    reportLine(fields);
    finish(code);
}

} // namespace

bool takeBatchPassword(char field[10]) {
    if (!passwordWaiting)
        return false;
    // The field has no terminator, only padding: "abc" becomes "abc" and seven spaces. An empty
    // input gives a field of spaces.
    std::memset(field, ' ', secured::passwordFieldSize);
    std::memcpy(field, password, passwordLength);
    forgetPassword();
    return true;
}

void securityCommand(const std::string& name, bool restoring) {
    // `capacity` is the field size, so a password of exactly ten bytes passes and an eleventh byte
    // is refused.
    if (!readBatchInput(password, sizeof password, passwordLength)) {
        forgetPassword();
        reportLine({"box", "the password on standard input has more than " +
                               std::to_string(secured::passwordFieldSize) + " characters"});
        finish(kUsage);
    }
    // Has to be set before secureSelectedEntry(), because the dialog takes the password from
    // inside that call.
    passwordWaiting = true;
    if (!selectFile(name))
        result({"result", "refused"}, kRefused);
    bool secured = std::memcmp(browserEntry(1).displayName + 9, "sec", 3) == 0;
    // Securing wants a file that is not .SEC and restoring wants one that is, so a mismatch in
    // either direction ends here before any dialog.
    if (secured != restoring)
        result({"result", "not-securable"}, kRefused);

    SecurityRun run = secureSelectedEntry();
    // result() does not return, so the cases cannot run into one another; only Failed leaves the
    // switch.
    switch (run.outcome) {
    case SecurityOutcome::Written:
        result({"result", "written", run.targetName}, kDone);
    case SecurityOutcome::NoDialog:
        // An EPS file, or a picture of no format Image Security knows, does nothing and
        // says nothing; every other refusal before the dialog has shown its box.
        result({"result", run.targetName[0] == 0 ? "not-securable" : "refused"}, kRefused);
    case SecurityOutcome::Cancelled:
        result({"result", "wrong-password"}, kRefused);
    case SecurityOutcome::Failed:
        break;
    }
    result({"result", "failed"}, kRefused);
}

} // namespace kav::batch
