/*
 * Turns port writes into channel 0's period. A control byte picks which count bytes follow, and
 * the last of them loads the divisor and starts a period from the clock's present time. Reads give
 * all ones.
 */
#include "platform/pc/interval_timer.h"

namespace mireldan {

uint16_t IntervalTimer::Read(uint16_t, IoWidth width) { return width == IoWidth::kWord ? 0xFFFF : 0xFF; }

void IntervalTimer::Write(uint16_t port, IoWidth width, uint16_t value) {
  if (width == IoWidth::kWord) {
    WriteWordAsBytes(*this, port, value);
    return;
  }
  const uint8_t byte = static_cast<uint8_t>(value);
  if (port == kChannel0Port) {
    WriteCount(byte);
    return;
  }
  if (port != kControlPort || byte >> 6 != 0) return;  // another channel, or read-back
  const uint8_t access = byte >> 4 & 3;
  if (access == 0) return;  // a counter latch changes nothing
  // A new mode stops the channel until its count is loaded.
  access_ = access;
  high_next_ = access == 2;
  counting_ = false;
}

void IntervalTimer::WriteCount(uint8_t value) {
  if (!high_next_) {
    low_ = value;
    if (access_ == 3) {
      high_next_ = true;
      return;
    }
  }
  // With access 3, 0x34 then 0x12 load 0x1234, or 4660; access 2 leaves the low byte zero.
  const uint32_t count = access_ == 1 ? low_ : access_ == 2 ? uint32_t{value} << 8 : uint32_t{value} << 8 | low_;
  high_next_ = access_ == 2;
  divisor_ = count == 0 ? 65536 : count;
  period_ = PeriodOf(divisor_);
  next_end_ = clock_.Now() + period_.whole;
  // The remainder starts over too, so a reload carries no fraction from the old count.
  remainder_ = period_.part;
  counting_ = true;
}

}  // namespace mireldan
