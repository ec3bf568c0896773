#include "platform/gf1/mixer.h"

#include <algorithm>

namespace mireldan::gf1 {
namespace {

int16_t ToOutput(int32_t sum) {
  const int32_t rounded = (sum + (1 << (MixBlock::kFractionBits - 1))) >> MixBlock::kFractionBits;
  return static_cast<int16_t>(std::clamp<int32_t>(rounded, INT16_MIN, INT16_MAX));
}

}  // namespace

void MixBlock::Clear(size_t frames) {
  std::fill_n(left_.begin(), frames, 0);
  std::fill_n(right_.begin(), frames, 0);
  constant_left_ = constant_right_ = 0;
}

void MixBlock::Emit(StereoFrame* out, size_t frames, bool audible) const {
  if (!audible) {
    std::fill_n(out, frames, StereoFrame{0, 0});
    return;
  }
  for (size_t i = 0; i < frames; ++i)
    out[i] = {ToOutput(left_[i] + constant_left_), ToOutput(right_[i] + constant_right_)};
}

}  // namespace mireldan::gf1
