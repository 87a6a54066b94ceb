// launcher/batch_answers.h — what a refused batch run tells the user: the environment's
// boxes as they stand, each question with the answer it was given, in their order.
#pragma once
#include <string>

#include "launcher/batch_session.h"

namespace kav::launcher {

// "File Error!, Cannot create/open Text file", "File is marked as Read Only OverWrite?
// answered No (--force answers Yes)", ... joined by "; "; `otherwise` when the run said
// nothing.
std::string refusalMessage(const BatchReport& report, const std::string& otherwise);

} // namespace kav::launcher
