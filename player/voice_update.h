#pragma once
// The voice update: what the ticks left in the channel records goes to the
// card in two passes, one timer period apart. Channel i drives voice i.
#include "player/card_io.h"
#include "player/player_state.h"

namespace mireldan {

// Ramps down every voice that is about to restart, change sample or jump.
void RunPhase4(PlayerState& state, CardIo& card);
// Positions, sample bounds, volumes and pitches, then the new notes start.
void RunPhase5(PlayerState& state, CardIo& card);
// Tracker replay, every period: a voice that has come to a swapped sample's
// loop gets that loop's end.
void FollowSwaps(PlayerState& state, CardIo& card);

}  // namespace mireldan
