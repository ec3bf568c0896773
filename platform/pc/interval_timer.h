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
  void PeriodEnded() {
    ++periods_;
    Schedule();
  }

 private:
  void WriteCount(uint8_t value);
  // Works out the next end once a period, not at every look.
  void Schedule() { next_end_ = loaded_at_ + ScaleToPicoseconds(periods_ + 1, divisor_, kIntervalTimerInputHz); }

  HostClock& clock_;
  // As the system starts it: the full count, running from time 0.
  uint32_t divisor_ = 65536;
  Picoseconds loaded_at_ = 0;
  uint64_t periods_ = 0;
  Picoseconds next_end_ = ScaleToPicoseconds(1, 65536, kIntervalTimerInputHz);
  bool counting_ = true;
  uint8_t access_ = 3;  // 1 low byte, 2 high byte, 3 low then high
  bool high_next_ = false;
  uint8_t low_ = 0;
};

}  // namespace mireldan
