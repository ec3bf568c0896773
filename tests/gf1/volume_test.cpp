// Volume ramps as heard at the output: a constant sample under a ramp at rate
// 0x3F from the player's quietest to its loudest volume.
#include <gtest/gtest.h>

#include "player/card_tables.h"
#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

constexpr uint32_t kDc = 0x400;  // two bytes of 127: the voice parks on them

struct RampCase {
  const char* name;
  uint8_t active_voices_register;
  uint16_t from, to;
  uint8_t direction;   // ramp control: 0 up, 0x40 down
  double expected_ms;  // 37 steps of 63 from V 0x4E2 to bound 0xDF0, or from 0xDF8 to 0x4E0
};

class RampTest : public testing::TestWithParam<RampCase> {};

TEST_P(RampTest, FullSweepTakesTheCardsTime) {
  const RampCase& c = GetParam();
  CardPorts ports;
  ports.Run();
  ports.Write8(CardRegister::kActiveVoices, c.active_voices_register);
  ports.PokeBytes(kDc, std::vector<uint8_t>{127, 127});
  ports.SetUpVoice(0, kDc, kDc + 1, 0, c.from, 0);
  ports.Write8(CardRegister::kVolumeRampRate, 0x3F);
  ports.Write16(CardRegister::kVolumeRampStart, VolumeTable[0]);
  ports.Write16(CardRegister::kVolumeRampEnd, VolumeTable[63]);
  ports.Write8(CardRegister::kVolumeRampControl, c.direction);

  const auto frames = ports.Render(200);
  const int16_t settled = frames.back().left;
  size_t first_settled = 0;
  while (frames[first_settled].left != settled) ++first_settled;
  const double ramp_ms = 1000.0 * double(first_settled) / ports.card.OutputRateHz();
  EXPECT_NEAR(ramp_ms, c.expected_ms, 0.01);
  RecordProperty("ramp_ms", std::to_string(ramp_ms));
  EXPECT_TRUE(ports.Read8(0x8D) & 0x01) << "the ramp stops at its bound";
}

INSTANTIATE_TEST_SUITE_P(Cases, RampTest,
                         testing::Values(RampCase{"UpAt20Voices", 0xD3, VolumeTable[0], VolumeTable[63], 0, 1.20},
                                         RampCase{"DownAt20Voices", 0xD3, VolumeTable[63], VolumeTable[0], 0x40, 1.20},
                                         RampCase{"UpAt14Voices", 0xCD, VolumeTable[0], VolumeTable[63], 0, 0.84},
                                         RampCase{"UpAt32Voices", 0xDF, VolumeTable[0], VolumeTable[63], 0, 1.92}),
                         CaseName{});

// The ramp ends on the bound's 12-bit value (the low mantissa nibble is lost):
// from V 0x4E2 at -66.8 dB to 0xDF0 at -12.3 dB.
TEST(VolumeTest, RampRunsBetweenTheLevelsOfItsBounds) {
  CardPorts ports;
  ports.Run();
  ports.PokeBytes(kDc, std::vector<uint8_t>{127, 127});
  ports.SetUpVoice(0, kDc, kDc + 1, 0, VolumeTable[0], 0);
  const double full_scale_point = 127 * 256;
  EXPECT_NEAR(Decibels(ports.Render(1)[0].left / full_scale_point), -66.8, 0.2);
  ports.Write8(CardRegister::kVolumeRampRate, 0x3F);
  ports.Write16(CardRegister::kVolumeRampStart, VolumeTable[0]);
  ports.Write16(CardRegister::kVolumeRampEnd, VolumeTable[63]);
  ports.Write8(CardRegister::kVolumeRampControl, 0);
  EXPECT_NEAR(Decibels(ports.Render(100).back().left / full_scale_point), -12.3, 0.05);
  EXPECT_EQ(ports.Read16(0x89), 0xDF00);
}

// Rate bits 7..6 space the steps 1, 8, 64 or 512 frames apart.
TEST(VolumeTest, RateScaleSpacesTheSteps) {
  for (uint8_t scale = 0; scale < 4; ++scale) {
    CardPorts ports;
    ports.Run();
    ports.SetUpVoice(0, kDc, kDc + 1, 0, 0x4000, 0);
    ports.Write8(CardRegister::kVolumeRampRate, static_cast<uint8_t>(scale << 6 | 1));
    ports.Write8(CardRegister::kVolumeRampStart, 0x00);
    ports.Write8(CardRegister::kVolumeRampEnd, 0xFF);
    ports.Write8(CardRegister::kVolumeRampControl, 0);
    ports.Render(512 * 4);
    EXPECT_EQ(ports.Read16(0x89), 0x4000 + (4 * 512 >> (3 * scale) << 4)) << "scale " << int(scale);
  }
}

struct RampControlCase {
  const char* name;
  uint8_t written;
  uint16_t volume_read;  // from 0x8000 after 10 frames at one unit a frame
  uint8_t read;
};

class RampControlTest : public testing::TestWithParam<RampControlCase> {};

// The ramp runs while both its stop bits are clear, up or down as bit 6 says.
TEST_P(RampControlTest, StopBitsHaltTheRampAndDirectionSetsItsWay) {
  const RampControlCase& c = GetParam();
  CardPorts ports;
  ports.Run();
  ports.SetUpVoice(0, kDc, kDc + 1, 0, 0x8000, 0);
  ports.Write8(CardRegister::kVolumeRampRate, 0x01);
  ports.Write8(CardRegister::kVolumeRampStart, 0x10);
  ports.Write8(CardRegister::kVolumeRampEnd, 0xF0);
  ports.Write8(CardRegister::kVolumeRampControl, c.written);
  ports.Render(10);
  EXPECT_EQ(ports.Read16(0x89), c.volume_read);
  EXPECT_EQ(ports.Read8(0x8D), c.read);
}

INSTANTIATE_TEST_SUITE_P(Writes, RampControlTest,
                         testing::Values(RampControlCase{"Up", 0x00, 0x80A0, 0x00},
                                         RampControlCase{"Down", 0x40, 0x7F60, 0x40},
                                         RampControlCase{"StopRequest", 0x02, 0x8000, 0x03},
                                         RampControlCase{"Stop", 0x03, 0x8000, 0x03},
                                         RampControlCase{"StoppedBit", 0x01, 0x8000, 0x01}),
                         CaseName{});

// A ramp moves on from the current volume, whatever its bounds say.
TEST(VolumeTest, RampStartsFromTheCurrentVolume) {
  CardPorts ports;
  ports.Run();
  ports.SetUpVoice(0, kDc, kDc + 1, 0, 0x8000, 0);
  ports.Write8(CardRegister::kVolumeRampRate, 0x10);
  ports.Write8(CardRegister::kVolumeRampStart, 0x40);
  ports.Write8(CardRegister::kVolumeRampEnd, 0xC0);
  ports.Write8(CardRegister::kVolumeRampControl, 0);
  ports.Render(1);
  EXPECT_EQ(ports.Read16(0x89), 0x8100);
}

}  // namespace
}  // namespace mireldan::gf1
