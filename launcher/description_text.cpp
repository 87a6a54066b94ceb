// launcher/description_text.cpp — a description's text and its cells.
#include "launcher/description_text.h"

#include <cstdio>

namespace kav::launcher {

namespace {

// Both numbers count from 1, so callers add 1 to their indexes.
std::string place(size_t line, size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Tab and carriage return get words because they are likely in text files; others are shown in
// hex, such as "the byte 07h".
std::string byteName(uint8_t byte) {
    if (byte == '\t')
        return "a tab";
    if (byte == '\r')
        return "a carriage return";
    char text[24];
    std::snprintf(text, sizeof text, "the byte %02Xh", byte);
    return text;
}

} // namespace

// Splits the text into lines, checks them and lays them out row by row in a grid cleared to 0. On
// false, `why` names the first problem and the cells may be partly filled, so they must not be
// used.
bool descriptionCells(const std::string& text, DescriptionCells& cells, std::string& why) {
    cells.fill(0);
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline adds no line: "a\n" is one line, while "a\n\nb" is three with an empty one
    // in the middle.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // One carriage return before the newline is dropped, so CR LF files work; one elsewhere is
        // refused below.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    for (size_t row = 0; row < lines.size(); ++row) {
        const std::string& line = lines[row];
        for (size_t column = 0; column < line.size(); ++column) {
            uint8_t byte = uint8_t(line[column]);
            if (byte < 0x20 || byte > 0x7E) {
                why = place(row + 1, column + 1) + ": " + byteName(byte) +
                      " is not a character a description holds (20h to 7Eh)";
                return false;
            }
        }
        // Empty lines past the last row are ignored, so trailing newlines do no harm.
        if (row >= size_t(kDescriptionTextLines)) {
            if (line.empty())
                continue;
            why = "line " + std::to_string(row + 1) + ": a description has " +
                  std::to_string(kDescriptionTextLines) + " lines";
            return false;
        }
        // This check also keeps the copy below inside its own row.
        if (line.size() > size_t(kDescriptionTextColumns)) {
            why = "line " + std::to_string(row + 1) + " has " + std::to_string(line.size()) +
                  " characters; a line of a description holds " +
                  std::to_string(kDescriptionTextColumns);
            return false;
        }
        // Row 1, column 0 lands at index kDescriptionTextColumns; cells past the line's end stay
        // 0.
        for (size_t column = 0; column < line.size(); ++column)
            cells[row * kDescriptionTextColumns + column] = uint8_t(line[column]);
    }
    return true;
}

// The reverse of descriptionCells, except that trailing blanks and trailing empty lines are lost.
// Cells outside 20h to 7Eh, the unused zeros included, are read as blanks.
std::vector<std::string> descriptionLines(const DescriptionCells& cells) {
    std::vector<std::string> lines;
    for (int row = 0; row < kDescriptionTextLines; ++row) {
        std::string line;
        for (int column = 0; column < kDescriptionTextColumns; ++column) {
            uint8_t cell = cells[size_t(row * kDescriptionTextColumns + column)];
            line += cell >= 0x20 && cell <= 0x7E ? char(cell) : ' ';
        }
        // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    // Only empty lines at the end go; those between text keep their place.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace kav::launcher
