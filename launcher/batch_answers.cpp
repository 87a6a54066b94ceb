// launcher/batch_answers.cpp — the messages of a refused batch run.
#include "launcher/batch_answers.h"

namespace kav::launcher {

std::string refusalMessage(const BatchReport& report, const std::string& otherwise) {
    std::string text;
    for (const ReportLine& line : report.lines) {
        if (line.size() < 2)
            continue;
        std::string message;
        if (line[0] == "box")
            message = line[1];
        else if (line[0] == "question")
            message = line[1] + "? answered " +
                      (line.size() >= 3 && line[2] == "yes" ? "Yes" : "No (--force answers Yes)");
        else if (line[0] == "critical" && line.size() >= 3)
            message = "Critical Error " + line[1] + " (" + line[2] + ")";
        if (message.empty())
            continue;
        if (!text.empty())
            text += "; ";
        text += message;
    }
    return text.empty() ? otherwise : text;
}

} // namespace kav::launcher
