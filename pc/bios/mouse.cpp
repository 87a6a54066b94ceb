// pc/bios/mouse.cpp — the mouse driver (INT 33h 00h, 03h, 04h, 0Ch) and the device side that
// the script and the window drive.
//
// Position, buttons, range and the event mask live in the machine; the event handler is
// a host function of the running program, so it lives in this process.
#include "pc/bios/mouse.h"

#include <algorithm>

#include "pc/machine.h"
#include "pc/memory_map.h"

namespace pc {

namespace {

Handler eventHandler = nullptr;

bool graphicsMode() {
    if (machine().vga.vesaMode)
        return true;
    uint8_t mode = peek8(map::kBiosData, map::kVideoMode) & 0x7F;
    return mode > 3 && mode != 7;
}

void notify(uint16_t conditions) {
    MouseDevice& mouse = machine().input.mouse;
    uint16_t wanted = conditions & mouse.eventMask;
    if (!wanted || !eventHandler)
        return;
    Regs regs;
    regs.ax = wanted;
    regs.bx = mouse.buttons;
    regs.cx = mouse.x;
    regs.dx = mouse.y;
    eventHandler(regs);
}

} // namespace

namespace mouse {

bool reset(uint16_t& buttonCount) {
    MouseDevice& mouse = machine().input.mouse;
    if (!mouse.installed)
        return false;
    buttonCount = 2;
    // The range after a reset: 640 wide; 480 high in graphics modes, 200 in text modes
    // (8 x 8 character cells), with the pointer in the middle and no handler.
    mouse.minX = 0;
    mouse.maxX = 639;
    mouse.minY = 0;
    mouse.maxY = graphicsMode() ? 479 : 199;
    mouse.x = 320;
    mouse.y = uint16_t((mouse.maxY + 1) / 2);
    mouse.eventMask = 0;
    eventHandler = nullptr;
    return true;
}

void getState(uint16_t& buttons, uint16_t& x, uint16_t& y) {
    poll();
    const MouseDevice& mouse = machine().input.mouse;
    buttons = mouse.buttons;
    x = mouse.x;
    y = mouse.y;
}

void setPosition(uint16_t x, uint16_t y) {
    MouseDevice& mouse = machine().input.mouse;
    mouse.x = std::clamp(x, mouse.minX, mouse.maxX);
    mouse.y = std::clamp(y, mouse.minY, mouse.maxY);
}

void setEventHandler(uint16_t mask, Handler handler) {
    machine().input.mouse.eventMask = handler ? mask : 0;
    eventHandler = handler;
}

void moveTo(uint16_t x, uint16_t y) {
    MouseDevice& mouse = machine().input.mouse;
    if (!mouse.installed)
        return;
    uint16_t oldX = mouse.x, oldY = mouse.y;
    setPosition(x, y);
    if (mouse.x != oldX || mouse.y != oldY)
        notify(Moved);
}

void setButtons(uint16_t buttons) {
    MouseDevice& mouse = machine().input.mouse;
    if (!mouse.installed)
        return;
    uint16_t pressed = buttons & ~mouse.buttons, released = mouse.buttons & ~buttons;
    mouse.buttons = buttons & 3;
    uint16_t conditions = 0;
    if (pressed & 1)
        conditions |= LeftPressed;
    if (released & 1)
        conditions |= LeftReleased;
    if (pressed & 2)
        conditions |= RightPressed;
    if (released & 2)
        conditions |= RightReleased;
    if (conditions)
        notify(conditions);
}

} // namespace mouse

void initMouse(const MachineOptions& options) {
    MouseDevice& mouse = machine().input.mouse;
    mouse = MouseDevice{};
    mouse.installed = options.mouse ? 1 : 0;
    mouse.maxX = 639;
    mouse.maxY = 199;
    mouse.x = 320;
    mouse.y = 100;
    eventHandler = nullptr;
}

} // namespace pc
