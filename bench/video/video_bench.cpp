// video_bench — how long the renderer takes for a screen of each kind of mode, and how
// long the row writes of a full screen take through the VGA logic and through a VESA
// window. Run by hand: build/bin/video_bench [repetitions].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "launcher/front_end/render.h"
#include "pc/bios/bios.h"
#include "pc/bios/vesa.h"
#include "pc/hardware/ports.h"
#include "pc/hardware/vga.h"
#include "pc/hardware/vga_ports.h"
#include "pc/machine.h"
#include "pc/registers.h"

namespace {

// Divisor of the mean in measure, so it must stay at least 1.
int repetitions = 50;

// Reads the clock once on each side of the whole loop and prints the mean, so a slow first pass is
// averaged in rather than dropped.
template <typename Work> void measure(const char* name, Work work) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i)
        work();
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    std::printf("%-40s %8.3f ms\n", name, spent.count() / repetitions);
}

// Renders whatever mode the machine is in; `name` is only the printed label, so the caller sets
// the mode first.
void renderMode(const char* name) {
    measure(name, [] {
        pc::Image image = pc::render(pc::machine());
        if (image.rgb.empty())
            std::abort();
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        repetitions = std::max(1, std::atoi(argv[1]));
    if (pc::createMachine() < 0)
        return 1;

    pc::bios::setVideoMode(0x03);
    renderMode("render 03h (80x25 text)");
    pc::bios::setVideoMode(0x12);
    renderMode("render 12h (640x480 planar)");
    pc::bios::setVideoMode(0x13);
    renderMode("render 13h (320x200)");
    pc::vesa::setMode(0x101);
    renderMode("render 101h (640x480 8-bit)");
    pc::vesa::setMode(0x107);
    renderMode("render 107h (1280x1024 8-bit)");
    pc::vesa::setMode(0x11B);
    renderMode("render 11Bh (1280x1024 24-bit)");

    // One 24-bit row of 1280 pixels, 1280 * 3 = 3840 bytes; the planar test uses just its first
    // 80, 640 pixels at one bit each.
    std::vector<uint8_t> row(3840, 0x5A);
    pc::bios::setVideoMode(0x12);
    measure("12h: 480 rows of 4 planes, map mask", [&] {
        for (int y = 0; y < 480; ++y)
            for (int plane = 0; plane < 4; ++plane) {
                pc::vga::portWrite(pc::port::kSequencerIndex, pc::sequencer::kMapMask);
                // Masks 1, 2, 4 and 8 select one plane at a time, so the four writes can share the
                // same 80 addresses.
                pc::vga::portWrite(pc::port::kSequencerData, uint8_t(1 << plane));
                pc::vga::writeBlock(uint32_t(y) * 80, row.data(), 80);
            }
    });
    pc::vesa::setMode(0x11B);
    measure("11Bh: 1024 rows through the window", [&] {
        for (uint32_t y = 0; y < 1024; ++y) {
            uint32_t offset = y * 3840;
            for (uint32_t done = 0; done < 3840;) {
                uint32_t at = offset + done;
                pc::vesa::setWindow(0, uint16_t(at >> 16));
                // Stops at the row's end or the 64 KB window's, whichever is nearer. Row 17 starts
                // at 65280: 256 bytes go to window 0, then 3584 to the start of window 1.
                uint32_t take = std::min<uint32_t>(3840 - done, 0x10000 - (at & 0xFFFF));
                pc::vga::writeBlock(at & 0xFFFF, row.data() + done, take);
                done += take;
            }
        }
    });
    return 0;
}
