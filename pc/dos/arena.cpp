// pc/dos/arena.cpp — the DOS memory arena: memory control blocks from map::kFirstMcb up to
// 640 KiB, and the memory functions of INT 21h (48h allocate, 49h free, 4Ah resize,
// 5800h/5801h allocation strategy).
//
// The arena is real bytes in conventional memory, so a program can walk it as on DOS.
// Each block is preceded by a 16-byte control block: signature 'M' (or 'Z' for the last
// block), the owner's PSP segment (0 = free), the size in paragraphs, and an 8-byte
// name. Allocation merges neighbouring free blocks as it walks, as DOS does.
#include "pc/dos/arena.h"

#include <cstring>

#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/memory_map.h"

namespace pc {

namespace {

constexpr uint8_t kMiddle = 'M';
constexpr uint8_t kLast = 'Z';
constexpr uint16_t kDosOwner = 0x0008; // blocks taken before any program runs belong to DOS

enum Strategy : uint16_t { FirstFit = 0, BestFit = 1, LastFit = 2 };

struct Block {
    uint16_t mcb;
    uint8_t signature() const { return peek8(mcb, 0); }
    uint16_t owner() const { return peek16(mcb, 1); }
    uint16_t size() const { return peek16(mcb, 3); }
    uint16_t next() const { return uint16_t(mcb + 1 + size()); }
    bool last() const { return signature() == kLast; }
    // A control block is sound when its signature is right and its block ends inside
    // the arena (before the end for a middle block, so every walk moves upwards and ends).
    bool valid() const {
        uint32_t end = uint32_t(mcb) + 1 + size();
        return (signature() == kMiddle && end < map::kArenaEnd) ||
               (signature() == kLast && end <= map::kArenaEnd);
    }
};

void writeMcb(uint16_t mcb, uint8_t signature, uint16_t owner, uint16_t size) {
    poke8(mcb, 0, signature);
    poke16(mcb, 1, owner);
    poke16(mcb, 3, size);
    std::memset(real(mcb, 5), 0, 11);
}

uint16_t currentOwner() {
    uint16_t psp = machine().dos.currentPsp;
    return psp ? psp : kDosOwner;
}

// Joins the free blocks that follow a free block into it. False when the chain is broken.
bool mergeFollowing(Block block) {
    while (!block.last()) {
        Block next{block.next()};
        if (!next.valid())
            return false;
        if (next.owner() != 0)
            return true;
        poke8(block.mcb, 0, next.signature());
        poke16(block.mcb, 3, uint16_t(block.size() + 1 + next.size()));
    }
    return true;
}

// Cuts `block` to `paragraphs`; the rest becomes a free block after it.
void split(Block block, uint16_t paragraphs) {
    if (block.size() == paragraphs)
        return;
    uint16_t rest = uint16_t(block.size() - paragraphs - 1);
    uint16_t restMcb = uint16_t(block.mcb + 1 + paragraphs);
    writeMcb(restMcb, block.signature(), 0, rest);
    poke8(block.mcb, 0, kMiddle);
    poke16(block.mcb, 3, paragraphs);
}

} // namespace

namespace dos {

uint16_t allocateMemory(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
    uint16_t strategy = machine().dos.allocationStrategy & 0x3F;
    largest = 0;
    Block chosen{0};
    Block block{machine().dos.firstMcbSegment};
    while (true) {
        if (!block.valid())
            return recordError(ArenaTrashed);
        if (block.owner() == 0) {
            if (!mergeFollowing(block))
                return recordError(ArenaTrashed);
            if (block.size() > largest)
                largest = block.size();
            if (block.size() >= paragraphs) {
                bool better = chosen.mcb == 0 || strategy == LastFit ||
                              (strategy == BestFit && block.size() < chosen.size());
                if (better)
                    chosen = block;
                if (strategy == FirstFit)
                    break;
            }
        }
        if (block.last())
            break;
        block = Block{block.next()};
    }
    if (chosen.mcb == 0)
        return recordError(NotEnoughMemory);
    uint16_t owner = currentOwner();
    if (strategy == LastFit && chosen.size() > paragraphs) {
        // Last fit takes the top of the block and leaves the bottom free.
        uint16_t lowSize = uint16_t(chosen.size() - paragraphs - 1);
        uint16_t highMcb = uint16_t(chosen.mcb + 1 + lowSize);
        writeMcb(highMcb, chosen.signature(), owner, paragraphs);
        poke8(chosen.mcb, 0, kMiddle);
        poke16(chosen.mcb, 3, lowSize);
        segment = uint16_t(highMcb + 1);
    } else {
        split(chosen, paragraphs);
        writeMcb(chosen.mcb, chosen.signature(), owner, paragraphs);
        segment = uint16_t(chosen.mcb + 1);
    }
    largest = paragraphs;
    return Ok;
}

uint16_t freeMemory(uint16_t segment) {
    Block block{uint16_t(segment - 1)};
    if (!block.valid())
        return recordError(InvalidBlock);
    poke16(block.mcb, 1, 0);
    return Ok;
}

uint16_t resizeMemory(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
    largest = 0;
    Block block{uint16_t(segment - 1)};
    if (!block.valid())
        return recordError(InvalidBlock);
    // Growing takes the free blocks that follow; a shrunk block's rest becomes free.
    if (!block.last()) {
        Block next{block.next()};
        if (!next.valid() || (next.owner() == 0 && !mergeFollowing(next)))
            return recordError(ArenaTrashed);
    }
    uint32_t available = block.size();
    if (!block.last()) {
        Block next{block.next()};
        if (next.owner() == 0)
            available += 1u + next.size();
    }
    if (paragraphs > available) {
        largest = uint16_t(available);
        return recordError(NotEnoughMemory);
    }
    if (available > block.size()) {
        Block next{block.next()};
        poke8(block.mcb, 0, next.signature());
        poke16(block.mcb, 3, uint16_t(available));
    }
    split(block, paragraphs);
    largest = paragraphs;
    return Ok;
}

uint16_t getAllocationStrategy() {
    return machine().dos.allocationStrategy;
}

uint16_t setAllocationStrategy(uint16_t strategy) {
    // The low bits choose first, best or last fit; bits 6 and 7 ask for upper memory,
    // which this machine does not have, so they only are kept.
    if (strategy > 0xFF || (strategy & 0x3F) > LastFit)
        return recordError(InvalidFunction);
    machine().dos.allocationStrategy = strategy;
    return Ok;
}

} // namespace dos

void releaseBlocksOf(uint16_t owner) {
    Block block{machine().dos.firstMcbSegment};
    while (block.valid()) {
        if (block.owner() == owner)
            poke16(block.mcb, 1, 0);
        if (block.last())
            break;
        block = Block{block.next()};
    }
}

void initArena(const MachineOptions&) {
    DosState& dos = machine().dos;
    dos.firstMcbSegment = map::kFirstMcb;
    dos.allocationStrategy = FirstFit;
    writeMcb(map::kFirstMcb, kLast, 0, uint16_t(map::kArenaEnd - map::kFirstMcb - 1));
}

} // namespace pc
