#include "platform/pc/timer_driver.h"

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

}  // namespace mireldan
