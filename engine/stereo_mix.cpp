#include "engine/stereo_mix.h"

#include <algorithm>
#include <array>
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
  // Most pieces reach neither end: their lowest and highest say so at
  // little cost, four frames at a time where the processor has the vectors.
  int16_t lowest = 0, highest = 0;
  size_t done = 0;
#if defined(__x86_64__)
  __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
  for (; done + 4 <= count; done += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + done));
    low = _mm_min_epi16(low, four);
    high = _mm_max_epi16(high, four);
  }
  alignas(16) std::array<int16_t, 8> lows, highs;
  _mm_store_si128(reinterpret_cast<__m128i*>(lows.data()), low);
  _mm_store_si128(reinterpret_cast<__m128i*>(highs.data()), high);
  lowest = *std::min_element(lows.begin(), lows.end());
  highest = *std::max_element(highs.begin(), highs.end());
#endif
  for (size_t i = done; i < count; ++i) {
    const int16_t left = frames[i].left, right = frames[i].right;
    lowest = std::min(lowest, std::min(left, right));
    highest = std::max(highest, std::max(left, right));
  }
  if (lowest > INT16_MIN && highest < INT16_MAX) return 0;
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
