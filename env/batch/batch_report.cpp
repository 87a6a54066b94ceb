// env/batch/batch_report.cpp — the report lines of a batch run on standard output.
#include "env/batch/batch_report.h"

#include <unistd.h>

#include "env/info/info_rows.h"

namespace kav::batch {

// Set once by runBatchProgram() after the parent block has been found. reportLine() itself does
// not test it, so errors before that point can be reported too.
bool active = false;
uint8_t answer = 2;

void reportLine(std::initializer_list<std::string_view> fields) {
    std::string line;
    for (std::string_view field : fields) {
        // The tab depends on the line having text, so the first field must not be empty. Later
        // fields may be: their tab still marks the place.
        if (!line.empty())
            line += '\t';
        // Separators inside a field become spaces; otherwise the reader would see extra fields or
        // lines.
        for (char c : field)
            line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
    line += '\n';
    // The line goes out at once: a program's end does not flush host buffers.
    size_t done = 0;
    // write() may take only part of the line, so the rest is offered again. An error ends the loop
    // quietly, as there is no other channel to report it on.
    while (done < line.size()) {
        ssize_t wrote = ::write(1, line.data() + done, line.size() - done);
        if (wrote <= 0)
            return;
        done += size_t(wrote);
    }
}

// Stops at `length` or at a zero byte, whichever comes first. "A\r\n  B " becomes "A B": the line
// break turns into blanks, and a blank is dropped at the start or after another blank.
std::string oneLine(const char* text, size_t length) {
    std::string line;
    for (size_t i = 0; i < length && text[i] != 0; ++i) {
        char c = text[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
        if (c == ' ' && (line.empty() || line.back() == ' '))
            continue;
        line += c;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

void reportBox(const char* text, uint16_t length) {
    reportLine({"box", oneLine(text, length)});
}

uint8_t reportQuestion(const char* text, uint16_t length) {
    reportLine({"question", oneLine(text, length), answer == 1 ? "yes" : "no"});
    return answer;
}

void reportRow(uint16_t x, uint16_t y, const char* text, uint16_t length) {
    // The first test keeps the subtraction from going negative. Text that is not exactly on a row
    // of the grid is left out of the report.
    if (y < infoRow::kFirst || (y - infoRow::kFirst) % infoRow::kPitch != 0)
        return;
    // Rows count from 1: y = kFirst + 2 * kPitch is row 3.
    unsigned index = unsigned(y - infoRow::kFirst) / infoRow::kPitch + 1;
    if (index > infoRow::kCount)
        return;
    reportLine(
        {"row", std::to_string(index), x == kValueColumn ? "1" : "2", oneLine(text, length)});
}

} // namespace kav::batch
