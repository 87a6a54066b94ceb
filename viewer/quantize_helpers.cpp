// viewer/quantize_helpers.cpp — rounds of share work on sleeping helper threads.
//
// Each helper waits on a count of rounds handed to it, so that a round of fewer shares
// wakes only the helpers it needs, and keeps the numbers of those rounds in a ring of its
// own. A round's place (its number modulo roundsUnderWay) holds its work and a count of the
// shares left; the share that brings the count to zero runs the closing step and then
// publishes the round as done in the place. The count's acquire-release steps make every
// share's writes visible to the closing step, and the done number's release makes all of
// them visible to awaitRound.
#include "viewer/quantize_helpers.h"
#include "pc/hardware/processors.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace viewer {

namespace {

struct Helper {
    std::atomic<uint32_t> handed{0};      // rounds handed to this helper so far
    uint32_t rounds[roundsUnderWay] = {}; // their numbers, by count modulo roundsUnderWay
};
Helper helpers[maximumHelperShares];

struct Place {
    ShareWork work = nullptr;
    ClosingWork closing = nullptr;
    std::atomic<uint16_t> sharesLeft{0};
    std::atomic<uint32_t> done{0}; // the last round of this place that is done
};
Place places[roundsUnderWay];

uint32_t roundsHanded = 0; // written by the handing thread only
uint16_t sharesOfLastRound = 0;
bool helpersStarted = false;
bool helpersAvailable = false;

void finishShare(Place& place, uint32_t round) {
    if (place.sharesLeft.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (place.closing != nullptr)
        place.closing(round);
    place.done.store(round, std::memory_order_release);
    place.done.notify_all();
}

void serve(uint16_t share) {
    Helper& helper = helpers[share];
    uint32_t done = 0;
    for (;;) {
        helper.handed.wait(done, std::memory_order_acquire);
        const uint32_t handed = helper.handed.load(std::memory_order_acquire);
        for (; done != handed; ++done) {
            const uint32_t round = helper.rounds[done % roundsUnderWay];
            Place& place = places[round % roundsUnderWay];
            place.work(share, round);
            finishShare(place, round);
        }
    }
}

// The helpers are started once, all together, and left to the end of the process (they
// hold nothing but their stacks). A machine of one core, or a system that refuses a thread,
// does the rounds on the handing thread.
bool startHelpers() {
    if (helpersStarted)
        return helpersAvailable;
    helpersStarted = true;
    if (pc::processors::usable() <= 1)
        return false;
    try {
        for (uint16_t share = 0; share < maximumHelperShares; ++share)
            std::thread(serve, share).detach();
    } catch (const std::system_error&) {
        return false; // the helpers started already sleep for good
    }
    helpersAvailable = true;
    return true;
}

} // namespace

uint32_t handToHelpers(uint16_t count, ShareWork work, ClosingWork closing) {
    if (count != sharesOfLastRound) {
        awaitHelpers();
        sharesOfLastRound = count;
    }
    const uint32_t round = ++roundsHanded;
    if (round > roundsUnderWay)
        awaitRound(round - roundsUnderWay); // the place is free once that round is done
    Place& place = places[round % roundsUnderWay];
    place.work = work;
    place.closing = closing;
    place.sharesLeft.store(count, std::memory_order_relaxed);
    if (!startHelpers()) {
        for (uint16_t share = 0; share < count; ++share) {
            work(share, round);
            finishShare(place, round);
        }
        return round;
    }
    for (uint16_t share = 0; share < count; ++share) {
        Helper& helper = helpers[share];
        const uint32_t handed = helper.handed.load(std::memory_order_relaxed);
        helper.rounds[handed % roundsUnderWay] = round;
        helper.handed.store(handed + 1, std::memory_order_release);
        helper.handed.notify_one();
    }
    return round;
}

uint32_t nextHelperRound() {
    return roundsHanded + 1;
}

void awaitRound(uint32_t round) {
    std::atomic<uint32_t>& done = places[round % roundsUnderWay].done;
    for (uint32_t seen = done.load(std::memory_order_acquire); seen < round;
         seen = done.load(std::memory_order_acquire))
        done.wait(seen, std::memory_order_acquire);
}

void awaitHelpers() {
    // Rounds before the last roundsUnderWay were awaited when those were handed on.
    const uint32_t first = roundsHanded > roundsUnderWay ? roundsHanded - roundsUnderWay + 1 : 1;
    for (uint32_t round = first; round <= roundsHanded; ++round)
        awaitRound(round);
}

} // namespace viewer
