// The filter design gives, for every rate pair the card and a device or file
// can make, the coefficients of the design written out directly: the window
// by its power series, tap by tap, and the sine turned from tap to tap.
#include "platform/gf1/resampler_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/gf1/filter_reference.h"

namespace mireldan::gf1 {
namespace {

struct DeviceRate {
  double rate_hz;
};

class FilterDesignTest : public testing::TestWithParam<DeviceRate> {};

// The card's rate for each active-voice count, to this device rate.
TEST_P(FilterDesignTest, SameCoefficientsAsTheDirectDesignForEveryCardRate) {
  const double device_hz = GetParam().rate_hz;
  for (int voices = 14; voices <= 32; ++voices) {
    const double card_hz = 617400.0 / voices;
    SCOPED_TRACE(voices);
    const RateStep step = StepFor(card_hz, device_hz);
    const FilterBank bank = DesignFilter(card_hz, device_hz, step.denominator);
    const FilterBank reference = ReferenceDesign(card_hz, device_hz, step.denominator);
    EXPECT_EQ(bank.taps, reference.taps);
    EXPECT_EQ(bank.phases, reference.phases);
    EXPECT_EQ(bank.row_scale, reference.row_scale);
    EXPECT_EQ(bank.coefficients, reference.coefficients);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, FilterDesignTest,
                         testing::Values(DeviceRate{8000}, DeviceRate{11025}, DeviceRate{16000}, DeviceRate{22050},
                                         DeviceRate{24000}, DeviceRate{32000}, DeviceRate{44100}, DeviceRate{48000},
                                         DeviceRate{88200}, DeviceRate{96000}, DeviceRate{176400}, DeviceRate{192000}),
                         [](const auto& test) { return "To" + std::to_string(int(test.param.rate_hz)); });

}  // namespace
}  // namespace mireldan::gf1
