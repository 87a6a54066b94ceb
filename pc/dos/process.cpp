// pc/dos/process.cpp — program runs: the PSP and environment block a program is started
// with, the command tail, and the end of a run (INT 21h 4Ch), plus 30h and 62h.
#include "pc/dos/process.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pc/dos/arena.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace pc {

namespace {

bool inProcessMode = false;

// The PSP's 256 bytes and the first paragraph of the program image behind it: a command
// tail of 127 characters puts its CR at PSP:0100h, which must stay inside the block.
constexpr uint16_t kPspParagraphs = 17;
constexpr uint16_t kTailOffset = 0x80;
constexpr size_t kTailLimit = 127;

void setOwner(uint16_t segment, uint16_t owner) {
    poke16(uint16_t(segment - 1), 1, owner);
}

void writePsp(uint16_t psp, uint16_t environment, uint16_t parent, const std::string& tail) {
    std::memset(real(psp, 0), 0, 0x100);
    poke8(psp, 0x00, 0xCD); // INT 20h
    poke8(psp, 0x01, 0x20);
    poke16(psp, 0x02, uint16_t(psp + peek16(uint16_t(psp - 1), 3))); // end of the block
    poke16(psp, 0x16, parent);
    // Job file table: standard input, output and error on CON, AUX, PRN; the rest closed.
    static const uint8_t kHandles[5] = {1, 1, 1, 0, 2};
    std::memset(real(psp, 0x18), 0xFF, 20);
    std::memcpy(real(psp, 0x18), kHandles, sizeof kHandles);
    poke16(psp, 0x2C, environment);
    poke16(psp, 0x32, 20);
    poke16(psp, 0x34, 0x0018);
    poke16(psp, 0x36, psp);
    poke32(psp, 0x38, 0xFFFFFFFF);
    poke16(psp, 0x40, dos::getVersion());
    poke8(psp, 0x50, 0xCD); // INT 21h, RETF
    poke8(psp, 0x51, 0x21);
    poke8(psp, 0x52, 0xCB);
    std::memset(real(psp, 0x5D), ' ', 11); // two empty FCBs
    std::memset(real(psp, 0x6D), ' ', 11);
    size_t length = std::min(tail.size(), kTailLimit);
    poke8(psp, kTailOffset, uint8_t(length));
    std::memcpy(real(psp, kTailOffset + 1), tail.data(), length);
    poke8(psp, uint16_t(kTailOffset + 1 + length), '\r');
}

} // namespace

void setInProcess(bool on) {
    inProcessMode = on;
}

uint16_t createProcess(const void* environment, uint16_t environmentBytes,
                       const std::string& commandTail, ProcessImage& image) {
    uint16_t environmentParagraphs = uint16_t(std::max(1, (environmentBytes + 15) / 16));
    uint16_t environmentSegment = 0, psp = 0, largest = 0;
    uint16_t error = dos::allocateMemory(environmentParagraphs, environmentSegment, largest);
    if (error)
        return error;
    error = dos::allocateMemory(kPspParagraphs, psp, largest);
    if (error) {
        dos::freeMemory(environmentSegment);
        return error;
    }
    std::memset(real(environmentSegment, 0), 0, environmentParagraphs * 16u);
    if (environmentBytes)
        std::memcpy(real(environmentSegment, 0), environment, environmentBytes);
    setOwner(environmentSegment, psp);
    setOwner(psp, psp);
    uint16_t parent = machine().dos.currentPsp ? machine().dos.currentPsp : psp;
    writePsp(psp, environmentSegment, parent, commandTail);
    machine().dos.currentPsp = psp;
    image.pspSegment = psp;
    image.environmentSegment = environmentSegment;
    return 0;
}

void releaseProcess(const ProcessImage& image) {
    if (!image.pspSegment)
        return;
    uint16_t parent = peek16(image.pspSegment, 0x16);
    releaseBlocksOf(image.pspSegment);
    if (machine().dos.currentPsp == image.pspSegment)
        machine().dos.currentPsp = parent == image.pspSegment ? 0 : parent;
}

std::string commandTail() {
    uint16_t psp = machine().dos.currentPsp;
    if (!psp)
        return {};
    size_t length = std::min<size_t>(peek8(psp, kTailOffset), kTailLimit);
    const char* text = reinterpret_cast<const char*>(real(psp, kTailOffset + 1));
    return std::string(text, length);
}

namespace dos {

uint16_t getVersion() {
    const DosState& dos = machine().dos;
    return uint16_t(dos.majorVersion | (dos.minorVersion << 8));
}

uint16_t getPsp() {
    return machine().dos.currentPsp;
}

void terminate(uint8_t exitCode) {
    closeAllFiles();
    if (inProcessMode)
        throw Terminated{exitCode};
    uint16_t psp = machine().dos.currentPsp;
    releaseProcess(ProcessImage{psp, peek16(psp, 0x2C)});
    std::exit(exitCode);
}

} // namespace dos

} // namespace pc
