// pc/hardware/ports.h — I/O ports: the VGA registers (3C0h-3DAh), PIT (40h-43h), port 61h
// (speaker gate) and the CMOS (70h/71h). Reading the input status register (3DAh)
// polls the machine, so retrace waits advance virtual time. The port numbers are named here.
#pragma once
#include <cstdint>

namespace pc {

// The port numbers, for the programs and for the devices that answer on them.
namespace port {

// VGA (colour addresses).
constexpr uint16_t kAttribute = 0x3C0;     // index, then data: a flip-flop that kInputStatus resets
constexpr uint16_t kAttributeRead = 0x3C1; // data of the selected attribute register
constexpr uint16_t kMiscOutputWrite = 0x3C2;
constexpr uint16_t kSequencerIndex = 0x3C4, kSequencerData = 0x3C5;
constexpr uint16_t kDacPelMask = 0x3C6;
constexpr uint16_t kDacReadIndex = 0x3C7; // read: 0 writing, 3 reading
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9; // red, green, blue of one entry, 6 bits each
constexpr uint16_t kMiscOutputRead = 0x3CC;
constexpr uint16_t kGraphicsIndex = 0x3CE, kGraphicsData = 0x3CF;
constexpr uint16_t kCrtcIndex = 0x3D4, kCrtcData = 0x3D5;
constexpr uint16_t kInputStatus = 0x3DA;                            // input status 1
constexpr uint8_t kVerticalRetrace = 0x08, kDisplayDisabled = 0x01; // its bits

// Programmable interval timer: channel 2 drives the speaker.
constexpr uint16_t kTimerChannel2 = 0x42, kTimerControl = 0x43;
constexpr uint8_t kChannel2SquareWave = 0xB6; // channel 2, low then high byte, mode 3, binary
constexpr uint32_t kTimerHertz = 1193182;     // the timer's input clock

// System control port B: bit 0 gates timer 2, bit 1 passes its output to the speaker.
constexpr uint16_t kSpeakerGate = 0x61;
constexpr uint8_t kSpeakerOn = 0x03;

// CMOS: index (bit 7 masks NMI), then data; the register numbers are in pc/registers.h.
constexpr uint16_t kCmosIndex = 0x70, kCmosData = 0x71;

} // namespace port

void outb(uint16_t port, uint8_t value);
void outw(uint16_t port, uint16_t value); // low byte to port, high byte to port + 1
uint8_t inb(uint16_t port);

} // namespace pc
