// The resampler keeps a tone's pitch and the stream's length across rates,
// passes the band below 0.4 of the lower rate flat, keeps images and aliases
// out, and gives the same bytes however its input arrives.
#include "platform/gf1/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

// A 1 kHz tone at the rate it is asked for, in the card's frame format.
class ToneSource final : public FrameSource {
 public:
  explicit ToneSource(double rate_hz) : rate_hz_(rate_hz) {}
  void SetRate(double rate_hz) { rate_hz_ = rate_hz; }
  void Produce(std::span<StereoFrame> frames) override {
    for (StereoFrame& frame : frames) {
      phase_ += 1000.0 / rate_hz_;
      const auto value = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * phase_)));
      frame = {value, static_cast<int16_t>(-value)};
    }
    produced_ += frames.size();
  }
  size_t Produced() const { return produced_; }

 private:
  double rate_hz_;
  double phase_ = 0;
  size_t produced_ = 0;
};

double ToneHz(const std::vector<StereoFrame>& frames, double rate_hz) {
  std::vector<double> left;
  for (const StereoFrame& frame : frames) left.push_back(frame.left);
  return rate_hz / MeanPeriodFrames(left);
}

struct RateCase {
  double input_hz, output_hz;
};

class ResamplerTest : public testing::TestWithParam<RateCase> {};

TEST_P(ResamplerTest, PushKeepsPitchAndLength) {
  const RateCase& c = GetParam();
  Resampler resampler(c.input_hz, c.output_hz);
  ToneSource tone(c.input_hz);
  std::vector<StereoFrame> in(static_cast<size_t>(c.input_hz));  // one second
  tone.Produce(in);
  std::vector<StereoFrame> out(static_cast<size_t>(c.output_hz) + 1000);
  size_t consumed = 0, produced = 0;
  for (size_t chunk = 617; consumed < in.size();) {  // odd-sized pieces, as a stream would bring them
    const auto piece = std::span(in).subspan(consumed, std::min(chunk, in.size() - consumed));
    const auto step = resampler.Process(piece, std::span(out).subspan(produced));
    consumed += step.consumed;
    produced += step.produced;
  }
  produced += resampler.Drain(std::span(out).subspan(produced));
  EXPECT_NEAR(double(produced), c.output_hz, 2);
  out.resize(produced);
  EXPECT_NEAR(ToneHz(out, c.output_hz), 1000, 0.1);
}

