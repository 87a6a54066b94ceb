// pc/power.h — power-on: each device sets its state up at a fresh machine.
//
// createMachine() calls powerOn(), which calls the devices in this order (clock, arena,
// DOS, video, devices). Each device module defines its own init function.
#pragma once
#include <cstdint>

namespace pc {

struct MachineOptions;

void powerOn(const MachineOptions& options);

void initClock(const MachineOptions& options);   // clock, PIT, BIOS data area, CMOS
void initArena(const MachineOptions& options);   // the DOS memory arena, one free block
void initDos(const MachineOptions& options);     // DOS structures, arena, drives table
void initVideo(const MachineOptions& options);   // VGA, DAC, VESA mode list, mode 03h
void initDevices(const MachineOptions& options); // keyboard, mouse, XMS, EMS:
void initKeyboard(const MachineOptions& options);
void initMouse(const MachineOptions& options);
void initXms(const MachineOptions& options);
void initEms(const MachineOptions& options);

} // namespace pc
