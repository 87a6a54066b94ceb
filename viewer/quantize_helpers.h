// viewer/quantize_helpers.h — helper threads of the quantizers: a group's work split into
// shares (one colour component each) runs on threads of its own while the decoding thread
// goes on with the next groups, and the share that ends last runs the group's closing step.
//
// Each group handed on is a round, numbered from 1. Up to roundsUnderWay rounds may be
// under way at once; a helper does its shares in the order they were handed on. The
// threads are started the first time they are needed and serve every picture of the
// process; between rounds they sleep. The work may use the picture's memory, so every path
// that frees it awaits the rounds under way first.
#pragma once
#include <cstdint>

namespace viewer {

constexpr uint16_t maximumHelperShares = 3;
constexpr uint32_t roundsUnderWay = 3;

// The work of share `share` of round `round`, and the closing step of the round.
using ShareWork = void (*)(uint16_t share, uint32_t round);
using ClosingWork = void (*)(uint32_t round);

// Hands on a round of shares 0..count-1 (count <= maximumHelperShares) of `work`, one a
// helper thread, with `closing` (when not null) after the last of them, and returns its
// number. The round roundsUnderWay rounds back is awaited first, and every round under
// way when the count is not that of the round before. The work's inputs must stay as they
// are until the round is awaited. Without helper threads (one core, or threads the system
// will not start) the whole round is done here before returning.
uint32_t handToHelpers(uint16_t count, ShareWork work, ClosingWork closing);

// The number the next round handed on will have.
uint32_t nextHelperRound();

// Returns once round `round` is done, its closing step included; what it wrote is then
// visible to the caller.
void awaitRound(uint32_t round);

// Returns once every round handed on is done (at once when none is under way).
void awaitHelpers();

} // namespace viewer
