/*
 * Plays a module on an unheard machine and notes, tick by tick, where it goes. PlanSong feeds the
 * trace lines to two trackers: a pass of its own, for what was played before each position, and a
 * PassCounter, which decides when to stop.
 */
#include "engine/song.h"

#include <memory>

#include "engine/machine.h"

namespace mireldan {

bool PassCounter::Continues(const TraceLine& line) {
  if (passes_left_ <= 0) return false;
  if (pass_.Continues(line)) return true;
  ++passes_ended_;
  if (--passes_left_ == 0) return false;
  // The same line is fed again to an empty pass, which would otherwise not know its first row as
  // played.
  pass_ = SongPass();
  return pass_.Continues(line);
}

SongPlan PlanSong(const std::vector<uint8_t>& module, int passes, ReplayMode mode) {
  SongPlan plan;
  plan.position_starts.fill(kNeverReached);
  plan.passes_at.resize(kOrderEntries);
  const auto machine = UnheardMachine(mode);
  if (machine->LoadModule(module) != kLoaded) return plan;
  PassCounter counter(passes);
  SongPass first;
  machine->Play(
      [&](const PlayerState& state) {
        const TraceLine line = TakeTraceLine(state);
        if (plan.pass_ends.empty()) {
          if (plan.position_starts[line.order] == kNeverReached) {
            plan.position_starts[line.order] = state.InterruptCount;
            // Copied before this line is added, so a seek here does not find its own first row
            // already played.
            plan.passes_at[line.order] = first;
          }
          first.Continues(line);
        }
        const bool go_on = counter.Continues(line);
        if (counter.PassesEnded() > static_cast<int>(plan.pass_ends.size()))
          plan.pass_ends.push_back(state.InterruptCount);
        return go_on;
      },
      kMaxSongPeriods);
  // Cut at the limit: with 3 passes asked for and 1 ended, the list holds that end and the limit,
  // 2 entries.
  if (static_cast<int>(plan.pass_ends.size()) < passes) plan.pass_ends.push_back(kMaxSongPeriods);
  return plan;
}

}  // namespace mireldan
