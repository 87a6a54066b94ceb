// tests/env/description_file.h — the bytes of a description file holding `text`: "PDD",
// 01h, 00h and the 282 cells, the cells after the text empty (0).
#pragma once
#include <string>

namespace kav::test {

inline std::string descriptionFile(const std::string& text) {
    std::string bytes = std::string("PDD\x01", 4) + '\0' + text;
    bytes.resize(287, '\0');
    return bytes;
}

} // namespace kav::test
