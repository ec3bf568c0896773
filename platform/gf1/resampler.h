#pragma once
// Streams the card's output to another rate (an audio device's, a file's).
// The card's rate follows its active-voice count, so the converter is
// re-created when the input rate changes; the frames still inside it at the
// old rate are dropped (the count changes only at a card reset). Everything is
// allocated when the converter is made, nothing per call. The first output
// frame is the first input frame's instant, and the same input gives the same
// output whatever pieces it comes in.
#include <cstddef>
#include <span>
#include <vector>

#include "platform/gf1/resampler_filter.h"
#include "platform/gf1/resampler_kernel.h"
#include "platform/gf1/stereo_frame.h"

namespace mireldan::gf1 {

// Whatever makes input on demand, such as the card rendering the next frames.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual void Produce(std::span<StereoFrame> frames) = 0;
};

class Resampler {
 public:
  struct Result {
    size_t consumed;
    size_t produced;
  };

  Resampler(double input_rate_hz, double output_rate_hz, ResamplerKernel kernel = FastestResamplerKernel());
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  double InputRateHz() const { return input_rate_hz_; }
  double OutputRateHz() const { return output_rate_hz_; }
  // Re-creates the converter if the rate differs from the current one.
  void SetInputRate(double input_rate_hz);

  // Push: converts as much of in as fits into out.
  Result Process(std::span<const StereoFrame> in, std::span<StereoFrame> out);
  // End of stream: what the converter still holds, as far as it fits.
  size_t Drain(std::span<StereoFrame> out);
  // Pull: fills all of out, asking the source for input as it is needed.
  void Pull(std::span<StereoFrame> out, FrameSource& source);

 private:
  void Create();
  // Makes room in the history by dropping what the filter has passed.
  size_t Room();
  // Fills out while there is input, or, draining, silence up to the input's end.
  Result Convert(std::span<const StereoFrame> in, std::span<StereoFrame> out, bool draining);

  double input_rate_hz_;
  double output_rate_hz_;
  KernelFunction kernel_;
  SplitFunction split_;
  bool scheduled_;
  RateStep step_{};
  FilterBank bank_;
  FilterSchedule schedule_;
  int16_t* Left() { return history_.data(); }
  int16_t* Right() { return history_.data() + capacity_; }

  // The input, capacity_ frames of each channel in turn, starting half a
  // filter before the first frame.
  std::vector<int16_t> history_;
  size_t capacity_ = 0;
  size_t filled_ = 0;
  FilterCursor cursor_{};
  // Input frames taken, and those dropped from the front of the history.
  uint64_t taken_ = 0, dropped_ = 0;
  // Input asked of the source but not yet taken by the converter.
  std::vector<StereoFrame> pending_;
  size_t pending_begin_ = 0;
  size_t pending_end_ = 0;
};

}  // namespace mireldan::gf1
