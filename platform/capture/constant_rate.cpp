#include "platform/capture/constant_rate.h"

namespace mireldan {

uint64_t ConstantRate::FrameAt(Picoseconds when) const {
  return static_cast<uint64_t>((Uint128{when} * rate_ + kPicosecondsPerSecond - 1) / kPicosecondsPerSecond);
}

// Rounded up, so that the frame time maps back to its number.
Picoseconds ConstantRate::TimeOf(uint64_t frame) const {
  return static_cast<Picoseconds>((Uint128{frame} * kPicosecondsPerSecond + rate_ - 1) / rate_);
}

void ConstantRate::Take(const ShownFrame& frame) {
  const uint64_t end = FrameAt(frame.end);
  for (bool first = true; next_ < end; ++next_, first = false) {
    ShownFrame shown = frame;
    shown.start = TimeOf(next_);
    shown.end = TimeOf(next_ + 1);
    shown.repeat = !first;
    sink_.Take(shown);
  }
}

}  // namespace mireldan
