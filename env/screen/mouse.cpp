// env/screen/mouse.cpp — cursor, event hook, double clicks and the tick counter.
#include "env/screen/mouse.h"

#include "common/vga_io.h"
#include "env/block.h"
#include "env/screen/drawing.h"
#include "pc/bios/mouse.h"
#include "pc/dos/interrupts.h"
#include "pc/hardware/vga.h"
#include "pc/machine.h"
#include "pc/registers.h"

namespace kav {

// Bit 15 is the leftmost pixel. AND 0 with XOR 0 gives black, AND 0 with XOR 1 white, AND 1 with
// XOR 0 keeps the screen. Row 1 (1FFFh, 4000h) is black, white, black, then screen.
const uint16_t cursorAndMask[16] = {0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
                                    0x003F, 0x003F, 0x01FF, 0x10FF, 0xF0FF, 0xF87F, 0xF87F, 0xFCFF};
const uint16_t cursorXorMask[16] = {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
                                    0x7F80, 0x7C00, 0x4C00, 0x0600, 0x0600, 0x0300, 0x0300, 0x0000};

namespace {

bool present = false;
// Set while showCursor or hideCursor works on the saved background, so that an event arriving then
// does not redraw the cursor halfway through.
bool hookBusy = false;
bool hookInstalled = false;
uint16_t ticks = 0;
uint16_t firstPressTick = 0;
// Whether a first press is recorded: firstPressTick cannot say so by being 0, since the
// tick counter is 0 throughout a run's first tick (and again each time it wraps).
bool firstPressSeen = false;
bool tickHooked = false;
pc::Handler previousTickHandler = nullptr;

// Bytes of the cursor drawn at x: three, two from x 624 on, one from 632 on.
int cursorBytes(uint16_t x) {
    // At x 624 the cursor starts in byte 78 of the line, so only bytes 78 and 79 are left; a third
    // would land at the start of the next row.
    return x >= 632 ? 1 : x >= 624 ? 2 : 3;
}

void saveBackground(uint16_t x, uint16_t y) {
    int bytes = cursorBytes(x);
    // Each row has 3 bytes in the store even when fewer are copied, so restoreBackground finds row
    // n at n * 3 for the same x. Rows below the screen are skipped in both.
    for (int row = 0; row < 16 && y + row < kScreenHeight; ++row)
        copyVideoBytes(uint32_t(y + row) * kBytesPerLine + x / 8, kCursorStore + row * 3, bytes);
}

void restoreBackground(uint16_t x, uint16_t y) {
    int bytes = cursorBytes(x);
    for (int row = 0; row < 16 && y + row < kScreenHeight; ++row)
        copyVideoBytes(kCursorStore + row * 3, uint32_t(y + row) * kBytesPerLine + x / 8, bytes);
}

void tickHandler(pc::Regs& regs) {
    ++ticks;
    if (previousTickHandler)
        previousTickHandler(regs);
}

void eventHook(pc::Regs& regs) {
    // Only the buttons are taken here; the position stays as the interrupted code is using it.
    if (hookBusy) {
        block::mouseButtons = regs.bx;
        return;
    }
    // Has to be worked out before the block's position is overwritten.
    bool moved = regs.cx != block::mouseX || regs.dx != block::mouseY;
    block::mouseX = regs.cx;
    block::mouseY = regs.dx;
    block::mouseButtons = regs.bx;
    // A hidden cursor still has its position and buttons recorded, so showCursor draws it where
    // the mouse is by then.
    if (!moved || block::cursorState == 2)
        return;
    // The old background goes back before the new one is saved. In the other order, a short move
    // would save part of the old cursor picture as background and leave it on the screen later.
    if (block::cursorNotSaved == 1)
        block::cursorNotSaved = 0;
    else
        restoreBackground(block::cursorDrawnX, block::cursorDrawnY);
    saveBackground(regs.cx, regs.dx);
    drawCursorPicture(regs.cx, regs.dx);
    block::cursorDrawnX = regs.cx;
    block::cursorDrawnY = regs.dx;
}

} // namespace

void drawCursorPicture(uint16_t x, uint16_t y) {
    int bytes = cursorBytes(x);
    int shift = x & 7;
    using pc::graphics::kBitMask, pc::graphics::kDataRotate, pc::graphics::kEnableSetReset,
        pc::graphics::kGraphicsMode;
    // All planes, write mode 0 and set/reset off: each byte written below reaches the four planes
    // alike, so the cursor needs no pass per plane.
    setSequencer(pc::sequencer::kMapMask, 0x0F);
    setGraphics(kGraphicsMode, 0);
    setGraphics(kEnableSetReset, 0);
    setGraphics(kBitMask, 0xFF);
    for (int row = 0; row < 16 && y + row < kScreenHeight; ++row) {
        // 24 pixels from the byte that holds x; ones shifted in keep the screen under AND.
        uint32_t andBits =
            ((uint32_t(cursorAndMask[row]) << 8 | 0xFF) >> shift) | (0xFFFFFFu << (24 - shift));
        // With x 13 the shift is 5 and the group starts at byte 1 of the line. Row 1's 4000h
        // becomes 020000h, so its first byte is 02h, which is pixel 14, one right of x.
        uint32_t xorBits = (uint32_t(cursorXorMask[row]) << 8) >> shift;
        uint32_t line = uint32_t(y + row) * kBytesPerLine + x / 8;
        for (int pass = 0; pass < 2; ++pass) {
            setGraphics(kDataRotate, pass == 0 ? 0x08 : 0x18); // AND, then XOR
            uint32_t bits = pass == 0 ? andBits : xorBits;
            for (int i = 0; i < bytes; ++i) {
                // The read fills the latches with the screen's bytes, which the write then
                // combines with the mask; without it the AND and XOR would work on stale latches.
                pc::vga::read(line + i);
                pc::vga::write(line + i, uint8_t(bits >> (16 - 8 * i)));
            }
        }
    }
    // Back to plain writes, or later drawing would still be XORed with the latches.
    setGraphics(kDataRotate, 0);
}

bool mousePresent() {
    return present;
}

void initMouse() {
    uint16_t buttonCount = 0;
    present = pc::mouse::reset(buttonCount);
    if (!present)
        return;
    // Set before the handler goes in, since the first move would otherwise restore a background
    // that was never saved.
    block::cursorNotSaved = 1;
    pc::mouse::setEventHandler(0x7F, eventHook);
    hookInstalled = true;
}

bool mouseHookInstalled() {
    return hookInstalled;
}

void removeMouseHook() {
    if (!hookInstalled)
        return;
    uint16_t buttonCount = 0;
    pc::mouse::reset(buttonCount);
    hookInstalled = false;
}

void showCursor() {
    if (!present || block::cursorState == 1)
        return;
    hookBusy = true;
    block::cursorState = 1;
    saveBackground(block::mouseX, block::mouseY);
    drawCursorPicture(block::mouseX, block::mouseY);
    // The drawn position is kept apart from mouseX and mouseY, which can change while the picture
    // stays where it is.
    block::cursorDrawnX = block::mouseX;
    block::cursorDrawnY = block::mouseY;
    block::cursorNotSaved = 0;
    hookBusy = false;
}

void hideCursor() {
    if (!present || block::cursorState == 2)
        return;
    hookBusy = true;
    // A cursor that was never drawn has no background to put back.
    if (block::cursorState == 1)
        restoreBackground(block::cursorDrawnX, block::cursorDrawnY);
    block::cursorState = 2;
    hookBusy = false;
}

void setMousePosition(uint16_t x, uint16_t y) {
    if (present)
        pc::mouse::setPosition(x, y);
    // Set without a driver as well, because pollMouse reports these fields in that case too.
    block::mouseX = x;
    block::mouseY = y;
}

// clickState is 0 with no click under way, 1 from a first press and 2 once its release has been
// polled. Only a press found in state 2 can be a double click, so a button that is held down is
// reported as plain presses.
MouseReport pollMouse() {
    if (!present)
        return {0, block::mouseX, block::mouseY};
    pc::poll();
    MouseReport report{0, block::mouseX, block::mouseY};
    if (block::mouseButtons != 0) {
        if (!firstPressSeen) {
            block::clickState = 1;
            firstPressTick = ticks;
            firstPressSeen = true;
            report.buttons = block::mouseButtons;
        } else if (block::clickState == 2) {
            // The 16-bit difference stays right when the counter wraps: from 65534 to 2 is 4
            // ticks. A second press 2 to 7 ticks after the first counts as double; at 1 tick or
            // beyond 7 it starts a new first press.
            uint16_t elapsed = uint16_t(ticks - firstPressTick);
            if (elapsed > 1 && elapsed <= 7) {
                report.buttons =
                    block::noDoubleClick == 1 ? uint16_t(block::mouseButtons) : kDoubleClick;
                block::clickState = 0;
                // Cleared so that the second press, still held, is not reported again by the next
                // poll; the next event fills it in anew.
                block::mouseButtons = 0;
                firstPressTick = 0;
                firstPressSeen = false;
            } else {
                block::clickState = 1;
                firstPressTick = ticks;
                report.buttons = block::mouseButtons;
            }
        } else {
            report.buttons = block::mouseButtons;
        }
        return report;
    }
    if (block::clickState != 0) {
        block::clickState = 2;
        // Measured from the press, not the release: a button held for 8 ticks or more ends its
        // click as soon as the release is polled.
        if (uint16_t(ticks - firstPressTick) >= 8) {
            block::clickState = 0;
            firstPressTick = 0;
            firstPressSeen = false;
        }
    }
    return report;
}

void waitMouseRelease() {
    if (!present)
        return;
    // Waiting through pollMouse also records the release, so a prompt second press after the wait
    // can still make a double click.
    while (pollMouse().buttons != 0) {
    }
}

void hookTimerTick() {
    // Hooking twice would store tickHandler as its own predecessor, and each tick would then call
    // itself without end.
    if (pc::getVector(0x1C) == tickHandler)
        return;
    previousTickHandler = pc::getVector(0x1C);
    pc::setVector(0x1C, tickHandler);
    tickHooked = true;
}

void unhookTimerTick() {
    if (!tickHooked)
        return;
    pc::setVector(0x1C, previousTickHandler);
    tickHooked = false;
}

uint16_t tickCount() {
    return ticks;
}

// Only this module's variables are cleared; the interrupt vector, the driver and the block's
// fields stay as they are. Hooks have to be removed before this call, since afterwards the removal
// functions see nothing installed.
void resetMouseModule() {
    present = hookBusy = hookInstalled = tickHooked = firstPressSeen = false;
    ticks = firstPressTick = 0;
    previousTickHandler = nullptr;
}

} // namespace kav
