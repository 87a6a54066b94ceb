// launcher/front_end/render.cpp — the screen as the monitor would show it, as an RGB image at the
// mode's resolution.
//
// BIOS and unchained modes take their geometry from the CRTC (crtc.h) and their colours
// from the attribute controller's palette registers (16-colour modes) and the DAC; the
// VESA modes from their mode table. Text modes are drawn with the built-in 8x16 font.
#include "launcher/front_end/render.h"

#include <algorithm>

#include "pc/bios/vesa.h"
#include "pc/hardware/crtc.h"
#include "pc/hardware/text_font.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "pc/registers.h"

namespace pc {

namespace {

constexpr uint32_t kPlaneBytes = kVideoBytes / 4;
constexpr int kLargestSide = 2048; // registers a program left in disorder stay bounded

struct Rgb {
    uint8_t r, g, b;
};

uint8_t widenDac(uint8_t v) {
    v &= 0x3F;
    return uint8_t((v << 2) | (v >> 4));
}

// A direct-colour field of `size` bits widened to 8 bits by repeating its high bits.
uint8_t widenField(uint32_t value, int size) {
    uint32_t v = value & ((1u << size) - 1);
    uint32_t wide = v << (8 - size);
    return uint8_t(wide | (wide >> size));
}

Rgb dacColour(const VideoState& state, uint8_t index) {
    const uint8_t* entry = state.dac[index & state.dacPelMask];
    return {widenDac(entry[0]), widenDac(entry[1]), widenDac(entry[2])};
}

// A 4-bit pixel through the colour plane enable, the palette registers and the colour
// select register to the DAC.
Rgb paletteColour(const VideoState& state, uint8_t pixel) {
    const uint8_t* a = state.attribute;
    uint8_t value = a[(pixel & a[0x12]) & 0x0F];
    uint8_t index = (a[0x10] & 0x80) ? uint8_t((value & 0x0F) | ((a[0x14] & 0x03) << 4))
                                     : uint8_t(value & 0x3F);
    index |= uint8_t((a[0x14] & 0x0C) << 4);
    return dacColour(state, index);
}

Image blank(int width, int height) {
    Image image;
    image.width = std::clamp(width, 1, kLargestSide);
    image.height = std::clamp(height, 1, kLargestSide);
    image.rgb.assign(size_t(image.width) * image.height * 3, 0);
    return image;
}

void put(Image& image, int x, int y, Rgb colour) {
    uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

uint8_t planarPixel(const uint8_t* video, uint32_t address, int x) {
    const uint8_t* planes = video + 4 * address;
    int bit = 7 - (x & 7);
    return uint8_t(((planes[0] >> bit) & 1) | (((planes[1] >> bit) & 1) << 1) |
                   (((planes[2] >> bit) & 1) << 2) | (((planes[3] >> bit) & 1) << 3));
}

Image renderTextCells(const Machine& m, int columns, int rows) {
    const VideoState& state = m.vga;
    Image image = blank(columns * 8, rows * 16);
    columns = image.width / 8;
    rows = image.height / 16;
    const uint8_t* screen = m.memory + linear(map::kTextScreen, 0);
    uint32_t start =
        2 * ((uint32_t(state.crtc[crtc::kStartHigh]) << 8) | state.crtc[crtc::kStartLow]);
    bool blink = state.attribute[attribute::kModeControl] & 0x08;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            uint32_t cell = (start + 2 * uint32_t(row * columns + column)) & 0x7FFF;
            uint8_t character = screen[cell], attribute = screen[cell + 1];
            Rgb foreground = paletteColour(state, attribute & 0x0F);
            Rgb background = paletteColour(state, blink ? (attribute >> 4) & 7 : attribute >> 4);
            for (int line = 0; line < 16; ++line) {
                uint8_t bits = kTextFont[character][line];
                for (int x = 0; x < 8; ++x)
                    put(image, column * 8 + x, row * 16 + line,
                        (bits & (0x80 >> x)) ? foreground : background);
            }
        }
    }
    return image;
}

// Every colour a pixel value can show, looked up once for the whole screen.
struct Colours {
    Rgb dac[256];    // an 8-bit pixel through the DAC
    Rgb palette[16]; // a 4-bit pixel through the palette registers and the DAC
};

Colours coloursOf(const VideoState& state) {
    Colours colours;
    for (int i = 0; i < 256; ++i)
        colours.dac[i] = dacColour(state, uint8_t(i));
    for (int i = 0; i < 16; ++i)
        colours.palette[i] = paletteColour(state, uint8_t(i));
    return colours;
}

Image renderVga(const Machine& m) {
    const VideoState& state = m.vga;
    const Colours colours = coloursOf(state);
    crtc::Geometry g = crtc::geometry(state);
    Image image = blank(g.width, g.height);
    for (int y = 0; y < image.height; ++y) {
        uint32_t line = g.start + uint32_t(y) * g.lineBytes;
        for (int x = 0; x < image.width; ++x) {
            // The VGA's planes are 64 KiB each; addresses wrap there.
            if (g.eightBitPixels) {
                uint32_t address = (line + uint32_t(x) / 4) & 0xFFFF;
                put(image, x, y, colours.dac[m.video[4 * address + (x & 3)]]);
            } else {
                uint32_t address = (line + uint32_t(x) / 8) & 0xFFFF;
                put(image, x, y, colours.palette[planarPixel(m.video, address, x)]);
            }
        }
    }
    return image;
}

// The lines of video memory that a screen shows, `lineBytes` each, `pitch` bytes apart: a
// line that lies wholly in memory nobody wrote comes from a line of zeros instead, and is
// not touched (reading such memory would make the system provide its pages).
class VideoLines {
  public:
    VideoLines(const Machine& m, uint32_t lineBytes, uint32_t pitch, int lines)
        : video(m.video), zeros(lineBytes, 0),
          held(heldBytes(m.video, std::min<size_t>(kVideoBytes, size_t(pitch) * lines))) {}
    // Lines are asked for in order.
    const uint8_t* line(uint32_t start, uint32_t bytes) {
        const size_t end = size_t(start) + bytes;
        while (next < held.size() && held[next].end <= start)
            ++next;
        const bool written = end > kVideoBytes || (next < held.size() && held[next].begin < end);
        return written ? video + start : zeros.data();
    }

