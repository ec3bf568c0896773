/*
 * Polls the atomic time once a millisecond until another thread has moved it on.
 */
#include "platform/time/audio_clock.h"

#include <chrono>
#include <thread>

namespace mireldan {

void AudioClock::WaitUntil(Picoseconds when) {
  while (reached_.load() < when) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace mireldan
