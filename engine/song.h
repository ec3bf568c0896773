#pragma once
// Where a song goes, found by playing it in virtual time before it is heard:
// how long its passes last, and every row the first pass plays, when it
// plays and with what in effect (speed, tempo, loops), so that a seek lands
// as the song would arrive there. A pass ends at the row tick that reads a
// row (song position and row) the pass has played before; the next pass
// starts with that row. Every program plans its songs here.
#include <array>
#include <cstdint>
#include <vector>

#include "player/front_end.h"
#include "player/player_state.h"
#include "player/trace.h"

namespace mireldan {

// An hour of play ends a song that never comes back to a row it has played.
inline constexpr uint32_t kMaxSongPeriods = 3600 * 1193182ull / 1193;

// The player's timer period in seconds.
inline constexpr double kPeriodSeconds = 1193.0 / 1193182.0;

struct PlannedRow {
  uint32_t period;      // of the row's first tick, counted from the start of the music
  uint32_t first_tick;  // its index in SongPlan::ticks
  SongPlace place;      // in effect as the song reaches the row
};

// A point of the first pass: a row, and how many of its ticks have passed.
struct PlannedTick {
  const PlannedRow* row = nullptr;  // null past the pass's end
  uint16_t ticks_in = 0;
  uint32_t period = 0;  // of the tick
};

struct SongPlan {
  // The timer period at which each of the passes asked for ends (cut at
  // kMaxSongPeriods).
  std::vector<uint32_t> pass_ends;
  // Every row the first pass plays, in the order it plays them, and the
  // timer period of each of its ticks.
  std::vector<PlannedRow> rows;
  std::vector<uint32_t> ticks;
  // The rows the first pass has played when it first reaches each position:
  // a song sought to a position ends where it would end played from there.
  std::vector<SongPass> passes_at;

  uint32_t EndPeriod() const { return pass_ends.empty() ? 0 : pass_ends.back(); }
  // The first pass's length in periods.
  uint32_t PassLength() const { return pass_ends.empty() ? 0 : pass_ends.front(); }
  double PassSeconds() const { return PassLength() * kPeriodSeconds; }
  // Where the first pass first plays `row` of `position`; row 0 of a
  // position the pass enters further down is its first row played. Null
  // for a position the pass never plays.
  const PlannedRow* Arrival(int position, int row = 0) const;
  // The tick playing at `period` of the first pass.
  PlannedTick TickAt(uint32_t period) const;
};

// Counts the passes of a song played from its start, tick by tick.
class PassCounter {
 public:
  // passes: 0 for a song that never ends.
  explicit PassCounter(int passes) { SetPasses(passes); }
  // Fed every tick; false from the tick that ends the last pass on.
  bool Continues(const TraceLine& line);
  // The pass goes on from another position, with the rows the first pass
  // had played by then (SongPlan::passes_at).
  void SeekTo(const SongPass& pass) { pass_ = pass; }
  // The passes asked for from now on; those ended count, and a song already
  // past them ends with the pass playing.
  void SetPasses(int passes);
  int PassesEnded() const { return passes_ended_; }

 private:
  SongPass pass_;
  int passes_ = 0;
  int passes_ended_ = 0;
  bool ended_ = false;
};

// Plays `passes` passes of the module on its own virtual PC.
SongPlan PlanSong(const std::vector<uint8_t>& module, int passes, ReplayMode mode);

}  // namespace mireldan
