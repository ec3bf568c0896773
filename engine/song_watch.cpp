#include "engine/song_watch.h"

#include <algorithm>
#include <climits>

#include "player/trace.h"

namespace mireldan {
namespace {

// The card's mix control: line input off, output on or off.
constexpr uint16_t kMixLineOutOn = 1;
constexpr uint16_t kMixLineOutOff = 3;

}  // namespace

SongWatch::SongWatch(Machine& machine, const SongPlan& plan, int passes)
    : machine_(machine), plan_(plan), passes_(passes ? passes : INT_MAX), plays_on_(passes == 0) {
  machine_.Interrupts().DisableInterrupts();
  machine_.Watch().Observe(machine_.State(), [this](const PlayerState& state) { OnTick(state); });
  machine_.Watch().Hold(false);
  machine_.Interrupts().EnableInterrupts();
  machine_.player().SetMixControl(kMixLineOutOn);
}

SongWatch::~SongWatch() {
  machine_.Interrupts().DisableInterrupts();
  machine_.Watch().Observe(machine_.State(), {});
  machine_.Watch().Hold(false);
  machine_.Interrupts().EnableInterrupts();
  machine_.player().SetMixControl(kMixLineOutOn);
}

// The end is seen at the very tick that comes back, and the music is held
// there until it is stopped. A seek's pass starts at the tick that plays
// the position sought.
void SongWatch::OnTick(const PlayerState& state) {
  const TraceLine line = TakeTraceLine(state);
  if (line.order == sought_ && line.row == 0 && line.tick == 0) {
    passes_.SeekTo(plan_.passes_at[line.order]);
    sought_ = -1;
  }
  if (passes_.Continues(line)) return;
  ended_ = true;
  machine_.Watch().Hold(true);
}

int SongWatch::Position() const {
  if (const int sought = sought_; sought >= 0) return sought;
  machine_.Interrupts().DisableInterrupts();
  const PlayerState& state = machine_.State();
  const int playing = state.OrderNumber ? state.OrderNumber - 1 : 0;
  machine_.Interrupts().EnableInterrupts();
  return playing;
}

void SongWatch::Seek(int position) {
  const int target = std::max(position, 0);
  machine_.Interrupts().DisableInterrupts();
  const PlayerState& state = machine_.State();
  const int length = state.SongLength;
  const uint32_t now = state.InterruptCount;
  machine_.Interrupts().EnableInterrupts();
  if (target >= length) {
    ended_ = true;
    machine_.Watch().Hold(true);
    return;
  }
  sought_ = target;
  machine_.player().SeekPosition(static_cast<uint16_t>(target));
  if (plan_.position_starts[target] != kNeverReached) elapsed_offset_ = int64_t{plan_.position_starts[target]} - now;
}

void SongWatch::Pause() {
  paused_ = true;
  machine_.Watch().Hold(true);
  machine_.player().SetMixControl(kMixLineOutOff);
}

void SongWatch::Resume() {
  paused_ = false;
  if (!ended_) machine_.Watch().Hold(false);
  machine_.player().SetMixControl(kMixLineOutOn);
}

uint32_t SongWatch::ElapsedPeriods() const {
  machine_.Interrupts().DisableInterrupts();
  const int64_t counted = machine_.State().InterruptCount;
  machine_.Interrupts().EnableInterrupts();
  return static_cast<uint32_t>(
      std::clamp<int64_t>(counted + elapsed_offset_, 0, plays_on_ ? int64_t{UINT32_MAX} : int64_t{TotalPeriods()}));
}

}  // namespace mireldan
