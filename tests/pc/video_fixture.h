// tests/pc/video_fixture.h — helpers of the video tests: VGA registers written through
// their index and data ports, and the colour of a rendered pixel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "launcher/front_end/render.h"
#include "pc/hardware/vga_ports.h"

namespace video_test {

inline void sequencer(uint8_t index, uint8_t value) {
    pc::vga::portWrite(0x3C4, index);
    pc::vga::portWrite(0x3C5, value);
}

inline void graphics(uint8_t index, uint8_t value) {
    pc::vga::portWrite(0x3CE, index);
    pc::vga::portWrite(0x3CF, value);
}

inline void crtc(uint8_t index, uint8_t value) {
    pc::vga::portWrite(0x3D4, index);
    pc::vga::portWrite(0x3D5, value);
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The colour of pixel (x, y) of a rendered image.
inline Rgb at(const pc::Image& image, int x, int y) {
    const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

} // namespace video_test
