// launcher/batch_answers.cpp — the messages of a refused batch run.
#include "launcher/batch_answers.h"

namespace kav::launcher {

std::string refusalMessage(const BatchReport& report, const std::string& otherwise) {
    std::string text = report.messages(true);
    return text.empty() ? otherwise : text;
}

} // namespace kav::launcher
