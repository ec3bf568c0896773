// A note restarted the way the player does it: ramp down, one timer period,
// stop, reposition, ramp up, start. The card leaves a small step at the
// restart: by the last frame heard the ramp has taken 29 or 30 steps of 63,
// leaving a full-volume voice at -55 to -56 dBFS, not yet at the floor.
#include <gtest/gtest.h>

#include "player/card_tables.h"
#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

constexpr uint32_t kOld = 0x8000;  // a constant full-scale loop: the worst point to leave
constexpr uint32_t kNew = 0x9000;  // a sine cycle, starting at 0
constexpr size_t kCycle = 64;
struct RestartCase {
  const char* name;
  bool ramp_down;
  size_t period_frames;  // one timer period, 1193 counts of 1193182 Hz at 30870 Hz: 30.865 frames
  double min_step_dbfs, max_step_dbfs;
};

class RestartTest : public testing::TestWithParam<RestartCase> {};

TEST_P(RestartTest, StepAtTheRestart) {
  const RestartCase& c = GetParam();
  CardPorts ports;
  ports.Run();
  ports.PokeBytes(kOld, std::vector<uint8_t>(17, 127));
  ports.PokeBytes(kNew, SineCycle(kCycle));
  ports.SetUpVoice(0, kOld, kOld + 16, FrequencyForPeriod(428), VolumeTable[63], 0);
  ports.Write8(CardRegister::kVolumeRampRate, 0x3F);
  ports.Write8(CardRegister::kVoiceControl, 0x08);
  std::vector<StereoFrame> out = ports.Render(100);

  if (c.ramp_down) {
    // Phase 4.
    ports.Write8(CardRegister::kVolumeRampControl, 3);
    ports.Write16(CardRegister::kVolumeRampStart, VolumeTable[0]);
    ports.Write16(CardRegister::kVolumeRampEnd, VolumeTable[63]);
    ports.Write8(CardRegister::kVolumeRampControl, 0x40);
  }
  const auto period = ports.Render(c.period_frames);
  out.insert(out.end(), period.begin(), period.end());

  // Phase 5, first pass: a note of another sample.
  ports.Write8(CardRegister::kVoiceControl, 3);
  ports.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, kNew);
  ports.WriteAddress(CardRegister::kEndHigh, CardRegister::kEndLow, kNew + kCycle);
  ports.WriteAddress(CardRegister::kLoopStartHigh, CardRegister::kLoopStartLow, kNew);
  ports.Write8(CardRegister::kVoiceControl, 3);
  ports.Write8(CardRegister::kVolumeRampControl, 3);
  if (c.ramp_down) {
    ports.Write16(CardRegister::kVolumeRampStart, VolumeTable[0]);
    ports.Write16(CardRegister::kVolumeRampEnd, VolumeTable[63]);
    ports.Write8(CardRegister::kVolumeRampControl, 0);
  }
  ports.Write16(CardRegister::kFrequencyControl, FrequencyForPeriod(428));
  // Second pass.
  ports.Write8(CardRegister::kVoiceControl, 0x08);
  const size_t restart = out.size();
  const auto after = ports.Render(100);
  out.insert(out.end(), after.begin(), after.end());

  const double step_dbfs = DbFs(out[restart].left - out[restart - 1].left);
  EXPECT_GT(step_dbfs, c.min_step_dbfs);
  EXPECT_LT(step_dbfs, c.max_step_dbfs);
  RecordProperty("step_dbfs", std::to_string(step_dbfs));
}

INSTANTIATE_TEST_SUITE_P(Ways, RestartTest,
                         testing::Values(RestartCase{"AsThePlayerDoesInAShortPeriod", true, 30, -62, -50},
                                         RestartCase{"AsThePlayerDoesInALongPeriod", true, 31, -62, -50},
                                         // The same writes without the ramps: the step is the voice's full level.
                                         RestartCase{"WithoutRamps", false, 30, -13, -12}),
                         CaseName{});

}  // namespace
}  // namespace mireldan::gf1