TEST_P(ResamplerTest, PullFillsWhatIsAskedAndFollowsARateChange) {
  const RateCase& c = GetParam();
  Resampler resampler(c.input_hz, c.output_hz);
  ToneSource tone(c.input_hz);
  std::vector<StereoFrame> out(static_cast<size_t>(c.output_hz) / 2);
  for (size_t i = 0; i < 4; ++i) resampler.Pull(out, tone);
  // Two seconds out took two seconds in, and no more than the converter's
  // delay (some tens of milliseconds) beyond that.
  EXPECT_GE(double(tone.Produced()), 2 * c.input_hz);
  EXPECT_LT(double(tone.Produced()), 2.05 * c.input_hz);
  EXPECT_NEAR(ToneHz(out, c.output_hz), 1000, 0.1);

  // The card went from 20 to 14 voices.
  resampler.SetInputRate(44100);
  tone.SetRate(44100);
  resampler.Pull(out, tone);
  resampler.Pull(out, tone);
  EXPECT_NEAR(ToneHz(out, c.output_hz), 1000, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerTest,
                         testing::Values(RateCase{30870, 48000}, RateCase{30870, 44100}, RateCase{19293.75, 48000},
                                         RateCase{44100, 22050}, RateCase{617400.0 / 31, 96000}),
                         [](const auto& test) {
                           return "From" + std::to_string(int(test.param.input_hz)) + "To" +
                                  std::to_string(int(test.param.output_hz));
                         });

// 31 voices to 96000 Hz is 1029/4960: more phases than the filter keeps.
constexpr double k31VoicesHz = 617400.0 / 31;

std::vector<StereoFrame> Tone(double rate_hz, double tone_hz, double amplitude, size_t frames) {
  std::vector<StereoFrame> tone(frames);
  for (size_t n = 0; n < frames; ++n) {
    const double phase = 2 * M_PI * tone_hz * double(n) / rate_hz;
    tone[n] = {static_cast<int16_t>(std::lround(amplitude * std::sin(phase))),
               static_cast<int16_t>(std::lround(amplitude * std::cos(phase)))};
  }
  return tone;
}

// All of in pushed at once, and the rest drained.
std::vector<StereoFrame> Convert(const RateCase& rates, const std::vector<StereoFrame>& in,
                                 ResamplerKernel kernel = FastestResamplerKernel()) {
  Resampler resampler(rates.input_hz, rates.output_hz, kernel);
  std::vector<StereoFrame> out(static_cast<size_t>(double(in.size()) * rates.output_hz / rates.input_hz) + 64);
  const Resampler::Result step = resampler.Process(in, out);
  EXPECT_EQ(step.consumed, in.size());
  out.resize(step.produced + resampler.Drain(std::span(out).subspan(step.produced)));
  return out;
}

std::vector<double> Left(std::span<const StereoFrame> frames) {
  std::vector<double> left;
  for (const StereoFrame& frame : frames) left.push_back(frame.left);
  return left;
}

// Magnitudes of the bins below Nyquist under a 4-term Blackman-Harris window
// (side lobes 92 dB down), scaled so that a sine's peak bin reads about its
// amplitude.
std::vector<double> Spectrum(const std::vector<double>& signal) {
  const size_t n = signal.size();
  std::vector<std::complex<double>> x(n);
  double gain = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = 2 * M_PI * double(i) / double(n);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    x[i] = signal[i] * w;
    gain += w;
  }
  for (size_t i = 1, j = 0; i < n; ++i) {  // radix-2, in place
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -2 * M_PI / double(len));
    for (size_t start = 0; start < n; start += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= turn) {
        const std::complex<double> a = x[start + k], b = w * x[start + k + len / 2];
        x[start + k] = a + b;
        x[start + k + len / 2] = a - b;
      }
    }
  }
  std::vector<double> magnitude(n / 2);
  for (size_t i = 0; i < n / 2; ++i) magnitude[i] = 2 * std::abs(x[i]) / gain;
  return magnitude;
}

// A tone's amplitude at a known frequency, under a Hann window.
double Amplitude(const std::vector<double>& signal, double cycles_per_frame) {
  std::complex<double> sum = 0;
  double gain = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(signal.size()));
    sum += signal[i] * w * std::polar(1.0, -2 * M_PI * cycles_per_frame * double(i));
    gain += w;
  }
  return 2 * std::abs(sum) / gain;
}

struct ToneCase {
  RateCase rates;
  double tone_hz;
  bool passes;  // below 0.4 of the lower rate; otherwise at or above 0.6 of it
};

class ResamplerToneTest : public testing::TestWithParam<ToneCase> {};

// A full-scale tone in the passband comes out at its level, within 0.1 dB,
// and anything else, its images and aliases, at least 70 dB below full
// scale; a tone in the stopband comes out as nothing but those.
TEST_P(ResamplerToneTest, PassbandIsFlatAndImagesAndAliasesStayOut) {
  const ToneCase& c = GetParam();
  constexpr size_t kSettle = 1024, kAnalysed = 16384;
  constexpr double kAmplitude = 32000;
  const auto frames = static_cast<size_t>(double(kSettle + kAnalysed + kSettle) * c.rates.input_hz / c.rates.output_hz);
  const std::vector<StereoFrame> out = Convert(c.rates, Tone(c.rates.input_hz, c.tone_hz, kAmplitude, frames));
  ASSERT_GE(out.size(), kSettle + kAnalysed);
  const std::vector<double> left = Left(std::span(out).subspan(kSettle, kAnalysed));

  const double cycles = c.tone_hz / c.rates.output_hz;
  std::vector<double> spectrum = Spectrum(left);
  if (c.passes) {
    EXPECT_NEAR(Decibels(Amplitude(left, cycles) / kAmplitude), 0, 0.1);
    // The tone's own main lobe, 4 bins either side under this window.
    const auto bin = static_cast<ptrdiff_t>(std::lround(cycles * kAnalysed));
    std::fill(spectrum.begin() + std::max<ptrdiff_t>(0, bin - 6),
              spectrum.begin() + std::min<ptrdiff_t>(ptrdiff_t(spectrum.size()), bin + 7), 0);
  }
  EXPECT_LT(DbFs(*std::max_element(spectrum.begin(), spectrum.end())), -70);
}

