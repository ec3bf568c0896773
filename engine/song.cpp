/*
 * Plays a module through on an unheard machine, noting when the rows and ticks of the first pass
 * come, and answers lookups from that record. PlanSong gives each tick's trace line to `first`,
 * which closes the record at the first repeated row, and to a PassCounter, which runs on until the
 * passes asked for are over. The lookups need rows and ticks kept in play order.
 */
#include "engine/song.h"

#include <algorithm>
#include <memory>

#include "engine/machine.h"

namespace mireldan {

const PlannedRow* SongPlan::Arrival(int position, int row) const {
  const PlannedRow* first = nullptr;
  for (const PlannedRow& planned : rows) {
    if (planned.place.order != position) continue;
    if (planned.place.row == row) return &planned;
    if (!first) first = &planned;
  }
  return row == 0 ? first : nullptr;
}

PlannedTick SongPlan::TickAt(uint32_t period) const {
  if (period >= PassLength() || ticks.empty()) return {};
  // With ticks at 10, 16 and 22, period 18 finds 22 as the first later tick and steps back to
  // index 1. The row is found the same way by first_tick.
  const auto tick = std::upper_bound(ticks.begin(), ticks.end(), period);
  const uint32_t index = tick == ticks.begin() ? 0 : static_cast<uint32_t>(tick - ticks.begin() - 1);
  const auto row = std::upper_bound(rows.begin(), rows.end(), index,
                                    [](uint32_t i, const PlannedRow& planned) { return i < planned.first_tick; });
  if (row == rows.begin()) return {};
  const PlannedRow& playing = *(row - 1);
  return {&playing, static_cast<uint16_t>(index - playing.first_tick), ticks[index]};
}

void PassCounter::SetPasses(int passes) {
  passes_ = passes;
  // Three passes ended and two asked for gives 4, so the pass now playing is the last.
  if (passes_ && passes_ended_ >= passes_) passes_ = passes_ended_ + 1;
}

bool PassCounter::Continues(const TraceLine& line) {
  if (ended_) return false;
  if (pass_.Continues(line)) return true;
  ++passes_ended_;
  if (passes_ && passes_ended_ >= passes_) {
    ended_ = true;
    return false;
  }
  // The tick that ended the pass is fed again to the empty one, or its row would not count as
  // played there.
  pass_ = SongPass();
  return pass_.Continues(line);
}

SongPlan PlanSong(const std::vector<uint8_t>& module, int passes, ReplayMode mode) {
  SongPlan plan;
  plan.passes_at.resize(kOrderEntries);
  const auto machine = UnheardMachine(mode);
  if (machine->LoadModule(module) != kLoaded) return plan;
  Player& player = machine->player();
  player.StartMusic();
  // What is in effect when the next tick comes: the place of a row that
  // tick starts.
  SongPlace before = player.Place();
  std::array<bool, kOrderEntries> reached{};
  PassCounter counter(std::max(passes, 1));
  SongPass first;
  machine->Play(
      [&](const PlayerState& state) {
        const TraceLine line = TakeTraceLine(state);
        if (plan.pass_ends.empty()) {
          if (!reached[line.order]) {
            reached[line.order] = true;
            // Copied before this line's row is added, so that a seek landing on the row does not
            // take it for a repeat.
            plan.passes_at[line.order] = first;
          }
          if (first.Continues(line)) {
            if (line.tick == 0) {
              before.order = line.order;
              before.row = line.row;
              plan.rows.push_back({state.InterruptCount, static_cast<uint32_t>(plan.ticks.size()), before});
            }
            plan.ticks.push_back(state.InterruptCount);
          }
        }
        before = player.Place();
        const bool go_on = counter.Continues(line);
        if (counter.PassesEnded() > static_cast<int>(plan.pass_ends.size()))
          plan.pass_ends.push_back(state.InterruptCount);
        return go_on;
      },
      kMaxSongPeriods);
  // The cut adds a single entry: three passes asked for and one ended gives two entries, the last
  // at the limit.
  if (static_cast<int>(plan.pass_ends.size()) < std::max(passes, 1)) plan.pass_ends.push_back(kMaxSongPeriods);
  return plan;
}

}  // namespace mireldan
