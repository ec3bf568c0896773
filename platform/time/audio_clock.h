#pragma once
// The time the audio has reached, as a clock. In real time the interval
// timer counts on it (PcTimer's clock), so a divisor written by the
// foreground starts its periods where the audio stands, not where the wall
// clock does; the audio side moves it on as its frames are made.
#include <atomic>

#include "platform/time/clock.h"

namespace mireldan {

class AudioClock final : public HostClock {
 public:
  Picoseconds Now() override { return reached_.load(); }
  // Sleeps until the audio has passed `when`.
  void WaitUntil(Picoseconds when) override;
  void Reached(Picoseconds when) { reached_.store(when); }

 private:
  std::atomic<Picoseconds> reached_{0};
};

}  // namespace mireldan
