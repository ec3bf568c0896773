// A looped sine of known cycle length sounds at the rate the frequency control
// and the card's output rate imply: F(N) * (FC & ~1) / 1024 points a second.
#include <gtest/gtest.h>

#include "player/card_tables.h"
#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

struct PitchCase {
  const char* name;
  uint8_t active_voices_register;
  double output_rate_hz;  // 617400 / voices, voices at least 14
  uint16_t frequency;
  uint16_t played_frequency;  // bit 0 is not used
};

class PitchTest : public testing::TestWithParam<PitchCase> {};

TEST_P(PitchTest, LoopedSineSoundsAtTheImpliedPitch) {
  const PitchCase& c = GetParam();
  constexpr size_t kCycle = 64;
  constexpr uint32_t kStart = 0x1FFE0;  // straddles a 64 KiB boundary
  CardPorts ports;
  ports.Run();
  ports.Write8(CardRegister::kActiveVoices, c.active_voices_register);
  ports.PokeBytes(kStart, SineCycle(kCycle));
  ports.SetUpVoice(0, kStart, kStart + kCycle, c.frequency, VolumeTable[63], 0);
  ports.Write8(CardRegister::kVoiceControl, 0x08);

  ASSERT_DOUBLE_EQ(ports.card.OutputRateHz(), c.output_rate_hz);
  const auto frames = ports.Render(static_cast<size_t>(2 * c.output_rate_hz));
  std::vector<double> left;
  for (const StereoFrame& frame : frames) left.push_back(frame.left);
  const double measured_hz = c.output_rate_hz / MeanPeriodFrames(left);
  const double expected_hz = c.output_rate_hz * c.played_frequency / 1024 / kCycle;
  EXPECT_NEAR(measured_hz / expected_hz, 1.0, 0.001) << measured_hz << " Hz against " << expected_hz;
  RecordProperty("pitch_error_percent", std::to_string(100 * (measured_hz / expected_hz - 1)));
}

INSTANTIATE_TEST_SUITE_P(Cases, PitchTest,
                         testing::Values(PitchCase{"Period428At20Voices", 0xD3, 30870, FrequencyForPeriod(428), 276},
                                         PitchCase{"Period108At14Voices", 0xCD, 44100, FrequencyForPeriod(108), 1094},
                                         PitchCase{"OnePointPerFrameAt32Voices", 0xDF, 19293.75, 0x0400, 0x0400},
                                         PitchCase{"OddValueBelowFourteenVoices", 0xC5, 44100, 1093, 1092}),
                         CaseName{});

}  // namespace
}  // namespace mireldan::gf1
