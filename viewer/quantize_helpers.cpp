// viewer/quantize_helpers.cpp — rounds of share work on sleeping helper threads.
//
// Each helper waits for rounds handed to it, so that a round of fewer shares wakes only the
// helpers it needs, and keeps the numbers of those rounds in a ring of its own. A round's
// place (its number modulo roundsUnderWay) holds its work and a count of the shares left;
// the share that brings the count to zero runs the closing step and then marks the round
// done in the place. The count's acquire-release steps make every share's writes visible
// to the closing step; the mark is made under the helpers' mutex, which makes all of them
// visible to awaitRound. Sleeping and waking go through that mutex and condition variables
// alone, so that no wake-up can be lost between a test and the sleep.
#include "viewer/quantize_helpers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "pc/hardware/processors.h"

namespace viewer {

namespace {

struct Helper {
    uint32_t handed = 0;                  // rounds handed to this helper so far
    uint32_t rounds[roundsUnderWay] = {}; // their numbers, by count modulo roundsUnderWay
    std::condition_variable wake;         // `handed` moved on
};

struct Place {
    ShareWork work = nullptr;
    ClosingWork closing = nullptr;
    std::atomic<uint16_t> sharesLeft{0};
    uint32_t done = 0; // the last round of this place that is done
};

// What the helpers share with the handing thread; the mutex guards every helper's handed
// count and ring and every place's done round. Never destroyed: the helpers are still
// asleep on its condition variables when the process exits, and destroying a condition
// variable that has sleepers waits for them for ever.
struct Shared {
    std::mutex mutex;
    std::condition_variable roundDone; // a place's done round moved on
    Helper helpers[maximumHelperShares];
    Place places[roundsUnderWay];
};
Shared& shared = *new Shared;

uint32_t roundsHanded = 0; // written by the handing thread only
uint16_t sharesOfLastRound = 0;
bool helpersStarted = false;
bool helpersAvailable = false;

void finishShare(Place& place, uint32_t round) {
    if (place.sharesLeft.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (place.closing != nullptr)
        place.closing(round);
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        place.done = round;
    }
    shared.roundDone.notify_all();
}

void serve(uint16_t share) {
    Helper& helper = shared.helpers[share];
    uint32_t done = 0;
    for (;;) {
        uint32_t round;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            helper.wake.wait(lock, [&] { return helper.handed != done; });
            round = helper.rounds[done % roundsUnderWay];
        }
        Place& place = shared.places[round % roundsUnderWay];
        place.work(share, round);
        finishShare(place, round);
        ++done;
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
    Place& place = shared.places[round % roundsUnderWay];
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
        Helper& helper = shared.helpers[share];
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            helper.rounds[helper.handed % roundsUnderWay] = round;
            ++helper.handed;
        }
        helper.wake.notify_one();
    }
    return round;
}

uint32_t nextHelperRound() {
    return roundsHanded + 1;
}

void awaitRound(uint32_t round) {
    const Place& place = shared.places[round % roundsUnderWay];
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.roundDone.wait(lock, [&] { return place.done >= round; });
}

void awaitHelpers() {
    // Rounds before the last roundsUnderWay were awaited when those were handed on.
    const uint32_t first = roundsHanded > roundsUnderWay ? roundsHanded - roundsUnderWay + 1 : 1;
    for (uint32_t round = first; round <= roundsHanded; ++round)
        awaitRound(round);
}

} // namespace viewer
