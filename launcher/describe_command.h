// launcher/describe_command.h — `kav describe PICTURE`: the picture's description as text,
// read by the environment's own loading; with --set, text from standard input or a file
// written by the environment's own saving (the Editor's F10), so that the file is byte for
// byte the one the Editor writes for the same text. Text that does not fit is refused
// before anything runs; the environment's questions are refusals unless --force.
#pragma once
#include <vector>

#include "launcher/batch_session.h"
#include "launcher/batch_targets.h"
#include "launcher/options.h"

namespace kav::launcher {

// Exit code 0 when the description was printed (nothing for a picture without one) or
// written, 1 when it was refused, 2 when the target or the text source cannot be read.
int runDescribe(const LauncherOptions& options, BatchSession& session,
                std::vector<BatchTarget>& targets);

} // namespace kav::launcher
