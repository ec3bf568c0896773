#pragma once
// Real time: picoseconds since the clock was made, on the monotonic clock.
// Waiting sleeps; as the devices compute their event times as start + n x
// period, oversleeping by a little never accumulates.
#include <chrono>

#include "platform/time/clock.h"

namespace mireldan {

class SteadyClock final : public HostClock {
 public:
  SteadyClock() : start_(std::chrono::steady_clock::now()) {}

  Picoseconds Now() override;
  void WaitUntil(Picoseconds when) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace mireldan
