#include "platform/gf1/resampler_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace mireldan::gf1 {
namespace {

constexpr double kAttenuationDb = 90;
// Keeps fraction * row_scale within 64 bits.
constexpr double kMaxDenominator = double(1u << 30);

// The series' sums for eight taps side by side, their terms and sums kept
// in registers through the whole series: pairs of doubles, the width every
// x86-64 has, each lane the same operations as one tap alone.
constexpr size_t kBlock = 8;
using Doubles = double __attribute__((vector_size(2 * sizeof(double))));
constexpr size_t kLanes = sizeof(Doubles) / sizeof(double);

void BlockSums(const std::vector<double>& inverses, const double* y, double* sum, size_t taps) {
  for (size_t k = 0; k < taps; k += kBlock) {
    Doubles block_y[kBlock / kLanes], term[kBlock / kLanes], block_sum[kBlock / kLanes];
    std::memcpy(block_y, y + k, sizeof block_y);
    for (size_t j = 0; j < kBlock / kLanes; ++j) term[j] = block_sum[j] = Doubles{} + 1;
    for (const double inverse : inverses)
      for (size_t j = 0; j < kBlock / kLanes; ++j) {
        term[j] *= block_y[j] * inverse;
        block_sum[j] += term[j];
      }
    std::memcpy(sum + k, block_sum, sizeof block_sum);
  }
}

// I0 of sqrt(4 y) for every y of a row at once, by its power series, the
// sum of y^n / n!^2, to the term where the largest y's falls below 2^-64 of
// its sum: far below a double's precision.
class BesselI0Row {
 public:
  explicit BesselI0Row(double largest_y) {
    for (double term = 1, sum = 1, n = 1; term > 0x1p-64 * sum; ++n) {
      inverses_.push_back(1 / (n * n));
      term *= largest_y * inverses_.back();
      sum += term;
    }
  }

  // The taps are independent: a multiple of kBlock of them, a block at a time.
  void Sums(const double* y, double* sum, size_t taps) const { BlockSums(inverses_, y, sum, taps); }

  double Sum(double y) const {
    double term = 1, sum = 1;
    for (const double inverse : inverses_) {
      term *= y * inverse;
      sum += term;
    }
    return sum;
  }

 private:
  std::vector<double> inverses_;
};

// std::lround's result, halves away from zero, without its call: exact, as
// the fraction of a double this small is.
int16_t Nearest(double value) {
  const auto whole = static_cast<int32_t>(value);
  const double rest = value - whole;
  return static_cast<int16_t>(whole + (rest >= 0.5) - (rest <= -0.5));
}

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
  const double half = double(taps) / 2;

  FilterBank bank;
  bank.taps = taps;
  bank.phases = std::min(denominator, FilterBank::kMaxPhases);
  bank.row_scale = bank.phases == denominator
                       ? uint64_t{1} << 32
                       : static_cast<uint64_t>(std::llround(std::ldexp(double(bank.phases) / denominator, 32)));
  bank.coefficients.resize((bank.phases + 1) * taps);
  // The Kaiser window is I0(beta sqrt(1 - x^2)) / I0(beta); the series
  // takes (beta / 2)^2 (1 - x^2).
  const double at_centre = beta * beta / 4;
  std::vector<double> y(taps), window(taps), sines(taps), row(taps);
  std::vector<uint8_t> inside(taps);
  const BesselI0Row bessel(at_centre);
  const double window_scale = 1 / bessel.Sum(at_centre);
  const double turn = 2 * M_PI * cutoff, turn_sine = std::sin(turn), turn_cosine = std::cos(turn);
  // The sinc and the window are even, so row P - p is row p backwards. Each
  // step of a row is a loop of its own, so that only the sine's turning runs
  // tap after tap.
  for (uint32_t phase = 0; phase <= bank.phases / 2; ++phase) {
    // Tap k is input frame k - (half - 1) from the position's whole frame.
    const double offset = double(phase) / bank.phases + half - 1;
    for (size_t k = 0; k < taps; ++k) {
      const double x = (double(k) - offset) / half;
      inside[k] = std::abs(x) < 1;
      y[k] = inside[k] ? at_centre * (1 - x * x) : 0;
    }
    bessel.Sums(y.data(), window.data(), taps);
    // sin(2 pi cutoff t) from tap to tap by turning through one tap's angle,
    // which is as exact as the sine itself over a row and saves a call per tap.
    double sine = std::sin(-turn * offset), cosine = std::cos(-turn * offset);
    for (size_t k = 0; k < taps; ++k) {
      sines[k] = sine;
      const double next_sine = sine * turn_cosine + cosine * turn_sine;
      cosine = cosine * turn_cosine - sine * turn_sine;
      sine = next_sine;
    }
    for (size_t k = 0; k < taps; ++k) {
      const double x = 2 * cutoff * (double(k) - offset);
      const double sinc = x == 0 ? 1 : sines[k] / (M_PI * x);
      row[k] = inside[k] ? sinc * (window[k] * window_scale) : 0;
    }
    // Unity gain at DC in every row, also after rounding, so no phase is louder.
    const double scale = double(1 << FilterBank::kShift) / std::accumulate(row.begin(), row.end(), 0.0);
    int16_t* out = &bank.coefficients[phase * taps];
    int sum = 0;
    for (size_t k = 0; k < taps; ++k) sum += out[k] = Nearest(row[k] * scale);
    *std::max_element(out, out + taps) += static_cast<int16_t>((1 << FilterBank::kShift) - sum);
    std::reverse_copy(out, out + taps, &bank.coefficients[(bank.phases - phase) * taps]);
  }
  return bank;
}

}  // namespace mireldan::gf1
