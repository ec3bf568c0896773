/*
 * Runs a module through an unheard player to find when each song position is first reached and
 * when each pass ends, both as interrupt counts.
 */
#include "apps/modplay/song_plan.h"

#include <memory>

namespace mireldan {

bool PassCounter::Continues(const TraceLine& line) {
  if (passes_left_ <= 0) return false;
  if (pass_.Continues(line)) return true;
  ++passes_ended_;
  if (--passes_left_ == 0) return false;
  // The line that ended the old pass is also the first of the new one, so the fresh pass must see
  // it too.
  pass_ = SongPass();
  return pass_.Continues(line);
}

SongPlan PlanSong(const std::vector<uint8_t>& module, int passes) {
  SongPlan plan;
  plan.position_starts.fill(kNeverReached);
  const auto player = VirtualPlayer::Unheard();
  if (!player->Load(module)) return plan;
  PassCounter counter(passes);
  player->Play(
      [&](const PlayerState& state) {
        const TraceLine line = TakeTraceLine(state);
        const bool go_on = counter.Continues(line);
        // Stored before the position check below, so a new pass's first line records no start.
        if (counter.PassesEnded() > static_cast<int>(plan.pass_ends.size()))
          plan.pass_ends.push_back(state.InterruptCount);
        if (!go_on) return false;
        if (plan.pass_ends.empty() && plan.position_starts[line.order] == kNeverReached)
          plan.position_starts[line.order] = state.InterruptCount;
        return true;
      },
      kMaxSongPeriods);
  // One entry at the cap stands for the unfinished pass: 3 asked and 1 ended gives 2 entries.
  if (static_cast<int>(plan.pass_ends.size()) < passes) plan.pass_ends.push_back(kMaxSongPeriods);
  return plan;
}

}  // namespace mireldan