INSTANTIATE_TEST_SUITE_P(
    Tones, ResamplerToneTest,
    testing::Values(ToneCase{{30870, 48000}, 1000, true}, ToneCase{{30870, 48000}, 0.4 * 30870, true},
                    ToneCase{{30870, 44100}, 0.4 * 30870, true}, ToneCase{{19293.75, 48000}, 0.4 * 19293.75, true},
                    ToneCase{{k31VoicesHz, 96000}, 0.4 * k31VoicesHz, true}, ToneCase{{k31VoicesHz, 96000}, 3000, true},
                    ToneCase{{44100, 22050}, 0.4 * 22050, true}, ToneCase{{44100, 22050}, 0.6 * 22050, false},
                    ToneCase{{44100, 22050}, 20000, false}, ToneCase{{30870, 22050}, 0.4 * 22050, true},
                    ToneCase{{30870, 22050}, 14000, false}));

class ResamplerTimingTest : public testing::TestWithParam<RateCase> {};

// Output frame j is the input's signal at instant j / output rate: the first
// output frame is the first input frame, with the filter's delay taken out.
// Late by one output frame, a 1 kHz tone would be off by 13 % of its
// amplitude; 0.1 dB of passband is 1.2 %.
TEST_P(ResamplerTimingTest, OutputIsTheInputsSignalAtTheOutputsInstants) {
  const RateCase& c = GetParam();
  constexpr double kAmplitude = 16000, kToneHz = 1000;
  const std::vector<StereoFrame> out = Convert(c, Tone(c.input_hz, kToneHz, kAmplitude, size_t(c.input_hz) / 10));
  const std::vector<StereoFrame> expected = Tone(c.output_hz, kToneHz, kAmplitude, out.size());
  // The input starts and ends abruptly: half a filter at either end differs.
  constexpr size_t kEdge = 64;
  ASSERT_GT(out.size(), 4 * kEdge);
  double worst = 0;
  for (size_t j = kEdge; j + kEdge < out.size(); ++j)
    worst = std::max(
        {worst, std::abs(double(out[j].left) - expected[j].left), std::abs(double(out[j].right) - expected[j].right)});
  EXPECT_LT(worst, 0.012 * kAmplitude);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerTimingTest,
                         testing::Values(RateCase{30870, 48000}, RateCase{30870, 44100}, RateCase{19293.75, 48000},
                                         RateCase{k31VoicesHz, 96000}, RateCase{44100, 22050}, RateCase{48000, 30870}));

// Full-scale noise, loud enough that the filter's overshoot saturates.
std::vector<StereoFrame> Noise(size_t frames) {
  std::vector<StereoFrame> noise(frames);
  uint32_t state = 2463534242u;
  for (StereoFrame& frame : noise) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    frame = {static_cast<int16_t>(state), static_cast<int16_t>(state >> 16)};
  }
  return noise;
}

class Replay final : public FrameSource {
 public:
  explicit Replay(const std::vector<StereoFrame>& frames) : frames_(frames) {}
  void Produce(std::span<StereoFrame> frames) override {
    for (StereoFrame& frame : frames) frame = next_ < frames_.size() ? frames_[next_++] : StereoFrame{0, 0};
  }

 private:
  const std::vector<StereoFrame>& frames_;
  size_t next_ = 0;
};

class ResamplerBytesTest : public testing::TestWithParam<RateCase> {};

