// tests/env/env_machine.h — an in-process machine in mode 12h for kavenv's tests, with
// direct reads of the planar screen and helpers that feed the keyboard and the clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "common/parent_block.h"
#include "env/block.h"
#include "env/main_loop.h"
#include "env/screen/drawing.h"
#include "env/screen/mouse.h"
#include "env/screen/text.h"
#include "env/startup.h"
#include "pc/bios/bios.h"
#include "pc/dos/interrupts.h"
#include "pc/dos/process.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace kav::test {

// Colour index of the pixel at (x, y) of the 640x480 planar screen.
inline uint8_t pixel(int x, int y) {
    uint32_t offset = uint32_t(y) * 80 + x / 8;
    uint8_t colour = 0;
    for (int plane = 0; plane < 4; ++plane)
        if (pc::machine().video[4 * offset + plane] & (0x80 >> (x & 7)))
            colour |= uint8_t(1 << plane);
    return colour;
}

// The screen as one colour index per pixel.
inline std::vector<uint8_t> screen() {
    std::vector<uint8_t> pixels(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            pixels[y * 640 + x] = pixel(x, y);
    return pixels;
}

// True when `text` in fixedFont stands in `shot` with its first glyph at pixel (x, y):
// every glyph pixel in `colour` and no other pixel of the cells in it.
inline ::testing::AssertionResult textAt(const std::vector<uint8_t>& shot, const char* text, int x,
                                         int y, uint8_t colour) {
    for (int i = 0; text[i]; ++i) {
        uint8_t code = uint8_t(text[i]);
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 8; ++c) {
                bool on = code > 32 && (fixedFont.bitmap[(code - 33) * 12 + r] & (0x80 >> c));
                int px = x + 8 * i + c, py = y + r;
                if ((shot[py * 640 + px] == colour) != on)
                    return ::testing::AssertionFailure()
                           << "'" << text << "' differs at character " << i << " pixel " << px
                           << "," << py << " (colour " << int(shot[py * 640 + px]) << ")";
            }
    }
    return ::testing::AssertionSuccess();
}

// Puts a key code into the BIOS keyboard buffer, as a key press would.
inline void pushKey(uint16_t key) {
    uint16_t tail = pc::peek16(pc::map::kBiosData, pc::map::kKeyboardTail);
    pc::poke16(pc::map::kBiosData, tail, key);
    tail = uint16_t(tail + 2);
    if (tail >= pc::map::kKeyboardBuffer + 32)
        tail = pc::map::kKeyboardBuffer;
    pc::poke16(pc::map::kBiosData, pc::map::kKeyboardTail, tail);
}

inline uint16_t charKey(char c) {
    return uint16_t(uint8_t(c));
}

// Runs `action` once the program has polled through `ticks` timer ticks, from the 1Ch
// vector; a program that waits for input therefore meets it while it waits.
void atTick(int ticks, std::function<void()> action);
void clearTickActions();

struct EnvMachine : ::testing::Test {
    bool withMouse = true;
    pc::MachineOptions machineOptions; // drivers and VESA modes of the machine SetUp makes

    void SetUp() override { startMachine(); }
    void TearDown() override { clearTickActions(); }

    void startMachine() {
        pc::MachineOptions options = machineOptions;
        options.mouse = withMouse;
        ASSERT_GE(pc::createMachine(options), 0);
        pc::setInProcess(true);
        clearTickActions();
        pc::setVector(0x1C, nullptr);
        pc::setVector(0x24, nullptr);
        resetEnvironment();
        makeFreshParentBlock(parentCopy);
        textRequest() = TextRequest{};
        pc::bios::setVideoMode(0x12);
    }

    // The environment's palette on a background-coloured screen, the mouse started and the
    // timer tick hooked, as the screen is before its boxes and buttons are drawn.
    static void startScreen() {
        setPalette();
        fillRect(0, 0, 639, 479, 8);
        initMouse();
        hookTimerTick();
    }
};

} // namespace kav::test
