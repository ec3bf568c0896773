// Where a voice reads: its step per frame, its loops and where it stops.
#include <gtest/gtest.h>

#include "player/card_tables.h"
#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

struct StepCase {
  uint16_t frequency;
  size_t frames;
};

class PositionTest : public testing::TestWithParam<StepCase> {};

// Each frame moves the position by (FC & 0xFFFE) / 1024 points, that is
// FC >> 1 in the 9-bit fraction.
TEST_P(PositionTest, AdvancesByTheIncrementEachFrame) {
  const StepCase& c = GetParam();
  constexpr uint32_t kStart = 0x01000;
  CardPorts ports;
  ports.Run();
  ports.SetUpVoice(0, kStart, 0xFFFFF, c.frequency, VolumeTable[0], 7);
  ports.Write8(CardRegister::kVoiceControl, 0);
  ports.Render(c.frames);
  EXPECT_EQ(ports.ReadPosition(), (kStart << 9) + c.frames * (c.frequency & 0xFFFE) / 2);
}

INSTANTIATE_TEST_SUITE_P(Increments, PositionTest,
                         testing::Values(StepCase{0x0400, 1000}, StepCase{FrequencyForPeriod(428), 30870},
                                         StepCase{1093, 777}, StepCase{1, 5000}, StepCase{0xFFFF, 3}));

struct LoopCase {
  const char* name;
  uint8_t control;
  uint32_t (*expected)(size_t frame, uint32_t length);  // offset from loop start in points
};

class LoopTest : public testing::TestWithParam<LoopCase> {};

// One point per frame over a loop of L points.
TEST_P(LoopTest, PositionFollowsTheLoop) {
  const LoopCase& c = GetParam();
  constexpr uint32_t kStart = 0x5000, kLength = 40;
  CardPorts ports;
  ports.Run();
  ports.SetUpVoice(0, kStart, kStart + kLength, 0x0400, VolumeTable[0], 7);
  ports.Write8(CardRegister::kVoiceControl, c.control);
  for (size_t frame = 0; frame < 3 * kLength + 5; ++frame) {
    const uint32_t expected = c.expected(frame, kLength);
    ASSERT_EQ(ports.ReadPosition(), (kStart + expected) << 9) << "frame " << frame;
    ports.Render(1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LoopTest,
    testing::Values(
        // Past the end the voice goes on at the start plus the overshoot.
        LoopCase{"Forward", 0x08,
                 [](size_t n, uint32_t l) { return n <= l ? uint32_t(n) : uint32_t((n - 1) % l + 1); }},
        // Bidirectional: reflected at each end, a triangle of period 2L.
        LoopCase{"Bidirectional", 0x18,
                 [](size_t n, uint32_t l) { return l - uint32_t(std::abs(int(l) - int(n % (2 * l)))); }}),
    CaseName{});

TEST(LoopTest, BidirectionalLoopReportsItsDirection) {
  CardPorts ports;
  ports.Run();
  ports.SetUpVoice(0, 0x5000, 0x5000 + 40, 0x0400, VolumeTable[0], 7);
  ports.Write8(CardRegister::kVoiceControl, 0x18);
  ports.Render(45);
  EXPECT_EQ(ports.Read8(0x80), 0x18 | 0x40) << "moving down";
  ports.Render(40);
  EXPECT_EQ(ports.Read8(0x80), 0x18) << "moving up again";
}

struct ControlCase {
  const char* name;
  uint8_t written;
  int moved;  // points in 10 frames at one point a frame
  uint8_t read;
};

class ControlTest : public testing::TestWithParam<ControlCase> {};

// The voice runs while both stop bits are clear, in the direction bit 6 gives.
TEST_P(ControlTest, StopBitsHaltTheVoiceAndDirectionSetsItsWay) {
  const ControlCase& c = GetParam();
  constexpr uint32_t kStart = 0x7000, kMiddle = kStart + 100;
  CardPorts ports;
  ports.Run();
  ports.SetUpVoice(0, kStart, kStart + 200, 0x0400, VolumeTable[0], 7);
  ports.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, kMiddle);
  ports.Write8(CardRegister::kVoiceControl, 0x08);
  ports.Write8(CardRegister::kVoiceControl, c.written);
  ports.Render(10);
  EXPECT_EQ(ports.ReadPosition(), (kMiddle + c.moved) << 9);
  EXPECT_EQ(ports.Read8(0x80), c.read);
}

INSTANTIATE_TEST_SUITE_P(Writes, ControlTest,
                         testing::Values(ControlCase{"PlayOnce", 0x00, 10, 0x00}, ControlCase{"Loop", 0x08, 10, 0x08},
                                         ControlCase{"Backwards", 0x48, -10, 0x48},
                                         ControlCase{"StopRequest", 0x02, 0, 0x03}, ControlCase{"Stop", 0x03, 0, 0x03},
                                         ControlCase{"StoppedBit", 0x09, 0, 0x09}),
                         CaseName{});

struct OneShotCase {
  uint16_t frequency;
  size_t frames_to_end;  // length / increment
};

class OneShotTest : public testing::TestWithParam<OneShotCase> {};

// Without the loop bit the voice stops by itself at its end address, reads
// back as stopped and goes on sounding the point it parked on.
TEST_P(OneShotTest, StopsAtItsEndAndHoldsThatPoint) {
  const OneShotCase& c = GetParam();
  constexpr uint32_t kStart = 0x2FFC0, kLength = 100;
  CardPorts ports;
  ports.Run();
  std::vector<uint8_t> sample(kLength + 1);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i);
  ports.PokeBytes(kStart, sample);
  ports.SetUpVoice(0, kStart, kStart + kLength, c.frequency, 0xF000, 0);
  ports.Write8(CardRegister::kVoiceControl, 0);

  ports.Render(c.frames_to_end - 1);
  EXPECT_EQ(ports.Read8(0x80) & 0x01, 0) << "still playing short of the end";
  const auto after = ports.Render(c.frames_to_end);
  EXPECT_EQ(ports.Read8(0x80), 0x01);
  EXPECT_EQ(ports.ReadPosition(), (kStart + kLength) << 9);
  EXPECT_EQ(after.back(), after[after.size() - 10]);
  EXPECT_GT(after.back().left, 0) << "a stopped voice is not silent";
}

