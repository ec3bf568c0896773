#include "platform/gf1/resampler_filter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace mireldan::gf1 {
namespace {

constexpr double kAttenuationDb = 90;
// Keeps fraction * row_scale within 64 bits.
constexpr double kMaxDenominator = double(1u << 30);

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; term > 1e-12 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

double Sinc(double x) { return x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x); }

}  // namespace

RateStep StepFor(double input_rate_hz, double output_rate_hz) {
  const double ratio = input_rate_hz / output_rate_hz;
  double h0 = 0, h1 = 1, k0 = 1, k1 = 0, rest = ratio;
  for (;;) {
    const double a = std::floor(rest);
    const double h2 = a * h1 + h0, k2 = a * k1 + k0;
    if (k2 > kMaxDenominator) break;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    if (std::abs(h1 / k1 - ratio) <= 1e-9 * ratio || rest == a) break;
    rest = 1 / (rest - a);
  }
  const auto p = static_cast<uint64_t>(h1), q = static_cast<uint64_t>(k1);
  return {static_cast<uint32_t>(p / q), static_cast<uint32_t>(p % q), static_cast<uint32_t>(q)};
}

FilterBank DesignFilter(double input_rate_hz, double output_rate_hz, uint32_t denominator) {
  // In cycles per input frame. Kaiser's estimate of the length for the
  // transition from 0.4 to 0.6 of the lower rate; rounded up, the length
  // narrows it, and the cutoff sits in its middle.
  const double lower = std::min(input_rate_hz, output_rate_hz) / input_rate_hz;
  const double length = (kAttenuationDb - 7.95) / (2.285 * 2 * M_PI * 0.2 * lower);
  const size_t taps = (static_cast<size_t>(std::ceil(length)) + 15) / 16 * 16;
  const double cutoff = 0.4 * lower + (kAttenuationDb - 7.95) / (2.285 * 2 * M_PI * double(taps)) / 2;
  const double beta = 0.1102 * (kAttenuationDb - 8.7);
  const double half = double(taps) / 2, window_scale = 1 / BesselI0(beta);

  FilterBank bank;
  bank.taps = taps;
  bank.phases = std::min(denominator, FilterBank::kMaxPhases);
  bank.row_scale = bank.phases == denominator
                       ? uint64_t{1} << 32
                       : static_cast<uint64_t>(std::llround(std::ldexp(double(bank.phases) / denominator, 32)));
  bank.coefficients.resize((bank.phases + 1) * taps);
  std::vector<double> row(taps);
  // The sinc and the window are even, so row P - p is row p backwards.
  for (uint32_t phase = 0; phase <= bank.phases / 2; ++phase) {
    // Tap k is input frame k - (half - 1) from the position's whole frame.
    const double offset = double(phase) / bank.phases + half - 1;
    for (size_t k = 0; k < taps; ++k) {
      const double t = double(k) - offset, x = t / half;
      const double window = std::abs(x) < 1 ? BesselI0(beta * std::sqrt(1 - x * x)) * window_scale : 0;
      row[k] = Sinc(2 * cutoff * t) * window;
    }
    // Unity gain at DC in every row, also after rounding, so no phase is louder.
    const double scale = double(1 << FilterBank::kShift) / std::accumulate(row.begin(), row.end(), 0.0);
    int16_t* out = &bank.coefficients[phase * taps];
    int sum = 0;
    for (size_t k = 0; k < taps; ++k) sum += out[k] = static_cast<int16_t>(std::lround(row[k] * scale));
    *std::max_element(out, out + taps) += static_cast<int16_t>((1 << FilterBank::kShift) - sum);
    std::reverse_copy(out, out + taps, &bank.coefficients[(bank.phases - phase) * taps]);
  }
  return bank;
}

}  // namespace mireldan::gf1
