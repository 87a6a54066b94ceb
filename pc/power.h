// pc/power.h — the machine as a whole, above every room: power-on, a program's start and the
// heartbeat.
//
// createMachine() (declared in pc/machine.h) makes the segment and calls powerOn(), which
// calls the devices in this order: clock, arena, DOS, video, devices (the interrupt vectors,
// keyboard, mouse, XMS, EMS). Each device declares its own init function in its room's
// header. Both createMachine() and startProgram() set this process's heartbeat, which
// poll() runs.
#pragma once

namespace pc {

struct MachineOptions;

void powerOn(const MachineOptions& options);

// Per-process start-up for a program that was started by the launcher: maps the machine,
// installs the process's tables and its heartbeat. False when there is no launcher machine.
bool startProgram();

// What a poll does (pc/poll.cpp).
void heartbeat();

} // namespace pc
