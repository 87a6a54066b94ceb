// launcher/secure_command.h — `kav secure PICTURE...` and `kav restore FILE.sec...`:
// Image Security run by kavbatch with the environment's own checks, questions and writers,
// so that the files are byte for byte those of the dialog. The password is read once
// (password_input.h) and handed to kavbatch on its standard input, never in a command tail
// or any output. The questions (a file of the name that is not a secured picture of the
// format, an existing picture file, a read-only target) are refusals unless --force.
#pragma once
#include <vector>

#include "launcher/batch_session.h"
#include "launcher/batch_targets.h"
#include "launcher/options.h"

namespace kav::launcher {

// Exit code 0 when every file was written, 1 when one was refused or failed, 2 when the
// password or a target cannot be read.
int runSecurity(const LauncherOptions& options, BatchSession& session,
                std::vector<BatchTarget>& targets);

} // namespace kav::launcher
