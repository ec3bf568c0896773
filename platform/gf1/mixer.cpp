#include "platform/gf1/mixer.h"

#include <algorithm>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace mireldan::gf1 {
namespace {

int16_t ToOutput(int32_t sum) {
  const int32_t rounded = (sum + (1 << (MixBlock::kFractionBits - 1))) >> MixBlock::kFractionBits;
  return static_cast<int16_t>(std::clamp<int32_t>(rounded, INT16_MIN, INT16_MAX));
}

}  // namespace

bool Runs(MixKernel kernel) {
#if defined(__x86_64__)
  __builtin_cpu_init();  // in case this runs before the static constructors
  if (kernel == MixKernel::kAvx2) return __builtin_cpu_supports("avx2");
  return kernel == MixKernel::kPlain || __builtin_cpu_supports("ssse3");
#else
  return kernel == MixKernel::kPlain;
#endif
}

MixKernel FastestMixKernel() {
  for (MixKernel kernel : {MixKernel::kAvx2, MixKernel::kSsse3})
    if (Runs(kernel)) return kernel;
  return MixKernel::kPlain;
}

void MixBlock::Clear(size_t frames) {
  std::fill_n(left_.begin(), frames, 0);
  std::fill_n(right_.begin(), frames, 0);
  constant_left_ = constant_right_ = 0;
}

void MixBlock::AddRun(size_t begin, size_t end, const int16_t* points, PanGains gains) {
  for (size_t i = begin; i < end; ++i) {
    left_[i] += Scaled(points[i], gains.left);
    right_[i] += Scaled(points[i], gains.right);
  }
}

void MixBlock::Emit(StereoFrame* out, size_t frames, bool audible) const {
  if (!audible) {
    std::fill_n(out, frames, StereoFrame{0, 0});
    return;
  }
  size_t i = 0;
#if defined(__x86_64__)
  // Eight frames at a time; the saturating pack is the clip. The compiler
  // does not see that in the loop below.
  const __m128i left_add = _mm_set1_epi32(constant_left_ + (1 << (kFractionBits - 1)));
  const __m128i right_add = _mm_set1_epi32(constant_right_ + (1 << (kFractionBits - 1)));
  auto side = [&](const int32_t* sums, __m128i add) {
    const auto* v = reinterpret_cast<const __m128i*>(sums);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(v), add), kFractionBits),
                           _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(v + 1), add), kFractionBits));
  };
  for (; i + 8 <= frames; i += 8) {
    const __m128i left = side(&left_[i], left_add), right = side(&right_[i], right_add);
    auto* to = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(to, _mm_unpacklo_epi16(left, right));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(left, right));
  }
#endif
  for (; i < frames; ++i) out[i] = {ToOutput(left_[i] + constant_left_), ToOutput(right_[i] + constant_right_)};
}

}  // namespace mireldan::gf1
