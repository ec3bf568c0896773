#pragma once
// The show at a constant frame rate: output frame k, from k / rate seconds to
// (k + 1) / rate, is the picture that was on the screen at k / rate; nothing
// is blended, a picture shown across several output frames is repeated and
// one that fell between two is left out. The last frame ends at the first
// whole frame time at or after the show's end.
#include <cstdint>

#include "platform/capture/shown_frame.h"

namespace mireldan {

class ConstantRate final : public FrameSink {
 public:
  ConstantRate(FrameSink& sink, uint32_t rate) : sink_(sink), rate_(rate) {}
  void Take(const ShownFrame& frame) override;

 private:
  // The first frame time at or after `when`, as a frame number.
  uint64_t FrameAt(Picoseconds when) const;
  Picoseconds TimeOf(uint64_t frame) const;

  FrameSink& sink_;
  uint32_t rate_;
  uint64_t next_ = 0;
};

}  // namespace mireldan
