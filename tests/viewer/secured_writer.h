// tests/viewer/secured_writer.h — secured files for the tests, made as the image-security
// writer makes them: the 27-byte header ("VZ", the format letters, the key) and then the
// plain stream (the 10-byte password field and the picture's bytes) enciphered by blocks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/secured_format.h"

namespace secured_test {

inline std::vector<uint8_t> securedFile(const std::vector<uint8_t>& stream, const char format[3],
                                        const uint8_t key[5]) {
    std::vector<uint8_t> file(secured::securedHeaderSize, 0);
    std::memcpy(file.data(), "VZ", 2);
    std::memcpy(file.data() + 2, format, 3);
    file[6] = 1;
    std::memcpy(file.data() + 7, key, 5);
    for (size_t start = 0; start < stream.size(); start += secured::securedBlockSize) {
        const size_t n = std::min<size_t>(secured::securedBlockSize, stream.size() - start);
        std::vector<uint8_t> block(stream.begin() + long(start), stream.begin() + long(start + n));
        secured::encipherBlock(block.data(), uint16_t(n), start == 0, n < secured::securedBlockSize,
                               key);
        file.insert(file.end(), block.begin(), block.end());
    }
    return file;
}

// A TIFF file behind its 10-byte password field, secured.
inline std::vector<uint8_t> securedTiff(const std::vector<uint8_t>& tiff, const uint8_t key[5]) {
    std::vector<uint8_t> stream(10, ' ');
    stream.insert(stream.end(), tiff.begin(), tiff.end());
    return securedFile(stream, "TIF", key);
}

} // namespace secured_test
