#pragma once
// A song as a listener follows it, in real time or virtual time, the same
// for every program: it ends at the tick that finishes its passes and is
// held still there; it pauses and goes on without being unloaded; it is
// sought to a song position, a row or a time, landing with the speed, tempo
// and loops the song has there, and then ends where it would end played
// from there; and it tells the time played as the song's plan counts it.
// The ticks are watched in the interrupt's context.
#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/machine.h"
#include "engine/song.h"

namespace mireldan {

class SongWatch {
 public:
  // The module is loaded on `machine` and `plan` is its own, planned for at
  // least `passes` passes (0: the song never ends); the music is started
  // after this. Watches from the next tick on. `on_end` runs in the
  // interrupt's context at the tick that ends the song.
  SongWatch(Machine& machine, const SongPlan& plan, int passes, std::function<void()> on_end = {});
  // Stops watching; the song is no longer held.
  ~SongWatch();
  SongWatch(const SongWatch&) = delete;
  SongWatch& operator=(const SongWatch&) = delete;

  bool Ended() const { return ended_; }
  int PassesPlayed() const { return passes_played_; }
  // At once, the passes played so far counted (see PassCounter::SetPasses).
  void SetPasses(int passes);

  // The song goes on from `row` of `position`, as the song arrives there
  // (one before the first is the first); past the last position it ends. A
  // seek after the end plays again from there, its passes counted anew.
  // Several seeks before the next tick count from one another: Position()
  // is the last one sought until it plays. A paused song stays paused at
  // the place sought.
  void Seek(int position, int row = 0);
  // The same at the tick playing at `seconds` into the first pass: its row,
  // gone on by the ticks before it; past the pass's end, the song ends.
  void SeekSeconds(double seconds);
  int Position() const;
  // The row sought until it plays, then the row playing.
  int Row() const;

  void Pause();
  void Resume();
  bool Paused() const { return paused_; }

  // The periods played as the plan counts them: a seek puts the time at
  // its row's. Never past the song's planned end.
  uint32_t ElapsedPeriods() const;
  uint32_t TotalPeriods() const { return plan_.EndPeriod(); }

 private:
  void OnTick(const PlayerState& state);
  void SeekPlace(const PlannedRow& planned, uint16_t ticks_in = 0, uint32_t period = 0);
  void End();

  Machine& machine_;
  const SongPlan& plan_;
  std::function<void()> on_end_;
  int passes_;
  PassCounter counter_;
  std::atomic<bool> ended_ = false;
  std::atomic<int> passes_played_ = 0;
  std::atomic<int> sought_ = -1;  // the position sought, until its first tick
  int sought_row_ = 0;
  uint16_t sought_ticks_in_ = 0;
  uint32_t sought_period_ = 0;  // the plan's time of the tick sought
  bool paused_ = false;
  std::atomic<int64_t> elapsed_offset_ = 0;  // periods between the plan's time and the count's
};

}  // namespace mireldan
