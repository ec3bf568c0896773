#include "engine/stereo_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mireldan {

StereoMix::StereoMix(int stereo_percent, double gain_db) {
  const double percent = std::clamp(stereo_percent, 0, 100);
  const double gain = std::pow(10.0, gain_db / 20);
  // Left' = gain x (middle + separation x side), middle and side being the
  // half sum and half difference of the two.
  same_ = static_cast<int>(std::lround(gain * (100 + percent) / 200 * kOne));
  other_ = static_cast<int>(std::lround(gain * (100 - percent) / 200 * kOne));
}

uint64_t CountClipped(const gf1::StereoFrame* frames, size_t count) {
  uint64_t clipped = 0;
  for (size_t i = 0; i < count; ++i)
    clipped += (frames[i].left == INT16_MAX || frames[i].left == INT16_MIN) +
               (frames[i].right == INT16_MAX || frames[i].right == INT16_MIN);
  return clipped;
}

void StereoMix::ApplyPlain(gf1::StereoFrame* frames, size_t count) const {
  // In 64 bits: at the highest gains a full-scale frame times its factor
  // passes 32 bits, and must clip, not wrap.
  auto side = [this](int64_t own, int64_t other) {
    const int64_t mixed = (same_ * own + other_ * other + (kOne >> 1)) >> kFractionBits;
    return static_cast<int16_t>(std::clamp<int64_t>(mixed, INT16_MIN, INT16_MAX));
  };
  for (size_t i = 0; i < count; ++i) {
    const int32_t left = frames[i].left, right = frames[i].right;
    frames[i] = {side(left, right), side(right, left)};
  }
}

void StereoMix::Apply(gf1::StereoFrame* frames, size_t count) const {
  size_t done = 0;
#if defined(__x86_64__)
  if (same_ <= INT16_MAX && other_ <= INT16_MAX) {
    // A frame is a (left, right) pair of words: one multiply-add against
    // (same, other) makes the new left, against (other, same) the new right;
    // the saturating pack is the clip.
    const __m128i to_left = _mm_set1_epi32(same_ | other_ << 16);
    const __m128i to_right = _mm_set1_epi32(other_ | same_ << 16);
    const __m128i round = _mm_set1_epi32(kOne >> 1);
    for (; done + 4 <= count; done += 4) {
      auto* at = reinterpret_cast<__m128i*>(frames + done);
      const __m128i four = _mm_loadu_si128(at);
      const __m128i left = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(four, to_left), round), kFractionBits);
      const __m128i right = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(four, to_right), round), kFractionBits);
      _mm_storeu_si128(at, _mm_packs_epi32(_mm_unpacklo_epi32(left, right), _mm_unpackhi_epi32(left, right)));
    }
  }
#endif
  ApplyPlain(frames + done, count - done);
}

}  // namespace mireldan
