#pragma once
// A song as a listener follows it, in real time or virtual time: it ends at
// the tick that finishes its passes and is held still there; it pauses and
// goes on without being unloaded; it is sought to a song position and then
// ends where it would end played from that position; and it tells the time
// played as the song's plan counts it. The ticks are watched in the
// interrupt's context.
#include <atomic>
#include <cstdint>

#include "engine/machine.h"
#include "engine/song.h"

namespace mireldan {

class SongWatch {
 public:
  // The module is loaded on `machine` and `plan` is its own; the music is
  // started after this. Watches from the next tick on. No passes: the song
  // plays on until stopped, its time counting on past the plan's end.
  SongWatch(Machine& machine, const SongPlan& plan, int passes);
  // Stops watching; the song is no longer held.
  ~SongWatch();
  SongWatch(const SongWatch&) = delete;
  SongWatch& operator=(const SongWatch&) = delete;

  bool Ended() const { return ended_; }

  // The song goes on from `position` (one before the first is the first);
  // past the last position it ends. Several seeks before the next tick
  // count from one another: Position() is the last one sought until it
  // plays. A paused song stays paused at the position sought.
  void Seek(int position);
  int Position() const;

  void Pause();
  void Resume();
  bool Paused() const { return paused_; }

  // The periods played as the plan counts them: a seek puts the time at
  // its position's. Never past the song's end, unless it plays on.
  uint32_t ElapsedPeriods() const;
  uint32_t TotalPeriods() const { return plan_.EndPeriod(); }

 private:
  void OnTick(const PlayerState& state);

  Machine& machine_;
  const SongPlan& plan_;
  PassCounter passes_;
  bool plays_on_;
  std::atomic<bool> ended_ = false;
  std::atomic<int> sought_ = -1;  // the position sought, until its first tick
  bool paused_ = false;
  int64_t elapsed_offset_ = 0;  // periods between the plan's time and the count's
};

}  // namespace mireldan
