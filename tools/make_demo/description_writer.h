// tools/make_demo/description_writer.h — the description files of the demo pictures: the
// header "PDD", 01h, 00h and six lines of 47 cells, empty cells 0.
#pragma once
#include <string>
#include <vector>

namespace demo {

// Writes up to six lines (each cut to 47 characters) as a description file.
bool writeDescription(const std::string& path, const std::vector<std::string>& lines);

} // namespace demo
