/*
 * Draws the logo over a frame that already holds the plasma, fetching one texel per column from a
 * row displaced by the lift wave. DrawLogo picks a path by the wide flag; the vector and word
 * paths first build a table that folds in the lift, while the plain loop looks it up for each
 * pixel. A drawing path steps the phases once, after its last row, so whichever path runs, the
 * next frame starts from the same state.
 */
#include "video/logo.h"

#include <algorithm>

#include "video/byte_vectors.h"
#include "video/chunks.h"
#include "video/logo_row.h"

namespace mireldan {
namespace {

template <int kChunk, bool kBuilt>
void BuildWalk(LiftWalk<kChunk, kBuilt>& walk, const EffectTables& tables) {
  // Holds one chunk more than the walk, so that the window starting at the last entry still ends
  // inside it.
  std::array<uint8_t, LiftWalk<kChunk, kBuilt>::kEntries + kChunk> lift;
  for (size_t t = 0; t < lift.size(); ++t)
    lift[t] = static_cast<uint8_t>(tables.LogoLift[(t + kWaveLength - kLiftLead) & kWaveMask] >> 1);
  for (int t = 0; t < LiftWalk<kChunk, kBuilt>::kEntries; ++t) {
    const auto [low, high] = std::minmax_element(lift.begin() + t, lift.begin() + t + kChunk);
    // A window whose lifts run from 5 to 6 gets low = 320 x 5 = 1600 and rises of 0 or 1.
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
  constexpr int kChunks = (kLogoColumns + kChunk - 1) / kChunk;
  // 231 columns take 15 chunks of 16, the last at 215 rather than 224, or 8 of 32, the last at
  // 199, so no store passes the logo's right edge.
  constexpr int kLast = kLogoColumns - kChunk;
  uint16_t s = phase.S, l = phase.L;
  for (int r = 0; r < kLogoRows; ++r) {
    l = (l + 5) & kWaveMask;
    s = (s + 6) & kWaveMask;
    const uint8_t* source = texture.data() + 13800 + tables.RowOffset[r] + tables.LogoShift[s];
    uint8_t* out = target.data() + (kLogoTop + r) * kScreenWidth + kLogoLeft;
    const auto* rises = &walk.rise[l + kLiftLead];
    const uint16_t* lows = &walk.low[l + kLiftLead];
    // The last chunk overlaps the one before, and drawing a pixel twice
    // changes nothing. Its plasma is read before that one's store, which a
    // load overlapping it in part would wait for.
    Pixels last_under;
    LoadInto(last_under, out + kLast);
#pragma GCC unroll 16
    for (int n = 0; n < kChunks; ++n) {
      const int x = std::min(n * kChunk, kLast);
      typename Chunk<kChunk>::Lifts rise;
      LoadInto(rise, rises[x].data());
      Pixels texel;
      GatherTexels<LiftWalk<kChunk, kBuilt>::kSpread>(texel, rise, source + x + lows[x], kScreenWidth);
      // Zero is transparent: the plasma shows through.
      Pixels under = last_under;
      if (x != kLast) LoadInto(under, out + x);
      // The comparison sets the lanes of zero texels to all ones, so the OR below yields either
      // the texel or the plasma without a branch.
      const Pixels clear = texel == 0;
      StoreFrom(out + x, texel | (under & clear));
    }
  }
}

#if defined(__x86_64__)
// The always-inlined DrawChunks is compiled for AVX2 here, so this may run only on a processor
// that has it.
[[gnu::target("avx2")]] void DrawWideChunks(const Logo& logo, const EffectTables& tables, const Picture& texture,
                                            FrameBuffer& target) {
  DrawChunks(logo.wide_walk, logo.phase, tables, texture, target);
}
#endif

void BuildIndex(LiftIndex& index, const EffectTables& tables) {
  // Only the wave lookup is masked; t itself is not, so neighbouring entries still lie a column
  // apart where the wave wraps.
  for (size_t t = 0; t < index.at.size(); ++t) index.at[t] = t + tables.RowOffset[tables.LogoLift[t & kWaveMask] >> 1];
  index.built = true;
}

}  // namespace

// Left to wrap at 65536, a multiple of 512: L = 0 becomes 65533, which masks to 509, the same as
// -3.
void AdvancePhase(LogoPhase& phase) {
  phase.S = static_cast<uint16_t>(phase.S + 4);
  phase.L = static_cast<uint16_t>(phase.L - 3);
}

void BuildLiftWalk(LiftWalk<16, kByteVectors>& walk, const EffectTables& tables) { BuildWalk(walk, tables); }
void BuildLiftWalk(LiftWalk<32, kWideByteVectors>& walk, const EffectTables& tables) { BuildWalk(walk, tables); }

void DrawLogoPlain(LogoPhase& phase, const EffectTables& tables, const Picture& texture, FrameBuffer& target) {
  uint16_t s = phase.S, l = phase.L;
  for (int r = 0; r < kLogoRows; ++r) {
    // Both phases step before use, so the first row already samples at L + 5 and S + 6; the other
    // paths must keep this order.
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
  // The index depends on the tables but not on the phase, so one build serves every frame as long
  // as the tables stay the same.
  if (!logo.index.built) BuildIndex(logo.index, tables);
  uint16_t s = logo.phase.S, l = logo.phase.L;
  for (int r = 0; r < kLogoRows; ++r) {
    l = (l + 5) & kWaveMask;
    s = (s + 6) & kWaveMask;
    // Column x samples (source - l)[at[l + x]].
    const uint8_t* source = texture.data() + 13800 + tables.RowOffset[r] + tables.LogoShift[s] - l;
    // The l taken off source cancels the one inside the index: with l = 100, x = 7 and a lift of
    // 2, at[107] = 747, and 747 - 100 = 647 = 7 + 2 x 320.
    DrawLogoRowWords(source, &logo.index.at[l], target.data() + (kLogoTop + r) * kScreenWidth + kLogoLeft);
  }
  AdvancePhase(logo.phase);
}

void DrawLogoVectors(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target) {
  // DrawLogoWords advances the phase itself, so returning here keeps it to one step a frame.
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
