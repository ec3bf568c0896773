/*
 * Adds the voices into 32-bit sums for each side and turns these into 16-bit stereo frames. A
 * block goes through Clear, then the voices' additions, then Emit, which adds the constant of the
 * still voices to each frame. Emit lets the widest vector loop the kernel allows take what it can
 * and leaves the remainder to narrower ones. Each loop rounds and clips alike, so the kernel
 * changes the speed and not the output.
 */
#include "platform/gf1/mixer.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mireldan::gf1 {
namespace {

int16_t ToOutput(int32_t sum) {
  // Adding half a unit before the shift rounds halves upwards: with 8 fraction bits, 384 gives 512
  // >> 8 = 2 and -384 gives -256 >> 8 = -1.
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

void MixBlock::Clear(size_t frames, MixConstant held) {
  // Sums from frames onwards keep their old values, so Emit must not be asked for more frames than
  // were cleared.
  std::fill_n(left_.begin(), frames, 0);
  std::fill_n(right_.begin(), frames, 0);
  constant_ = held;
}

// points is indexed by the frame's place in the block, so the first one used is points[begin]; end
// itself is left out.
void MixBlock::AddRun(size_t begin, size_t end, const int16_t* points, PanGains gains) {
  for (size_t i = begin; i < end; ++i) {
    left_[i] += Scaled(points[i], gains.left);
    right_[i] += Scaled(points[i], gains.right);
  }
}

#if defined(__x86_64__)
namespace {

// Eight frames at a time; the saturating pack is the clip. The compiler
// does not see that in the plain loop.
size_t EmitSse2(const int32_t* left, const int32_t* right, int32_t left_add, int32_t right_add, StereoFrame* out,
                size_t frames) {
  const __m128i left_round = _mm_set1_epi32(left_add), right_round = _mm_set1_epi32(right_add);
  auto side = [](const int32_t* sums, __m128i add) {
    const auto* v = reinterpret_cast<const __m128i*>(sums);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(v), add), MixBlock::kFractionBits),
                           _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(v + 1), add), MixBlock::kFractionBits));
  };
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m128i l = side(left + i, left_round), r = side(right + i, right_round);
    auto* to = reinterpret_cast<__m128i*>(out + i);
    // Interleaves the sides as left, right, left, right, the order within StereoFrame.
    _mm_storeu_si128(to, _mm_unpacklo_epi16(l, r));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(l, r));
  }
  return i;
}

// The attribute compiles this for AVX2 whatever the rest of the file is built for, so it may run
// only where Runs(kAvx2) is true.
[[gnu::target("avx2")]] inline __m256i EmitSide(const int32_t* sums, __m256i add) {
  const auto* v = reinterpret_cast<const __m256i*>(sums);
  return _mm256_packs_epi32(
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_loadu_si256(v), add), MixBlock::kFractionBits),
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_loadu_si256(v + 1), add), MixBlock::kFractionBits));
}

// Sixteen at a time. The packs work within 128-bit halves: a side holds
// frames 0..3 8..11 | 4..7 12..15, which the unpacks, also per half, bring
// back in order as 0..7 and 8..15.
[[gnu::target("avx2")]] size_t EmitAvx2(const int32_t* left, const int32_t* right, int32_t left_add, int32_t right_add,
                                        StereoFrame* out, size_t frames) {
  const __m256i left_round = _mm256_set1_epi32(left_add), right_round = _mm256_set1_epi32(right_add);
  size_t i = 0;
  for (; i + 16 <= frames; i += 16) {
    const __m256i l = EmitSide(left + i, left_round), r = EmitSide(right + i, right_round);
    const __m256i low = _mm256_unpacklo_epi16(l, r), high = _mm256_unpackhi_epi16(l, r);
    auto* to = reinterpret_cast<__m256i*>(out + i);
    _mm256_storeu_si256(to, low);
    _mm256_storeu_si256(to + 1, high);
  }
  return i;
}

}  // namespace
#endif

void MixBlock::Emit(StereoFrame* out, size_t frames, bool audible, [[maybe_unused]] MixKernel kernel) const {
  if (!audible) {
    std::fill_n(out, frames, StereoFrame{0, 0});
    return;
  }
  size_t i = 0;
#if defined(__x86_64__)
  // The constant and the rounding half are the same for every frame, so the vector loops add both
  // in one step.
  const int32_t left_add = constant_.left + (1 << (kFractionBits - 1));
  const int32_t right_add = constant_.right + (1 << (kFractionBits - 1));
  if (kernel == MixKernel::kAvx2) i = EmitAvx2(left_.data(), right_.data(), left_add, right_add, out, frames);
  // Takes up where the AVX2 loop stopped, or at 0 without it: of 250 frames AVX2 does 240, this
  // does 8 and the plain loop the last 2.
  if (kernel != MixKernel::kPlain)
    i += EmitSse2(left_.data() + i, right_.data() + i, left_add, right_add, out + i, frames - i);
#endif
  for (; i < frames; ++i) out[i] = {ToOutput(left_[i] + constant_.left), ToOutput(right_[i] + constant_.right)};
}

}  // namespace mireldan::gf1
