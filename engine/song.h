#pragma once
// Where a song goes, found by playing it in virtual time before it is heard:
// how long its passes last and when each song position is first reached.
// A pass ends at the row tick that reads a row (song position and row) the
// pass has played before; the next pass starts with that row.
#include <array>
#include <cstdint>
#include <vector>

#include "player/player_state.h"
#include "player/trace.h"

namespace mireldan {

// An hour of play ends a song that never comes back to a row it has played.
inline constexpr uint32_t kMaxSongPeriods = 3600 * 1193182ull / 1193;
inline constexpr uint32_t kNeverReached = UINT32_MAX;

struct SongPlan {
  // The timer period, counted from the start of the music, at which each of
  // the passes asked for ends (cut at kMaxSongPeriods).
  std::vector<uint32_t> pass_ends;
  // The period in which the first pass first plays each song position.
  std::array<uint32_t, kOrderEntries> position_starts;
  // The rows the first pass has played when it first reaches each position:
  // a song sought to a position ends where it would end played from there.
  std::vector<SongPass> passes_at;
  uint32_t EndPeriod() const { return pass_ends.empty() ? 0 : pass_ends.back(); }
  // The whole passes' length in periods, from the first.
  uint32_t PassLength() const { return pass_ends.empty() ? 0 : pass_ends.front(); }
};

// Counts the passes of a song played from its start, tick by tick.
class PassCounter {
 public:
  explicit PassCounter(int passes) : passes_left_(passes) {}
  // Fed every tick; false from the tick that ends the last pass on.
  bool Continues(const TraceLine& line);
  // The pass goes on from another position, with the rows the first pass
  // had played by then (SongPlan::passes_at).
  void SeekTo(const SongPass& pass) { pass_ = pass; }
  int PassesEnded() const { return passes_ended_; }

 private:
  SongPass pass_;
  int passes_left_;
  int passes_ended_ = 0;
};

// Plays `passes` passes of the module on its own virtual PC.
SongPlan PlanSong(const std::vector<uint8_t>& module, int passes, ReplayMode mode = ReplayMode::kSeed);

}  // namespace mireldan
