// env/batch/batch_security.h — the Image Security commands of kavbatch, over the
// environment's own checks, questions and writers:
//
//   secure NAME    secures the picture NAME into NAME.SEC
//   restore NAME   writes the picture of the secured file NAME back under its own extension
//
// The password comes on standard input (at most ten bytes, nothing else) and is given to
// the password dialog the first time it asks; a second ask (after "Invalid!") is a Cancel.
// Report lines: "verdict valid|invalid" where the dialog shows its verdict, then
// "result written FILE", "result refused" (a check or a question said no; its box or
// question before it), "result wrong-password", "result failed" (ended after the password
// without a new file) or "result not-securable" (NAME is not a picture that Image
// Security secures, or for restore not a .SEC file).
#pragma once
#include <string>

namespace kav::batch {

[[noreturn]] void securityCommand(const std::string& name, bool restoring);

// For the password dialog in a batch run: the password from standard input, padded with
// spaces to the field's ten cells as the dialog leaves it, the first time; false (Cancel)
// after that. The copy kept here is wiped once given.
bool takeBatchPassword(char field[10]);

} // namespace kav::batch
