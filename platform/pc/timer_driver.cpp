#include "platform/pc/timer_driver.h"

namespace mireldan {

void TimerDriver::RunUntil(Picoseconds when) {
  for (Picoseconds end = timer_.NextPeriodEnd(); end <= when; end = timer_.NextPeriodEnd()) {
    if (card_) card_->RunUntil(end);
    timer_.PeriodEnded();
    last_period_end_ = end;
    interrupts_.RaiseTimerInterrupt();
  }
  // A wait for the next period's end finds the card there already.
  if (card_ && last_period_end_ != when) card_->RunUntil(when);
}

Picoseconds RunFrames(TimerDriver& driver, CardAudio& audio, uint64_t count) {
  const uint64_t target = audio.FramesRendered() + count;
  Picoseconds when = audio.TimeOfFrame(target);
  // The first run sets the rate; a changed voice count moves the target time.
  for (driver.RunUntil(when); audio.FramesRendered() < target; driver.RunUntil(when)) when = audio.TimeOfFrame(target);
  return when;
}

}  // namespace mireldan
