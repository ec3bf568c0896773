#pragma once
// Virtual time: one thread, and time moves only when someone waits. Before
// the clock lands on a time, every device runs everything due before it.
#include <vector>

#include "platform/time/clock.h"

namespace mireldan {

class TimedDevice {
 public:
  virtual ~TimedDevice() = default;
  // Does all the device's work due before `when`.
  virtual void RunUntil(Picoseconds when) = 0;
};

class VirtualClock final : public HostClock {
 public:
  void Add(TimedDevice& device) { devices_.push_back(&device); }
  Picoseconds Now() override { return now_; }
  void WaitUntil(Picoseconds when) override;

 private:
  Picoseconds now_ = 0;
  std::vector<TimedDevice*> devices_;
};

}  // namespace mireldan
