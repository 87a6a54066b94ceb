// launcher/front_end/render.h — the video state as an RGB image at the mode's resolution, and PNG
// files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct Machine;

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // width * height * 3
    // From renderForPng, an 8-bit screen's pixels as DAC indices (width * height) with the
    // 256 colours they stand for (768 bytes, red, green and blue), in place of `rgb`;
    // otherwise both are empty.
    std::vector<uint8_t> indices, indexColours;
};

// Every BIOS, unchained and VESA mode; text modes with the built-in 8x16 font. DAC values
// widen to 8 bits as (v << 2) | (v >> 4).
Image render(const Machine& machine);
// The screen as its PNG file needs it: an 8-bit packed VESA screen that lies whole inside
// video memory as its indices and colours alone (`rgb` empty), any other as render().
Image renderForPng(const Machine& machine);
// In text modes: the screen's characters, one line per row, trailing blanks removed.
std::string renderText(const Machine& machine);
bool isTextMode(const Machine& machine);

bool writePng(const std::string& path, const Image& image);
bool readPng(const std::string& path, Image& image); // any PNG as 8-bit RGB, for tests

} // namespace pc
