// tools/make_demo/description_writer.cpp — one 287-byte description file.
#include "tools/make_demo/description_writer.h"

#include <algorithm>
#include <fstream>

namespace demo {

bool writeDescription(const std::string& path, const std::vector<std::string>& lines) {
    // The explicit length 4 and the separate NUL make the 5-byte header; 282 zeros for 6 * 47
    // cells bring it to 287.
    std::string bytes = std::string("PDD\x01", 4) + '\0' + std::string(282, '\0');
    for (size_t line = 0; line < lines.size() && line < 6; ++line)
        bytes.replace(5 + 47 * line, std::min<size_t>(lines[line].size(), 47), lines[line], 0, 47);
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}

} // namespace demo
