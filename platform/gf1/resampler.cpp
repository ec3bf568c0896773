#include "platform/gf1/resampler.h"

#include <algorithm>
#include <cmath>

namespace mireldan::gf1 {
namespace {

constexpr size_t kPullFrames = 1024;
// History beyond one filter's length: how much input is taken at a time.
constexpr size_t kHistoryFrames = 2048;

}  // namespace

Resampler::Resampler(double input_rate_hz, double output_rate_hz, ResamplerKernel kernel)
    : input_rate_hz_(input_rate_hz),
      output_rate_hz_(output_rate_hz),
      kernel_(KernelFor(kernel)),
      split_(SplitFor(kernel)),
      scheduled_(kernel == ResamplerKernel::kAvx2 || kernel == ResamplerKernel::kAvx512),
      pending_(kPullFrames) {
  Create();
}

void Resampler::Create() {
  step_ = StepFor(input_rate_hz_, output_rate_hz_);
  bank_ = DesignFilter(input_rate_hz_, output_rate_hz_, step_.denominator);
  // Only the AVX2 and AVX-512 kernels read the schedule.
  schedule_ = scheduled_ ? ScheduleFor(bank_, step_) : FilterSchedule{};
  capacity_ = bank_.taps + kHistoryFrames;
  history_.assign(2 * capacity_ + kHistoryPadding, 0);
  // Silence before the first frame, so the first output is centred on it.
  filled_ = bank_.taps / 2 - 1;
  cursor_ = {0, 0};
  taken_ = dropped_ = 0;
  pending_begin_ = pending_end_ = 0;
}

void Resampler::SetInputRate(double input_rate_hz) {
  if (input_rate_hz == input_rate_hz_) return;
  input_rate_hz_ = input_rate_hz;
  Create();
}

size_t Resampler::Room() {
  if (filled_ == capacity_) {
    // The filter never reaches behind its first tap.
    const size_t keep = filled_ - cursor_.first;
    for (int16_t* channel : {Left(), Right()}) std::copy_n(channel + cursor_.first, keep, channel);
    dropped_ += cursor_.first;
    cursor_.first = 0;
    filled_ = keep;
  }
  return capacity_ - filled_;
}

Resampler::Result Resampler::Convert(std::span<const StereoFrame> in, std::span<StereoFrame> out, bool draining) {
  size_t consumed = 0, produced = 0;
  for (;;) {
    // Draining, the last output frame is the last one before the input's end.
    const uint64_t end = draining ? taken_ + bank_.taps - 1 - std::min(dropped_, taken_ + bank_.taps - 1) : filled_;
    const FilterInput input{bank_, step_, schedule_, history_.data(), capacity_, std::min<size_t>(filled_, end)};
    produced += kernel_(input, cursor_, out.data() + produced, out.size() - produced);
    if (produced == out.size()) break;
    if (draining) {
      if (filled_ >= end) break;
      const auto missing = static_cast<size_t>(end - filled_);  // before Room() moves the history
      const size_t n = std::min(Room(), missing);
      for (int16_t* channel : {Left(), Right()}) std::fill_n(channel + filled_, n, 0);
      filled_ += n;
    } else {
      if (consumed == in.size()) break;
      const size_t n = std::min(Room(), in.size() - consumed);
      split_(in.data() + consumed, n, Left() + filled_, Right() + filled_);
      filled_ += n;
      consumed += n;
      taken_ += n;
    }
  }
  return {consumed, produced};
}

Resampler::Result Resampler::Process(std::span<const StereoFrame> in, std::span<StereoFrame> out) {
  return Convert(in, out, false);
}

size_t Resampler::Drain(std::span<StereoFrame> out) { return Convert({}, out, true).produced; }

void Resampler::Pull(std::span<StereoFrame> out, FrameSource& source) {
  while (!out.empty()) {
    if (pending_begin_ == pending_end_) {
      // Ask for about what the rest of out needs, so the source is not run far ahead.
      const auto wanted = static_cast<size_t>(std::ceil(out.size() * input_rate_hz_ / output_rate_hz_));
      pending_begin_ = 0;
      pending_end_ = std::clamp<size_t>(wanted, 1, pending_.size());
      source.Produce(std::span(pending_).first(pending_end_));
    }
    const Result step = Process(std::span(pending_).subspan(pending_begin_, pending_end_ - pending_begin_), out);
    pending_begin_ += step.consumed;
    out = out.subspan(step.produced);
  }
}

}  // namespace mireldan::gf1
