#include "platform/pc/timer_driver.h"

namespace mireldan {

std::unique_lock<std::mutex> TimerDriver::HoldTimer() {
  return timer_lock_ ? std::unique_lock(*timer_lock_) : std::unique_lock<std::mutex>();
}

Picoseconds TimerDriver::NextPeriodEnd() {
  const auto hold = HoldTimer();
  return timer_.NextPeriodEnd();
}

void TimerDriver::RunUntil(Picoseconds when) {
  for (Picoseconds end = NextPeriodEnd(); end <= when; end = NextPeriodEnd()) {
    if (card_) card_->RunUntil(end);
    {
      const auto hold = HoldTimer();
      timer_.PeriodEnded();
    }
    last_period_end_ = end;
    interrupts_.RaiseTimerInterrupt();
  }
  if (card_) card_->RunUntil(when);
}

Picoseconds RunFrames(TimerDriver& driver, CardAudio& audio, uint64_t count) {
  const uint64_t target = audio.FramesRendered() + count;
  Picoseconds when = audio.TimeOfFrame(target);
  // The first run sets the rate; a changed voice count moves the target time.
  for (driver.RunUntil(when); audio.FramesRendered() < target; driver.RunUntil(when)) when = audio.TimeOfFrame(target);
  return when;
}

}  // namespace mireldan
