#include "platform/pc/timer_driver.h"

#include <chrono>
#include <thread>

namespace mireldan {

void TimerDriver::RunUntil(Picoseconds when) {
  for (Picoseconds end = timer_.NextPeriodEnd(); end <= when; end = timer_.NextPeriodEnd()) {
    if (card_) card_->RunUntil(end);
    timer_.PeriodEnded();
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

void AudioClock::WaitUntil(Picoseconds when) {
  while (reached_.load() < when) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace mireldan
