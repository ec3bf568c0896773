#pragma once
// The converter's inner loop, once in plain C++ and once per vector
// instruction set; all of them give the same bits.
#include <cstddef>
#include <cstdint>

#include "platform/gf1/resampler_filter.h"
#include "platform/gf1/stereo_frame.h"

namespace mireldan::gf1 {

enum class ResamplerKernel { kPlain, kSse2, kAvx2 };

// The fastest kernel this processor runs.
ResamplerKernel FastestResamplerKernel();
bool Runs(ResamplerKernel kernel);

// Where the next output frame's filter starts in the history, and its
// position between two input frames.
struct FilterCursor {
  size_t first;
  uint32_t fraction;
};

// The input so far, the left channel's frames and right behind them the
// right channel's, and the filter to run over it.
struct FilterInput {
  const FilterBank& bank;
  const RateStep& step;
  const int16_t* history;
  size_t right;
  size_t frames;
};

// Makes up to count frames while the filter fits in the input; returns how many.
using KernelFunction = size_t (*)(const FilterInput& in, FilterCursor& cursor, StereoFrame* out, size_t count);
KernelFunction KernelFor(ResamplerKernel kernel);

}  // namespace mireldan::gf1
