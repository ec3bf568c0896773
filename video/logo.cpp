#include "video/logo.h"

#include <algorithm>
#include <cstring>

#include "video/byte_vectors.h"
#include "video/logo_row.h"

namespace mireldan {
namespace {

// Vectors in and out of memory. By reference, not by value: a 32-byte
// vector passed outside AVX2 code would change the calling convention.
template <class Vector>
void LoadInto(Vector& v, const void* from) {
  std::memcpy(&v, from, sizeof v);
}

template <class Vector>
void StoreFrom(void* to, const Vector& v) {
  std::memcpy(to, &v, sizeof v);
}

// The compiler's portable vector types, by width. Spelt out for each: the
// vector attribute on a type that depends on a template is not kept.
template <int kChunk>
struct Chunk;
template <>
struct Chunk<16> {
  using Pixels = uint8_t __attribute__((vector_size(16)));
  using Lifts = int8_t __attribute__((vector_size(16)));  // signed compares are the cheap ones
};
template <>
struct Chunk<32> {
  using Pixels = uint8_t __attribute__((vector_size(32)));
  using Lifts = int8_t __attribute__((vector_size(32)));
};

template <int kChunk, bool kBuilt>
void BuildWalk(LiftWalk<kChunk, kBuilt>& walk, const EffectTables& tables) {
  std::array<uint8_t, LiftWalk<kChunk, kBuilt>::kEntries + kChunk> lift;
  for (size_t t = 0; t < lift.size(); ++t) lift[t] = static_cast<uint8_t>(tables.LogoLift[t & kWaveMask] >> 1);
  for (int t = 0; t < LiftWalk<kChunk, kBuilt>::kEntries; ++t) {
    const auto [low, high] = std::minmax_element(lift.begin() + t, lift.begin() + t + kChunk);
    walk.low[t] = tables.RowOffset[*low];
    for (int i = 0; i < kChunk; ++i) walk.rise[t][i] = static_cast<int8_t>(lift[t + i] - *low);
    walk.spread = std::max(walk.spread, static_cast<uint8_t>(*high - *low));
  }
  walk.built = true;
}

// Every row in chunks of the compiler's portable vector type: SSE2 or
// SIMD128 registers at 16 bytes, AVX2 ones at 32 where the caller is built
// for them.
template <int kChunk, bool kBuilt>
[[gnu::always_inline]] inline void DrawChunks(const LiftWalk<kChunk, kBuilt>& walk, LogoPhase phase,
                                              const EffectTables& tables, const Picture& texture, FrameBuffer& target) {
  using Pixels = typename Chunk<kChunk>::Pixels;
  using Lifts = typename Chunk<kChunk>::Lifts;
  static_assert(sizeof(Pixels) == kChunk);
  constexpr int kChunks = (kLogoColumns + kChunk - 1) / kChunk;
  constexpr int kLast = kLogoColumns - kChunk;
  uint16_t s = phase.S, l = phase.L;
  for (int r = 0; r < kLogoRows; ++r) {
    l = (l + 5) & kWaveMask;
    s = (s + 6) & kWaveMask;
    const uint8_t* source = texture.data() + 13800 + tables.RowOffset[r] + tables.LogoShift[s];
    uint8_t* out = target.data() + (kLogoTop + r) * kScreenWidth + kLogoLeft;
    const auto* rises = &walk.rise[l];
    const uint16_t* lows = &walk.low[l];
    // The last chunk overlaps the one before, and drawing a pixel twice
    // changes nothing. Its plasma is read before that one's store, which a
    // load overlapping it in part would wait for.
    Pixels last_under;
    LoadInto(last_under, out + kLast);
#pragma GCC unroll 16
    for (int n = 0; n < kChunks; ++n) {
      const int x = std::min(n * kChunk, kLast);
      Lifts rise;
      LoadInto(rise, rises[x].data());
      // Each pixel takes the texture row of its own lift, the rows above
      // the lowest read in full and chosen by mask.
      const uint8_t* row = source + x + lows[x];
      Pixels texel;
      LoadInto(texel, row);
      for (int k = 1; k <= walk.kSpread; ++k) {
        Pixels higher;
        LoadInto(higher, row + k * kScreenWidth);
        texel = rise >= static_cast<int8_t>(k) ? higher : texel;
      }
      // Zero is transparent: the plasma shows through.
      Pixels under = last_under;
      if (x != kLast) LoadInto(under, out + x);
      const Pixels clear = texel == 0;
      StoreFrom(out + x, texel | (under & clear));
    }
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void DrawWideChunks(const Logo& logo, const EffectTables& tables, const Picture& texture,
                                            FrameBuffer& target) {
  DrawChunks(logo.wide_walk, logo.phase, tables, texture, target);
}
#endif

void BuildIndex(LiftIndex& index, const EffectTables& tables) {
  for (size_t t = 0; t < index.at.size(); ++t) index.at[t] = t + tables.RowOffset[tables.LogoLift[t & kWaveMask] >> 1];
  index.built = true;
}

void AdvancePhase(LogoPhase& phase) {
  phase.S = static_cast<uint16_t>(phase.S + 4);
  phase.L = static_cast<uint16_t>(phase.L - 3);
}

}  // namespace

void DrawLogoPlain(LogoPhase& phase, const EffectTables& tables, const Picture& texture, FrameBuffer& target) {
  uint16_t s = phase.S, l = phase.L;
  for (int r = 0; r < kLogoRows; ++r) {
    l = (l + 5) & kWaveMask;
    s = (s + 6) & kWaveMask;
    const int shift = tables.LogoShift[s];
    // Texel (40 + x + shift, 43 + r + lift): 13800 = 320 x 43 + 40.
    const uint8_t* source = texture.data() + 13800 + tables.RowOffset[r] + shift;
    uint8_t* out = target.data() + (kLogoTop + r) * kScreenWidth + kLogoLeft;
    for (int x = 0; x < kLogoColumns; ++x) {
      const int lift = tables.LogoLift[(l + x) & kWaveMask] >> 1;
      const uint8_t texel = source[x + tables.RowOffset[lift]];
      if (texel) out[x] = texel;
    }
  }
  AdvancePhase(phase);
}

void DrawLogoWords(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target) {
  if (!logo.index.built) BuildIndex(logo.index, tables);
  uint16_t s = logo.phase.S, l = logo.phase.L;
  for (int r = 0; r < kLogoRows; ++r) {
    l = (l + 5) & kWaveMask;
    s = (s + 6) & kWaveMask;
    // Column x samples (source - l)[at[l + x]].
    const uint8_t* source = texture.data() + 13800 + tables.RowOffset[r] + tables.LogoShift[s] - l;
    DrawLogoRowWords(source, &logo.index.at[l], target.data() + (kLogoTop + r) * kScreenWidth + kLogoLeft);
  }
  AdvancePhase(logo.phase);
}

void DrawLogoVectors(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target) {
  if (!kByteVectors) return DrawLogoWords(logo, tables, texture, target);
  if (!logo.walk.built) BuildWalk(logo.walk, tables);
  DrawChunks(logo.walk, logo.phase, tables, texture, target);
  AdvancePhase(logo.phase);
}

void DrawLogoWideVectors(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target) {
#if defined(__x86_64__)
  if (!logo.wide_walk.built) BuildWalk(logo.wide_walk, tables);
  DrawWideChunks(logo, tables, texture, target);
  AdvancePhase(logo.phase);
#else
  DrawLogoVectors(logo, tables, texture, target);
#endif
}

void DrawLogo(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target) {
  if (logo.wide) return DrawLogoWideVectors(logo, tables, texture, target);
  DrawLogoVectors(logo, tables, texture, target);
}

}  // namespace mireldan
