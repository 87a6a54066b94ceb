// pc/bios/mouse.h — the mouse driver (INT 33h functions 00h, 03h, 04h, 0Ch).
//
// The event handler is called at the program's polls with AX = condition mask,
// BX = buttons, CX = x, DX = y; never while the program is inside a platform call
// that draws.
#pragma once
#include <cstdint>

#include "pc/regs.h"

namespace pc::mouse {

bool reset(uint16_t& buttonCount); // 00h: false when no driver; removes the handler
void getState(uint16_t& buttons, uint16_t& x, uint16_t& y); // 03h
void setPosition(uint16_t x, uint16_t y);                   // 04h
void setEventHandler(uint16_t mask, Handler handler);       // 0Ch

// Event condition bits (AX of the event handler and the mask of function 0Ch).
enum Condition : uint16_t {
    Moved = 0x01,
    LeftPressed = 0x02,
    LeftReleased = 0x04,
    RightPressed = 0x08,
    RightReleased = 0x10,
};

// The device side, for the script and the window (called at the program's polls): the
// pointer moved (clamped to the driver's range) or the buttons changed. Each change
// calls the program's event handler when its mask asks for that condition.
void moveTo(uint16_t x, uint16_t y);
void setButtons(uint16_t buttons);

} // namespace pc::mouse

namespace pc {

struct MachineOptions;

// Power-on: the mouse device and its driver (none without MachineOptions::mouse).
void initMouse(const MachineOptions& options);

} // namespace pc
