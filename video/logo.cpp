#include "video/logo.h"

#include <algorithm>
#include <cstring>

#include "video/byte_vectors.h"
#include "video/logo_row.h"

namespace mireldan {
namespace {

// Sixteen pixels at once, in the compiler's portable vector type: SIMD
// registers where the machine has them, plain bytes where it does not.
using Pixels = uint8_t __attribute__((vector_size(kLogoChunk)));
using Lifts = int8_t __attribute__((vector_size(kLogoChunk)));  // 0..8, signed compares are the cheap ones

Lifts LoadLifts(const int8_t* from) {
  Lifts v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

Pixels Load(const uint8_t* from) {
  Pixels v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

void Store(uint8_t* to, Pixels v) { std::memcpy(to, &v, sizeof v); }

constexpr int kChunksPerRow = (kLogoColumns + kLogoChunk - 1) / kLogoChunk;

void BuildWalk(LiftWalk& walk, const EffectTables& tables) {
  for (size_t t = 0; t < walk.rows.size(); ++t)
    walk.rows[t] = static_cast<uint8_t>(tables.LogoLift[t & kWaveMask] >> 1);
  for (int t = 0; t < static_cast<int>(walk.chunks.size()); ++t) {
    const auto [low, high] = std::minmax_element(walk.rows.begin() + t, walk.rows.begin() + t + kLogoChunk);
    LiftChunk& chunk = walk.chunks[t];
    for (int row = 0; row < 3; ++row) chunk.rows[row] = tables.RowOffset[*low + row];
    for (int i = 0; i < kLogoChunk; ++i) chunk.rise[i] = static_cast<int8_t>(walk.rows[t + i] - *low);
    walk.spread = std::max(walk.spread, static_cast<uint8_t>(*high - *low));
  }
  walk.built = true;
}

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

void DrawLogo(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target) {
  if (!kByteVectors) return DrawLogoWords(logo, tables, texture, target);
  if (!logo.walk.built) BuildWalk(logo.walk, tables);
  const LiftWalk& walk = logo.walk;
  uint16_t s = logo.phase.S, l = logo.phase.L;
  for (int r = 0; r < kLogoRows; ++r) {
    l = (l + 5) & kWaveMask;
    s = (s + 6) & kWaveMask;
    const uint8_t* source = texture.data() + 13800 + tables.RowOffset[r] + tables.LogoShift[s];
    uint8_t* out = target.data() + (kLogoTop + r) * kScreenWidth + kLogoLeft;
    // The last chunk overlaps the one before; drawing a pixel twice changes nothing.
#pragma GCC unroll 16
    for (int n = 0; n < kChunksPerRow; ++n) {
      const int x = std::min(n * kLogoChunk, kLogoColumns - kLogoChunk);
      const LiftChunk& chunk = walk.chunks[l + x];
      const Lifts rise = LoadLifts(chunk.rise.data());
      // Each pixel takes the texture row of its own lift; the rows a chunk
      // does not reach are read and not chosen.
      const Pixels row_0 = Load(source + x + chunk.rows[0]);
      const Pixels row_1 = Load(source + x + chunk.rows[1]);
      const Pixels row_2 = Load(source + x + chunk.rows[2]);
      Pixels texel = rise > 0 ? row_1 : row_0;
      texel = rise > 1 ? row_2 : texel;
      // Zero is transparent: the plasma shows through.
      const Pixels clear = texel == 0;
      Store(out + x, texel | (Load(out + x) & clear));
    }
  }
  AdvancePhase(logo.phase);
}

}  // namespace mireldan
