#pragma once
// The converter's inner loop, once in plain C++ and once per vector
// instruction set; all of them give the same bits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gf1/resampler_filter.h"
#include "platform/gf1/stereo_frame.h"

namespace mireldan::gf1 {

// kAvx512: with the 16-bit and the multiply-accumulate extensions.
enum class ResamplerKernel { kPlain, kSse2, kAvx2, kAvx512 };

// The fastest kernel this processor runs.
ResamplerKernel FastestResamplerKernel();
bool Runs(ResamplerKernel kernel);

// Where the next output frame's filter starts in the history, and its
// position between two input frames.
struct FilterCursor {
  size_t first;
  uint32_t fraction;
};

// A bank with a row for every fraction, laid out output frame by output
// frame for one period of the ratio (the step's denominator frames, after
// which the fraction comes round again), so that a kernel reads where each
// frame starts from a table instead of stepping there frame by frame, and
// reads the rows in order. Empty for any other bank.
struct FilterSchedule {
  // Frames a kernel may read ahead of the period's end without wrapping round.
  static constexpr size_t kSlack = 8;
  // Sixteen taps, a vector kernel's load, aligned so that none straddles two cache lines.
  struct alignas(32) Taps16 {
    int16_t taps[16];
  };

  uint32_t period = 0;
  // Input frames one period moves on.
  size_t advance = 0;
  // For frame j of a period, j < period + kSlack: its first tap, in input
  // frames from the period's first frame's, and its row, taps / 16 entries
  // from rows[j * taps / 16] on.
  std::vector<uint32_t> offsets;
  std::vector<Taps16> rows;
  // The frame of the period whose position has this fraction.
  std::vector<uint32_t> frame_of_fraction;

  // The same filter sixteen frames at a time, for a kernel with a frame in
  // each 32-bit lane: where the period is a whole number of such batches and
  // no batch's frames start more than kSpread input frames apart, so that a
  // load of 32 input frames holds a chunk of sixteen taps of all of them.
  // Every ratio that close to 1 has a filter of 32 taps. Empty otherwise.
  static constexpr size_t kColumnFrames = 16, kColumnTaps = 32;
  static constexpr uint32_t kSpread = 16;
  // 32 words, a 512-bit load, on a cache line of their own.
  struct alignas(64) Words32 {
    int16_t words[32];
  };
  // For batch b, taps / 2 entries from columns[b * taps / 2] on: entry p has
  // lane j's frame's taps 2p and 2p + 1 in words 2j and 2j + 1. Batch 0's
  // come again after the last batch's.
  std::vector<Words32> columns;
  // For batch b: words 2j and 2j + 1 hold how far frame j's first tap is
  // from frame 0's, and one more.
  std::vector<Words32> spreads;
};

FilterSchedule ScheduleFor(const FilterBank& bank, const RateStep& step);

// A kernel may read up to this many frames past the end of a channel's
// filter, so the history has as many more behind its right channel.
constexpr size_t kHistoryPadding = 16;

// The input so far, the left channel's frames and right behind them the
// right channel's, and the filter to run over it.
struct FilterInput {
  const FilterBank& bank;
  const RateStep& step;
  const FilterSchedule& schedule;
  const int16_t* history;
  size_t right;
  size_t frames;
};

// Makes up to count frames while the filter fits in the input; returns how many.
using KernelFunction = size_t (*)(const FilterInput& in, FilterCursor& cursor, StereoFrame* out, size_t count);
KernelFunction KernelFor(ResamplerKernel kernel);

// Copies count frames into the history, left and right channel apart.
using SplitFunction = void (*)(const StereoFrame* in, size_t count, int16_t* left, int16_t* right);
SplitFunction SplitFor(ResamplerKernel kernel);

}  // namespace mireldan::gf1
