#pragma once
// The converter's filter: the ratio of the rates as an exact fraction, and a
// Kaiser-windowed sinc sampled at each phase between two input frames, in 16
// bits, so that the inner loop is integer multiply-adds on contiguous taps.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mireldan::gf1 {

// How far the input moves per output frame: whole + fraction / denominator.
struct RateStep {
  uint32_t whole;
  uint32_t fraction;
  uint32_t denominator;
};

// The first continued-fraction convergent of in/out within 1e-9 of it.
RateStep StepFor(double input_rate_hz, double output_rate_hz);

struct FilterBank {
  // Coefficients in fixed point: 1.0 is 1 << kShift. A row's magnitudes add
  // up to at most 2.4 (the sinc's side lobes), so with 14 bits a sum of
  // products of 16-bit samples stays within 32 bits.
  static constexpr int kShift = 14;
  // More phases than this share the nearest row.
  static constexpr uint32_t kMaxPhases = 4096;

  size_t taps;  // a multiple of 16
  uint32_t phases;
  // A position's fraction f (of the step's denominator) uses row (f * row_scale + 2^31) >> 32.
  uint64_t row_scale;
  // phases + 1 rows of taps; the last is a whole frame on, reached only by rounding.
  std::vector<int16_t> coefficients;
};

// Passband flat to 0.4 of the lower rate, a stopband from 0.6 of it on
// designed 90 dB down; each row of taps sums to exactly 1 << kShift.
FilterBank DesignFilter(double input_rate_hz, double output_rate_hz, uint32_t denominator);

}  // namespace mireldan::gf1