// Every kernel, fed in pieces of any size or pulled, gives the bytes the plain
// one gives for the whole input at once (capture's repeatability rests on it).
TEST_P(ResamplerBytesTest, SameBytesForEveryKernelAndEveryWayOfFeeding) {
  const RateCase& c = GetParam();
  const std::vector<StereoFrame> in = Noise(20000);
  const std::vector<StereoFrame> reference = Convert(c, in, ResamplerKernel::kPlain);
  for (const ResamplerKernel kernel :
       {ResamplerKernel::kPlain, ResamplerKernel::kSse2, ResamplerKernel::kAvx2, ResamplerKernel::kAvx512}) {
    if (!Runs(kernel)) continue;
    SCOPED_TRACE(int(kernel));
    EXPECT_EQ(Convert(c, in, kernel), reference);

    Resampler pushed(c.input_hz, c.output_hz, kernel);
    std::vector<StereoFrame> out(reference.size() + 64);
    size_t consumed = 0, produced = 0;
    for (size_t piece = 0; consumed < in.size(); ++piece) {
      constexpr size_t kIn[] = {1, 13, 617, 4096}, kOut[] = {5, 1, 2048, 333};
      const Resampler::Result step =
          pushed.Process(std::span(in).subspan(consumed, std::min(kIn[piece % 4], in.size() - consumed)),
                         std::span(out).subspan(produced, std::min(kOut[piece % 4], out.size() - produced)));
      consumed += step.consumed;
      produced += step.produced;
    }
    while (const size_t drained =
               pushed.Drain(std::span(out).subspan(produced, std::min<size_t>(7, out.size() - produced))))
      produced += drained;
    out.resize(produced);
    EXPECT_EQ(out, reference);

    Resampler pulled(c.input_hz, c.output_hz, kernel);
    Replay source(in);
    std::vector<StereoFrame> pulled_out(reference.size());
    for (size_t at = 0, piece = 0; at < pulled_out.size(); at += 999, ++piece)
      pulled.Pull(std::span(pulled_out).subspan(at, std::min<size_t>(999, pulled_out.size() - at)), source);
    EXPECT_EQ(pulled_out, reference);
  }
}

// A row for every fraction, with periods of 1600, 160, 1 and 5 output frames
// (shorter than a batch of the vector kernels) and 1280 with 80 taps; 35 to
// 32 and 71 to 64, where sixteen frames' filters of 32 taps start up to 16
// and up to 17 input frames apart, just within and just beyond what one
// load of 32 input frames holds for all of them; and 31 voices to 96 kHz,
// with rows shared between fractions.
INSTANTIATE_TEST_SUITE_P(Rates, ResamplerBytesTest,
                         testing::Values(RateCase{30870, 48000}, RateCase{44100, 48000}, RateCase{44100, 22050},
                                         RateCase{30870, 22050}, RateCase{617400.0 / 32, 8000}, RateCase{35000, 32000},
                                         RateCase{71000, 64000}, RateCase{k31VoicesHz, 96000}));

// Sixteen frames side by side only where a period is a whole number of
// batches of them and each batch's filters fit one load of 32 input frames:
// the card's rate to 48 kHz (a period of 1600 frames) and 35 to 32 (sixteen
// frames' filters start at most 16 input frames apart), not to 44.1 kHz (a
// period of 10), 71 to 64 (up to 17 apart) or 44.1 to 22.05 kHz (30 apart).
TEST(ResamplerScheduleTest, SideBySideWhereSixteenFramesFitOneLoad) {
  struct Case {
    double input_hz, output_hz;
    bool side_by_side;
  };
  for (const Case c : {Case{30870, 48000, true}, Case{35000, 32000, true}, Case{30870, 44100, false},
                       Case{71000, 64000, false}, Case{44100, 22050, false}}) {
    const RateStep step = StepFor(c.input_hz, c.output_hz);
    const FilterSchedule schedule = ScheduleFor(DesignFilter(c.input_hz, c.output_hz, step.denominator), step);
    EXPECT_EQ(!schedule.columns.empty(), c.side_by_side) << c.input_hz << " Hz to " << c.output_hz << " Hz";
  }
}

// A full-scale square wave rings past full scale at its edges: the output
// clips there rather than wrapping round to the other sign.
TEST(ResamplerClipTest, OvershootSaturates) {
  constexpr size_t kHalfPeriod = 100;
  std::vector<StereoFrame> in(20 * kHalfPeriod);
  for (size_t n = 0; n < in.size(); ++n) {
    const int16_t value = (n / kHalfPeriod) % 2 ? -32768 : 32767;
    in[n] = {value, static_cast<int16_t>(-1 - value)};
  }
  const RateCase rates{30870, 48000};
  const std::vector<StereoFrame> out = Convert(rates, in);
  for (size_t j = 0; j < out.size(); ++j) {
    const double at = double(j) * rates.input_hz / rates.output_hz;
    const size_t n = static_cast<size_t>(std::lround(at));
    if (n >= in.size() || std::abs(at - double(n / kHalfPeriod * kHalfPeriod)) < 2 ||
        std::abs(at - double((n / kHalfPeriod + 1) * kHalfPeriod)) < 2)
      continue;
    EXPECT_EQ(out[j].left > 0, in[n].left > 0) << j;
    EXPECT_EQ(out[j].right > 0, in[n].right > 0) << j;
  }
}

}  // namespace
}  // namespace mireldan::gf1
