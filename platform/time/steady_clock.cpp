#include "platform/time/steady_clock.h"

#include <thread>

namespace mireldan {

Picoseconds SteadyClock::Now() {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  return static_cast<Picoseconds>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) * 1000;
}

void SteadyClock::WaitUntil(Picoseconds when) {
  // Rounded up to the clock's nanoseconds, so that Now() >= when afterwards.
  const auto target = start_ + std::chrono::nanoseconds((when + 999) / 1000);
  while (std::chrono::steady_clock::now() < target) std::this_thread::sleep_until(target);
}

}  // namespace mireldan
