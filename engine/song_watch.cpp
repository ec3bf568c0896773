#include "engine/song_watch.h"

#include <algorithm>
#include <cmath>

#include "player/trace.h"

namespace mireldan {
SongWatch::SongWatch(Machine& machine, const SongPlan& plan, int passes, std::function<void()> on_end)
    : machine_(machine), plan_(plan), on_end_(std::move(on_end)), passes_(passes), counter_(passes) {
  machine_.Interrupts().DisableInterrupts();
  machine_.Watch().Observe(machine_.State(), [this](const PlayerState& state) { OnTick(state); });
  machine_.Watch().Hold(false);
  machine_.Interrupts().EnableInterrupts();
}

SongWatch::~SongWatch() {
  machine_.Interrupts().DisableInterrupts();
  machine_.Watch().Observe(machine_.State(), {});
  machine_.Watch().Hold(false);
  machine_.Interrupts().EnableInterrupts();
  machine_.player().ReleaseMusicVoices(false);
}

// The end is seen at the very tick that comes back, and the music is held
// there, its voices silent, until it is stopped or sought; the effect
// samples play on. A seek's pass starts at the tick
// that plays the row sought.
void SongWatch::OnTick(const PlayerState& state) {
  const TraceLine line = TakeTraceLine(state);
  if (line.order == sought_ && line.row == sought_row_ && line.tick == 0) {
    counter_.SeekTo(plan_.passes_at[line.order]);
    if (sought_ticks_in_) machine_.player().SkipRowTicks(sought_ticks_in_);
    // The time is the plan's at the very tick that lands.
    elapsed_offset_ = int64_t{sought_period_} - state.InterruptCount;
    sought_ = -1;
  }
  const bool goes_on = counter_.Continues(line);
  passes_played_ = counter_.PassesEnded();
  if (!goes_on) End();
}

void SongWatch::End() {
  ended_ = true;
  machine_.Watch().Hold(true);
  machine_.player().HoldMusicVoices();
  if (on_end_) on_end_();
}

void SongWatch::SetPasses(int passes) {
  machine_.Interrupts().DisableInterrupts();
  passes_ = passes;
  counter_.SetPasses(passes);
  machine_.Interrupts().EnableInterrupts();
}

int SongWatch::Position() const {
  if (const int sought = sought_; sought >= 0) return sought;
  return machine_.player().Snapshot().position;
}

int SongWatch::Row() const {
  if (sought_ >= 0) return sought_row_;
  return machine_.player().Snapshot().row;
}

void SongWatch::Seek(int position, int row) {
  const int target = std::max(position, 0);
  if (target >= machine_.player().Snapshot().song_length) {
    if (!ended_) End();
    return;
  }
  if (const PlannedRow* planned = plan_.Arrival(target, row)) return SeekPlace(*planned);
  // A position the song's first pass never plays: as the song stands now.
  PlannedRow here{ElapsedPeriods(), 0, machine_.player().Place()};
  here.place.order = static_cast<uint16_t>(target);
  here.place.row = static_cast<uint16_t>(row);
  SeekPlace(here);
}

void SongWatch::SeekSeconds(double seconds) {
  const double periods = std::max(seconds, 0.0) / kPeriodSeconds;
  const PlannedTick tick = periods < plan_.PassLength() ? plan_.TickAt(static_cast<uint32_t>(periods)) : PlannedTick{};
  if (!tick.row) return Seek(INT32_MAX);
  SeekPlace(*tick.row, tick.ticks_in, tick.period);
}

void SongWatch::SeekPlace(const PlannedRow& planned, uint16_t ticks_in, uint32_t period) {
  machine_.Interrupts().DisableInterrupts();
  const bool again = ended_;
  if (again) {
    // Played again from here: a new count of its passes.
    counter_ = PassCounter(passes_);
    passes_played_ = 0;
    ended_ = false;
  }
  sought_ = planned.place.order;
  sought_row_ = planned.place.row;
  sought_ticks_in_ = ticks_in;
  sought_period_ = ticks_in ? period : planned.period;
  elapsed_offset_ = int64_t{sought_period_} - machine_.State().InterruptCount;
  machine_.Interrupts().EnableInterrupts();
  machine_.player().SeekTo(planned.place);
  if (again) {
    if (!paused_) machine_.player().ReleaseMusicVoices(false);
    if (!paused_) machine_.Watch().Hold(false);
  }
}

void SongWatch::Pause() {
  if (paused_) return;
  paused_ = true;
  machine_.Watch().Hold(true);
  machine_.player().HoldMusicVoices();
}

void SongWatch::Resume() {
  if (!paused_) return;
  paused_ = false;
  if (ended_) return;  // held already, and silent
  machine_.player().ReleaseMusicVoices(true);
  machine_.Watch().Hold(false);
}

uint32_t SongWatch::ElapsedPeriods() const {
  const int64_t counted = machine_.player().Snapshot().interrupt_count;
  const int64_t elapsed = std::max<int64_t>(counted + elapsed_offset_, 0);
  // A song that never ends has no end to stop the time at.
  return static_cast<uint32_t>(passes_ ? std::min<int64_t>(elapsed, TotalPeriods()) : elapsed);
}

}  // namespace mireldan
