// tests/viewer/fax_bits.h — fax-coded data written out code by code: strings of "0" and
// "1" made into bytes, and a small picture coded two-dimensionally with every mode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fax_test {

// Bytes of a bit string ("0" and "1"; spaces and other marks only separate codes), padded
// with zeros to a whole byte, the first bit at the top of the first byte.
inline std::vector<uint8_t> bits(const std::string& text) {
    std::vector<uint8_t> out;
    int count = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        if (count % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() = uint8_t(out.back() | (0x80 >> (count % 8)));
        ++count;
    }
    return out;
}

inline const std::string kEol = "000000000001";

// Five rows of 16 pixels coded two-dimensionally, each against the one above (the first
// against an all-white row), with the codes of every mode, and the rows they give ('.'
// white, 'X' black).
inline const std::vector<std::string> kTwoDimensionalRows = {
    "001 1011 011  001 1011 011", // horizontal W4 B4, horizontal W4 B4
    "010 1 1 010 1",              // VL1, V0, V0, VL1, V0
    "0001 1 011",                 // pass, V0, VR1
    "0000010 000010 1",           // VL3, VL2, V0
    "0000011 000011",             // VR3, VR2
};
inline const std::vector<std::string> kPictureRows = {
    "....XXXX....XXXX", "...XXXXX....XXX.", "............XXXX",
    ".........XXXXX..", "............XXXX",
};

} // namespace fax_test