  private:
    const uint8_t* video;
    std::vector<uint8_t> zeros;
    std::vector<ByteRange> held;
    size_t next = 0;
};

// An 8-bit screen's DAC colours as red, green and blue bytes.
std::vector<uint8_t> indexColoursOf(const Colours& colours) {
    std::vector<uint8_t> bytes(3 * 256);
    for (int i = 0; i < 256; ++i) {
        bytes[3 * i] = colours.dac[i].r;
        bytes[3 * i + 1] = colours.dac[i].g;
        bytes[3 * i + 2] = colours.dac[i].b;
    }
    return bytes;
}

// `indicesOnly`: an 8-bit screen whose lines all lie whole inside video memory is given as
// its indices and colours, without `rgb`.
Image renderVesa(const Machine& m, bool indicesOnly) {
    const VideoState& state = m.vga;
    vesa::ModeGeometry mode{};
    if (!vesa::geometry(state.vesaMode, mode))
        return blank(1, 1);
    const Colours colours = coloursOf(state);
    uint32_t pitch = vesa::bytesPerScanLine(state.vesaMode);
    if (indicesOnly && mode.bitsPerPixel == 8) {
        Image image;
        image.width = std::clamp(int(mode.width), 1, kLargestSide);
        image.height = std::clamp(int(mode.height), 1, kLargestSide);
        if (uint64_t(image.height - 1) * pitch + uint64_t(image.width) <= kVideoBytes) {
            VideoLines lines(m, uint32_t(image.width), pitch, image.height);
            image.indices.resize(size_t(image.width) * image.height);
            for (int y = 0; y < image.height; ++y) {
                const uint8_t* bytes = lines.line(uint32_t(y) * pitch, uint32_t(image.width));
                std::copy(bytes, bytes + image.width, &image.indices[size_t(y) * image.width]);
            }
            image.indexColours = indexColoursOf(colours);
            return image;
        }
    }
    Image image = blank(mode.width, mode.height);
    int greenSize = mode.bitsPerPixel == 16 ? 6 : 5;
    int redPosition = mode.bitsPerPixel == 16 ? 11 : 10;
    // The bytes a line's pixels take: a 16-colour line is a plane's bytes, four to an address.
    const uint32_t lineBytes = mode.bitsPerPixel == 4
                                   ? 4 * ((uint32_t(image.width) + 7) / 8)
                                   : uint32_t(image.width) * ((mode.bitsPerPixel + 7) / 8);
    VideoLines lines(m, lineBytes, mode.bitsPerPixel == 4 ? 4 * pitch : pitch, image.height);
    for (int y = 0; y < image.height; ++y) {
        uint32_t line = uint32_t(y) * pitch;
        const uint32_t first = mode.bitsPerPixel == 4 ? 4 * line : line;
        if (first >= kVideoBytes)
            continue; // past the end of video memory: black
        // `bytes` holds the line's bytes from `first` on; addresses below are the memory's.
        const uint8_t* bytes = lines.line(first, lineBytes);
        if (mode.bitsPerPixel == 8 && line + uint64_t(image.width) <= kVideoBytes) {
            // A whole line inside video memory: each byte through the DAC.
            uint8_t* to = &image.rgb[size_t(y) * image.width * 3];
            for (int x = 0; x < image.width; ++x, to += 3) {
                const Rgb colour = colours.dac[bytes[x]];
                to[0] = colour.r;
                to[1] = colour.g;
                to[2] = colour.b;
            }
            continue;
        }
        if (mode.bitsPerPixel == 24 && line + 3 * uint64_t(image.width) <= kVideoBytes) {
            // A whole line inside video memory: blue, green, red become red, green, blue.
            const uint8_t* from = bytes;
            uint8_t* to = &image.rgb[size_t(y) * image.width * 3];
            for (int x = 0; x < image.width; ++x, from += 3, to += 3) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
            continue;
        }
        for (int x = 0; x < image.width; ++x) {
            Rgb colour{};
            if (mode.bitsPerPixel == 4) {
                uint32_t address = line + uint32_t(x) / 8;
                if (address < kPlaneBytes)
                    colour = colours.palette[planarPixel(bytes, address - line, x)];
            } else if (mode.bitsPerPixel == 8) {
                uint32_t address = line + uint32_t(x);
                if (address < kVideoBytes)
                    colour = colours.dac[bytes[address - first]];
            } else if (mode.bitsPerPixel == 24) {
                uint32_t address = line + 3 * uint32_t(x);
                if (address + 2 < kVideoBytes) {
                    const uint8_t* p = bytes + (address - first);
                    colour = {p[2], p[1], p[0]};
                }
            } else {
                uint32_t address = line + 2 * uint32_t(x);
                if (address + 1 < kVideoBytes) {
                    const uint8_t* p = bytes + (address - first);
                    uint32_t v = p[0] | (p[1] << 8);
                    colour = {widenField(v >> redPosition, 5), widenField(v >> 5, greenSize),
                              widenField(v, 5)};
                }
            }
            put(image, x, y, colour);
        }
    }
    return image;
}

} // namespace

