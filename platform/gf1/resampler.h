#pragma once
// Streams the card's output to another rate (an audio device's, a file's).
// The card's rate follows its active-voice count, so the converter is
// re-created when the input rate changes; the frames still inside it at the
// old rate are dropped (the count changes only at a card reset). Everything is
// allocated when the converter is made, nothing per call.
#include <cstddef>
#include <span>
#include <vector>

#include "platform/gf1/stereo_frame.h"

struct soxr;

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

  Resampler(double input_rate_hz, double output_rate_hz);
  ~Resampler();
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

  double input_rate_hz_;
  double output_rate_hz_;
  soxr* converter_ = nullptr;
  // Input asked of the source but not yet taken by the converter.
  std::vector<StereoFrame> pending_;
  size_t pending_begin_ = 0;
  size_t pending_end_ = 0;
};

}  // namespace mireldan::gf1
