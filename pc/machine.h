// pc/machine.h — the one record of the virtual PC that outlives every program run.
//
// The launcher creates it in an anonymous shared memory file and hands the descriptor
// to each program it runs (environment variable KAV_MACHINE_FD); the program maps it
// with attachMachine(). Tests create one in-process with createMachine(). Everything
// in it is plain data: no pointers, no host objects, so every process sees the same
// bytes at whatever address it mapped them.
//
// Each device keeps its state in its own record (the *_state.h headers); this file
// only puts them together and gives the real-mode memory helpers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/clock_state.h"
#include "pc/dos_state.h"
#include "pc/input_state.h"
#include "pc/memory_state.h"
#include "pc/video_state.h"

namespace pc {

constexpr uint32_t kConventionalBytes = 0x110000; // 1 MiB plus the high memory area
constexpr uint32_t kVideoBytes = 4u << 20;        // 4 MiB of video memory
constexpr uint32_t kMachineMagic = 0x4B41564D;    // "MVAK"

struct Machine {
    uint32_t magic;
    uint32_t version;
    // Where the XMS and EMS bytes lie in the shared segment (byte offsets from the record).
    uint64_t xmsOffset, xmsBytes;
    uint64_t emsOffset, emsBytes;

    uint8_t memory[kConventionalBytes]; // real-mode address space, segment * 16 + offset
    uint8_t video[kVideoBytes];         // plane p, byte o of the planar view = video[4o + p]

    ClockState clock;
    VideoState vga;
    InputState input;
    DosState dos;
    ExtendedMemoryState extended; // XMS and EMS bookkeeping; their bytes follow the record
};

// The machine of this process. Calling it before a machine exists is a programming error.
Machine& machine();

// The most XMS and EMS memory a machine can have, in KB: the XMS driver counts in 16 bits,
// EMS offers its 16 KiB pages up to 32 MiB.
constexpr uint32_t kLargestXmsKb = 65535, kLargestEmsKb = 32768;

// Options the launcher fixes at power-on; tests pick their own.
struct MachineOptions {
    uint32_t xmsKb = kLargestXmsKb; // 0: no XMS driver
    uint32_t emsKb = kLargestEmsKb; // 0: no EMS driver
    bool mouse = true;
    bool virtualTime = true; // false: host time (the window)
    // VESA modes the BIOS offers (0-terminated; empty list: no VESA BIOS). Default: all
    // modes 100h to 11Bh.
    uint16_t vesaModes[32] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109,
                              0x10A, 0x10B, 0x10C, 0x10D, 0x10E, 0x10F, 0x110, 0x111, 0x112, 0x113,
                              0x114, 0x115, 0x116, 0x117, 0x118, 0x119, 0x11A, 0x11B, 0};
    uint16_t vesaGranularityKb = 64;
};

// Creates a machine in a fresh anonymous shared memory file, powers every device on and makes
// it this process's machine. Returns the file descriptor (inheritable by children), or -1 on
// failure. It is the machine as a whole that does this (pc/power.cpp, above every room): it
// also starts this process's heartbeat.
int createMachine(const MachineOptions& options = {});
// The segment alone, as createMachine() powers it on: every byte zero but the record's
// header, made this process's machine. Descriptor or -1.
int createMachineSegment(const MachineOptions& options);
// Maps the machine whose descriptor is named by KAV_MACHINE_FD. False when there is none.
bool attachMachine();
// Bytes of XMS (then EMS) memory that follow the Machine record in the segment.
uint8_t* xmsMemory();
uint8_t* emsMemory();

// Sets `bytes` bytes of the machine from `at` to zero. Whole pages go back to the system
// instead of being written: they read as zero in every process that maps the machine, so
// clearing memory that nobody has written (a fresh machine's video memory) costs nothing.
void clearMachineBytes(uint8_t* at, size_t bytes);

// Gives the pages of `bytes` bytes of the machine from `at` their memory now, leaving what
// they hold as it is, so that the first writes to them do not stop to fault each page in.
// A system that cannot do it in one step leaves it to those writes. Safe beside threads
// that read and write the same bytes.
void prepareMachineBytes(uint8_t* at, size_t bytes);

// The parts of `bytes` bytes of the machine from `at` that may hold data, as offsets from
// `at`, in order; every byte outside them is zero (it was never written, or it was cleared
// by clearMachineBytes), so a reader need not touch it. Exact to a page.
struct ByteRange {
    size_t begin, end;
};
std::vector<ByteRange> heldBytes(const uint8_t* at, size_t bytes);

// Real-mode address helpers over Machine::memory.
inline uint32_t linear(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 4) + offset;
}
uint8_t* real(uint16_t segment, uint16_t offset); // host pointer to seg:off
uint8_t peek8(uint16_t segment, uint16_t offset);
uint16_t peek16(uint16_t segment, uint16_t offset);
uint32_t peek32(uint16_t segment, uint16_t offset);
void poke8(uint16_t segment, uint16_t offset, uint8_t value);
void poke16(uint16_t segment, uint16_t offset, uint16_t value);
void poke32(uint16_t segment, uint16_t offset, uint32_t value);

// Every platform call that reads input, the clock or the retrace status calls poll(): it
// runs this process's heartbeat, which advances virtual time, drains the window's input
// queue, hands the script's due steps to the front end, and runs the timer-tick and mouse
// event handlers of this process (pc/poll.cpp). It never runs handlers re-entrantly: a poll
// from inside the heartbeat does nothing, as does a poll before a heartbeat is set.
void poll();
// The heartbeat that poll() runs in this process; the machine as a whole sets it when it
// creates a machine or starts a program (pc/power.cpp), so that the rooms that poll need not
// know what a poll does.
void setHeartbeat(void (*heartbeat)());

// The window front end's side of the input queue: false when the queue is full
// (pc/poll.cpp).
bool postHostEvent(const HostEvent& event);

} // namespace pc
