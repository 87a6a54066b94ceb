// launcher/description_text.h — a description as the shell reads and writes it: six lines
// of text, each at most 47 characters from 20h to 7Eh, and the 282 cells of the
// description file that hold them (a line's characters as typed, then empty cells, 0).
// Text that does not fit is refused whole, with the line and column that do not fit.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kav::launcher {

constexpr int kDescriptionTextLines = 6;
constexpr int kDescriptionTextColumns = 47;
using DescriptionCells = std::array<uint8_t, kDescriptionTextLines * kDescriptionTextColumns>;

// The cells of `text`: lines end at "\n" (or "\r\n"); a last line without its newline
// counts too. Empty lines after the sixth are nothing to refuse. False, with a one-line
// reason in `why`, for a line longer than 47 characters, text on a seventh line or a
// character outside 20h to 7Eh (a tab, a byte of a character outside ASCII).
bool descriptionCells(const std::string& text, DescriptionCells& cells, std::string& why);

// The six lines of `cells` as text: an empty cell, and any byte outside 20h to 7Eh, as a
// space, then the spaces at each line's end left out; the empty lines after the last line
// of text left out too.
std::vector<std::string> descriptionLines(const DescriptionCells& cells);

} // namespace kav::launcher
