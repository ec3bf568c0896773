#include "engine/stereo_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mireldan {

StereoMix::StereoMix(int stereo_percent, double gain_db) {
  const double percent = std::clamp(stereo_percent, 0, 100);
  const double gain = std::pow(10.0, gain_db / 20);
  // Left' = gain x (middle + separation x side), middle and side being the
  // half sum and half difference of the two.
  same_ = static_cast<int>(std::lround(gain * (100 + percent) / 200 * kOne));
  other_ = static_cast<int>(std::lround(gain * (100 - percent) / 200 * kOne));
}

void StereoMix::Apply(gf1::StereoFrame* frames, size_t count) const {
  auto side = [this](int32_t own, int32_t other) {
    const int32_t mixed = (same_ * own + other_ * other + (kOne >> 1)) >> kFractionBits;
    return static_cast<int16_t>(std::clamp<int32_t>(mixed, INT16_MIN, INT16_MAX));
  };
  for (size_t i = 0; i < count; ++i) {
    const int32_t left = frames[i].left, right = frames[i].right;
    frames[i] = {side(left, right), side(right, left)};
  }
}

}  // namespace mireldan
