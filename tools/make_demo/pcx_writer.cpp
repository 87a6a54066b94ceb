// tools/make_demo/pcx_writer.cpp — PCX files of our own making for the demo folder.
#include "tools/make_demo/pcx_writer.h"

#include <fstream>

namespace demo {

namespace {

// Assembles PCX files in memory: a 128-byte header, the run-length coded scan lines and, for
// indexed pictures, a palette at the very end. Both writers pad a line to an even length, encode
// it on its own with pcxRunLength and append it, so no run crosses from one line or plane into the
// next. This helper overwrites two bytes that must already exist in the buffer.
void set16(std::vector<uint8_t>& out, size_t at, int value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

std::vector<uint8_t> header(int width, int height, int planes, int bytesPerLine) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 10; // manufacturer
    out[1] = 5;  // version 3.0 with a 256-colour palette
    out[2] = 1;  // run-length encoding
    out[3] = 8;  // bits per pixel and plane
    // The header stores the last column and row rather than the size, so a width of 320 becomes
    // 319.
    set16(out, 8, width - 1);
    set16(out, 10, height - 1);
    set16(out, 12, 72);
    set16(out, 14, 72);
    out[65] = uint8_t(planes);
    set16(out, 66, bytesPerLine);
    set16(out, 68, 1); // colour palette
    return out;
}

bool save(const std::string& path, const std::vector<uint8_t>& out) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return bool(file);
}

} // namespace

// A count byte has its top two bits set and the run in the low six, hence the limit of 63. Five
// bytes of 7 become C5 07.
std::vector<uint8_t> pcxRunLength(const std::vector<uint8_t>& line) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < line.size();) {
        size_t run = 1;
        while (i + run < line.size() && run < 63 && line[i + run] == line[i])
            ++run;
        // A single byte of C0 or more would read as a count, so it gets a count of one: C5 becomes
        // C1 C5. Smaller single bytes stand for themselves.
        if (run > 1 || line[i] >= 0xC0)
            out.push_back(uint8_t(0xC0 | run));
        out.push_back(line[i]);
        i += run;
    }
    return out;
}

bool writePcxIndexed(const std::string& path, const IndexedPicture& picture) {
    // Rounds up to an even number, so a width of 5 gives 6 bytes, the last one staying zero.
    int bytesPerLine = (picture.width + 1) & ~1;
    std::vector<uint8_t> out = header(picture.width, picture.height, 1, bytesPerLine);
    for (int y = 0; y < picture.height; ++y) {
        std::vector<uint8_t> line(size_t(bytesPerLine), 0);
        for (int x = 0; x < picture.width; ++x)
            line[size_t(x)] = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
        std::vector<uint8_t> packed = pcxRunLength(line);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    // This marker byte tells a reader that the 768 palette bytes follow. Missing entries are
    // filled with black so that the block keeps its fixed size.
    out.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
        std::array<uint8_t, 3> colour = size_t(i) < picture.palette.size()
                                            ? picture.palette[size_t(i)]
                                            : std::array<uint8_t, 3>{0, 0, 0};
        out.insert(out.end(), colour.begin(), colour.end());
    }
    return save(path, out);
}

bool writePcxRgb(const std::string& path, const RgbPicture& picture) {
    int bytesPerLine = (picture.width + 1) & ~1;
    std::vector<uint8_t> out = header(picture.width, picture.height, 3, bytesPerLine);
    for (int y = 0; y < picture.height; ++y) {
        // Each row is stored as its whole red line, then green, then blue, picked out of the
        // interleaved pixels.
        for (int channel = 0; channel < 3; ++channel) {
            std::vector<uint8_t> line(size_t(bytesPerLine), 0);
            for (int x = 0; x < picture.width; ++x)
                line[size_t(x)] =
                    picture
                        .rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3 + size_t(channel)];
            std::vector<uint8_t> packed = pcxRunLength(line);
            out.insert(out.end(), packed.begin(), packed.end());
        }
    }
    return save(path, out);
}

} // namespace demo
