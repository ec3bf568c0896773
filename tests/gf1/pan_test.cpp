// The pan law as heard: each side attenuated in the log domain, left by
// T[p], right by T[15 - p], T = {0, 13, 26, 41, 57, 75, 94, 116, 141, 169, 203,
// 244, 297, 372, 500, 4095} volume units, about constant power.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "player/card_tables.h"
#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

constexpr std::array<int, 16> kPanUnits = {0, 13, 26, 41, 57, 75, 94, 116, 141, 169, 203, 244, 297, 372, 500, 4095};

// The chip's log volume: (256 + mantissa) * 2^exponent.
double ChipGain(int volume) { return (256 + (volume & 0xFF)) * std::ldexp(1.0, volume >> 8); }
double PanDb(int volume, int units) { return Decibels(ChipGain(std::max(volume - units, 0)) / ChipGain(volume)); }

struct PanCase {
  uint8_t pan;
  std::optional<double> left_db, right_db;  // nominal: units x 0.0235 dB; none = muted
};

class PanTest : public testing::TestWithParam<PanCase> {};

TEST_P(PanTest, SidesFollowThePanLaw) {
  const PanCase& c = GetParam();
  constexpr uint32_t kDc = 0x3000;
  const int volume = VolumeTable[63] >> 4;
  auto levels = [&](uint8_t pan) {
    CardPorts ports;
    ports.Run();
    ports.PokeBytes(kDc, std::vector<uint8_t>{127, 127});
    ports.SetUpVoice(0, kDc, kDc + 1, 0, VolumeTable[63], pan);
    return ports.Render(1)[0];
  };
  const double reference = levels(0).left;  // no attenuation on the left at pan 0
  const StereoFrame frame = levels(c.pan);
  const double left_db = Decibels(std::abs(frame.left) / reference);
  const double right_db = Decibels(std::abs(frame.right) / reference);

  auto check = [](double measured_db, std::optional<double> nominal_db, double law_db) {
    if (!nominal_db) {
      EXPECT_LT(measured_db, -60) << "muted";
      return;
    }
    // Exactly the chip's law, to the output's rounding...
    EXPECT_NEAR(measured_db, law_db, 0.01);
    // ...which is within half a dB of its nominal log figure (the mantissa is linear within an octave).
    EXPECT_NEAR(measured_db, *nominal_db, 0.5);
  };
  check(left_db, c.left_db, PanDb(volume, kPanUnits[c.pan]));
  check(right_db, c.right_db, PanDb(volume, kPanUnits[15 - c.pan]));
  RecordProperty("left_db", std::to_string(left_db));
  RecordProperty("right_db", std::to_string(right_db));
}

INSTANTIATE_TEST_SUITE_P(Positions, PanTest,
                         testing::Values(PanCase{0, 0.0, std::nullopt}, PanCase{6, -2.21, -3.97},
                                         PanCase{7, -2.73, -3.32}, PanCase{8, -3.32, -2.73},
                                         PanCase{15, std::nullopt, 0.0}),
                         [](const auto& test) { return "Pan" + std::to_string(test.param.pan); });

}  // namespace
}  // namespace mireldan::gf1
