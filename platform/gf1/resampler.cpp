#include "platform/gf1/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mireldan::gf1 {
namespace {

constexpr unsigned kChannels = 2;
constexpr size_t kPullFrames = 1024;

}  // namespace

Resampler::Resampler(double input_rate_hz, double output_rate_hz)
    : input_rate_hz_(input_rate_hz), output_rate_hz_(output_rate_hz), pending_(kPullFrames) {
  Create();
}

Resampler::~Resampler() { soxr_delete(converter_); }

void Resampler::Create() {
  soxr_delete(converter_);
  // 16-bit in and out without dither, so that the same input gives the same bytes.
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  converter_ = soxr_create(input_rate_hz_, output_rate_hz_, kChannels, &error, &io, &quality, &runtime);
  // Only impossible rates fail, which is a programming error.
  if (error) std::abort();
  pending_begin_ = pending_end_ = 0;
}

void Resampler::SetInputRate(double input_rate_hz) {
  if (input_rate_hz == input_rate_hz_) return;
  input_rate_hz_ = input_rate_hz;
  Create();
}

Resampler::Result Resampler::Process(std::span<const StereoFrame> in, std::span<StereoFrame> out) {
  size_t consumed = 0, produced = 0;
  soxr_process(converter_, in.data(), in.size(), &consumed, out.data(), out.size(), &produced);
  return {consumed, produced};
}

size_t Resampler::Drain(std::span<StereoFrame> out) {
  size_t produced = 0;
  soxr_process(converter_, nullptr, 0, nullptr, out.data(), out.size(), &produced);
  return produced;
}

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