INSTANTIATE_TEST_SUITE_P(Increments, OneShotTest, testing::Values(OneShotCase{0x0400, 100}, OneShotCase{0x0200, 200}));

// Between two points the voice sounds the straight line between them,
// weighted by the 9-bit fraction of its position.
TEST(WaveTest, InterpolatesLinearlyBetweenPoints) {
  constexpr uint32_t kPair = 0x4000;  // points 0 and 64
  CardPorts ports;
  ports.Run();
  ports.PokeBytes(kPair, std::vector<uint8_t>{0, 64, 64});
  ports.SetUpVoice(0, kPair, kPair + 2, 0, 0xFFF0, 0);
  ports.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, kPair + 1);
  const double at_second_point = ports.Render(1)[0].left;
  for (uint16_t fraction : {0, 64, 128, 256, 384, 511}) {
    ports.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, kPair);
    ports.Write16(CardRegister::kCurrentPositionLow, fraction);
    EXPECT_NEAR(ports.Render(1)[0].left, at_second_point * fraction / 512, 0.5) << "fraction " << fraction;
  }
}

// Voices past the active count neither move nor sound.
TEST(WaveTest, OnlyActiveVoicesRun) {
  CardPorts ports;
  ports.Run();
  ports.SetUpVoice(25, 0x6000, 0x7000, 0x0400, 0xF000, 0);
  ports.Poke(0x6000, 100);
  ports.Write8(CardRegister::kVoiceControl, 0);
  EXPECT_EQ(ports.Render(10).back(), (StereoFrame{0, 0}));
  EXPECT_EQ(ports.ReadPosition(), 0x6000u << 9);
  ports.Write8(CardRegister::kActiveVoices, 0xDF);
  ports.Render(10);
  EXPECT_EQ(ports.ReadPosition(), 0x600Au << 9);
}

}  // namespace
}  // namespace mireldan::gf1
