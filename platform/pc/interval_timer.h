#pragma once
// The PC's interval timer, channel 0: its input runs at 1193182 Hz and each
// period of `divisor` counts raises interrupt 0. Channels 1 and 2 and the
// counter read-back are not modelled.
#include <cstdint>
#include <limits>

#include "platform/bus/port_bus.h"
#include "platform/time/clock.h"

namespace mireldan {

inline constexpr uint64_t kIntervalTimerInputHz = 1193182;

class IntervalTimer final : public PortDevice {
 public:
  static constexpr uint16_t kChannel0Port = 0x40, kControlPort = 0x43;
  static constexpr Picoseconds kNever = std::numeric_limits<Picoseconds>::max();

  explicit IntervalTimer(HostClock& clock) : clock_(clock) {}
  void Attach(PortBus& bus) { bus.Attach(kChannel0Port, kControlPort, *this); }

  uint16_t Read(uint16_t port, IoWidth width) override;
  void Write(uint16_t port, IoWidth width, uint16_t value) override;

  // Counts per period, 1..65536 (a written 0 is 65536).
  uint32_t Divisor() const { return divisor_; }
  // When the next period ends: exactly n periods after the count was loaded.
  Picoseconds NextPeriodEnd() const { return counting_ ? next_end_ : kNever; }
  // The next end moves on by one period, kept as a quotient and a remainder
  // of the input's rate, so that no period divides and none drifts: end n is
  // exactly floor(n * divisor * 10^12 / 1193182) after the load.
  void PeriodEnded() {
    next_end_ += period_.whole;
    remainder_ += period_.part;
    if (remainder_ >= kIntervalTimerInputHz) {
      remainder_ -= kIntervalTimerInputHz;
      ++next_end_;
    }
  }

 private:
  struct Period {
    Picoseconds whole;
    uint64_t part;  // in 1 / 1193182 ps
  };
  static constexpr Period PeriodOf(uint32_t divisor) {
    const uint64_t scaled = uint64_t{divisor} * kPicosecondsPerSecond;
    return {scaled / kIntervalTimerInputHz, scaled % kIntervalTimerInputHz};
  }
  void WriteCount(uint8_t value);

  HostClock& clock_;
  // As the system starts it: the full count, running from time 0.
  uint32_t divisor_ = 65536;
  Period period_ = PeriodOf(65536);
  Picoseconds next_end_ = period_.whole;
  uint64_t remainder_ = period_.part;
  bool counting_ = true;
  uint8_t access_ = 3;  // 1 low byte, 2 high byte, 3 low then high
  bool high_next_ = false;
  uint8_t low_ = 0;
};

}  // namespace mireldan