// The VESA text modes load text-mode registers for their columns and rows, so the CRTC
// tells every text mode.
bool isTextMode(const Machine& machine) {
    return crtc::geometry(machine.vga).text;
}

Image render(const Machine& machine) {
    crtc::Geometry g = crtc::geometry(machine.vga);
    if (g.text)
        return renderTextCells(machine, g.width, g.height);
    return machine.vga.vesaMode ? renderVesa(machine, false) : renderVga(machine);
}

Image renderForPng(const Machine& machine) {
    crtc::Geometry g = crtc::geometry(machine.vga);
    if (g.text || !machine.vga.vesaMode)
        return render(machine);
    return renderVesa(machine, true);
}

std::string renderText(const Machine& machine) {
    crtc::Geometry g = crtc::geometry(machine.vga);
    if (!g.text)
        return {};
    const VideoState& state = machine.vga;
    int columns = g.width, rows = g.height;
    const uint8_t* screen = machine.memory + linear(map::kTextScreen, 0);
    uint32_t start =
        2 * ((uint32_t(state.crtc[crtc::kStartHigh]) << 8) | state.crtc[crtc::kStartLow]);
    std::string text;
    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int column = 0; column < columns; ++column) {
            uint8_t c = screen[(start + 2 * uint32_t(row * columns + column)) & 0x7FFF];
            line += c == 0 ? ' ' : char(c);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        text += '\n';
    }
    return text;
}

} // namespace pc
