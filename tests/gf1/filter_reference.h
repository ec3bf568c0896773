/*
 * Builds a bank of Kaiser-windowed sinc lowpass filters, one row of integer taps for each
 * fractional phase. The two rates fix the tap count, cutoff and window once. Rows for the first
 * half of the phases are then computed in floating point, scaled and rounded, and each is also
 * written backwards as the row of the opposite phase.
 */
#pragma once
// The converter's filter designed the direct way, each tap on its own, in
// the order of operations the coefficients' bits rest on: what the design
// must give, and what its speed is measured against.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "platform/gf1/resampler_filter.h"

namespace mireldan::gf1 {

inline FilterBank ReferenceDesign(double input_rate_hz, double output_rate_hz, uint32_t denominator) {
  constexpr double kAttenuationDb = 90;
  const double lower = std::min(input_rate_hz, output_rate_hz) / input_rate_hz;
  // Kaiser's length estimate for a transition 0.2 of the lower rate wide: 28.6 at equal rates,
  // which the next line rounds up to 32 taps.
  const double length = (kAttenuationDb - 7.95) / (2.285 * 2 * M_PI * 0.2 * lower);
  const size_t taps = (static_cast<size_t>(std::ceil(length)) + 15) / 16 * 16;
  // More taps narrow the transition, so the cutoff is the fixed passband edge plus half the new
  // width: about 0.489 for 32 taps at equal rates.
  const double cutoff = 0.4 * lower + (kAttenuationDb - 7.95) / (2.285 * 2 * M_PI * double(taps)) / 2;
  const double beta = 0.1102 * (kAttenuationDb - 8.7);
  const double half = double(taps) / 2;

  FilterBank bank;
  bank.taps = taps;
  bank.phases = std::min(denominator, FilterBank::kMaxPhases);
  bank.row_scale = bank.phases == denominator
                       ? uint64_t{1} << 32
                       : static_cast<uint64_t>(std::llround(std::ldexp(double(bank.phases) / denominator, 32)));
  // The extra row is phase 1, row 0 moved by one whole tap.
  bank.coefficients.resize((bank.phases + 1) * taps);
  // I0(sqrt(4 y)) as the sum of y^n / n!^2, to the term where the centre's
  // falls below 2^-64 of its sum.
  const double at_centre = beta * beta / 4;
  std::vector<double> inverses;
  // The term count is settled at the largest argument; smaller ones converge faster, so it serves
  // them too.
  for (double term = 1, sum = 1, n = 1; term > 0x1p-64 * sum; ++n) {
    inverses.push_back(1 / (n * n));
    term *= at_centre * inverses.back();
    sum += term;
  }
  const auto bessel = [&](double y) {
    double term = 1, sum = 1;
    for (const double inverse : inverses) {
      term *= y * inverse;
      sum += term;
    }
    return sum;
  };
  const double window_scale = 1 / bessel(at_centre);
  const double turn = 2 * M_PI * cutoff, turn_sine = std::sin(turn), turn_cosine = std::cos(turn);
  std::vector<double> row(taps);
  for (uint32_t phase = 0; phase <= bank.phases / 2; ++phase) {
    const double offset = double(phase) / bank.phases + half - 1;
    double sine = std::sin(-turn * offset), cosine = std::cos(-turn * offset);
    for (size_t k = 0; k < taps; ++k) {
      const double x_window = (double(k) - offset) / half;
      const double window = bessel(std::abs(x_window) < 1 ? at_centre * (1 - x_window * x_window) : 0);
      const double t = double(k) - offset, x = 2 * cutoff * t;
      const double sinc = x == 0 ? 1 : sine / (M_PI * x);
      // The Bessel sum is 1 at the window's edge, not 0, so taps there are cut explicitly, such as
      // the last tap of phase 0.
      row[k] = std::abs(t / half) < 1 ? sinc * (window * window_scale) : 0;
      const double next_sine = sine * turn_cosine + cosine * turn_sine;
      cosine = cosine * turn_cosine - sine * turn_sine;
      sine = next_sine;
    }
    const double scale = double(1 << FilterBank::kShift) / std::accumulate(row.begin(), row.end(), 0.0);
    int16_t* out = &bank.coefficients[phase * taps];
    // Rounding can leave the sum off 1 << kShift; the largest tap absorbs the difference, keeping
    // the gain for a constant input exact.
    int sum = 0;
    for (size_t k = 0; k < taps; ++k) sum += out[k] = static_cast<int16_t>(std::lround(row[k] * scale));
    *std::max_element(out, out + taps) += static_cast<int16_t>((1 << FilterBank::kShift) - sum);
    std::reverse_copy(out, out + taps, &bank.coefficients[(bank.phases - phase) * taps]);
  }
  return bank;
}

}  // namespace mireldan::gf1
