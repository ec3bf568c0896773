// The resampler keeps a tone's pitch and the stream's length across rates.
#include "platform/gf1/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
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
                         testing::Values(RateCase{30870, 48000}, RateCase{30870, 44100}, RateCase{19293.75, 48000}),
                         [](const auto& test) {
                           return "From" + std::to_string(int(test.param.input_hz)) + "To" +
                                  std::to_string(int(test.param.output_hz));
                         });

}  // namespace
}  // namespace mireldan::gf1
