#include "video/effect_frame.h"

#include <array>
#include <utility>

#include "video/byte_vectors.h"
#include "video/chunks.h"

namespace mireldan {
namespace {

constexpr int kCellsPerRow = kScreenWidth / 2;
constexpr int kRowPairs = kScreenHeight / 2;

// Which lanes of a chunk starting at frame column `left` lie in the logo.
template <int kChunk>
constexpr std::array<uint8_t, kChunk> InsideLogo(int left) {
  std::array<uint8_t, kChunk> inside{};
  for (int i = 0; i < kChunk; ++i) inside[i] = left + i >= kLogoLeft && left + i < kLogoLeft + kLogoColumns ? 0xFF : 0;
  return inside;
}

// Where one logo row samples the texture, for the chunks of the frame that
// start at multiples of kChunk: the first starts 8 columns left of the logo,
// the walk's lead.
template <int kChunk, bool kBuilt>
struct LogoRow {
  const uint8_t* source;
  const std::array<int8_t, kChunk>* rises;
  const uint16_t* lows;
};

template <int kChunk, bool kBuilt>
[[gnu::always_inline]] inline LogoRow<kChunk, kBuilt> NextLogoRow(const LiftWalk<kChunk, kBuilt>& walk, int r,
                                                                  uint16_t& s, uint16_t& l, const EffectTables& tables,
                                                                  const Picture& texture) {
  l = (l + 5) & kWaveMask;
  s = (s + 6) & kWaveMask;
  return {texture.data() + 13800 + tables.RowOffset[r] + tables.LogoShift[s] - kLiftLead, &walk.rise[l], &walk.low[l]};
}

// Chunk n of a frame row: the plasma, and on a logo row the logo's non-zero
// texels over it. The chunks at the logo's edges reach past it, where the
// texels read are dropped.
template <int kChunk, bool kBuilt, class Pixels>
[[gnu::always_inline]] inline void PutChunk(uint8_t* out, int n, const Pixels& plasma,
                                            const LogoRow<kChunk, kBuilt>& row, const Pixels& first_inside,
                                            const Pixels& last_inside) {
  constexpr int kFirst = kLogoLeft / kChunk, kLast = (kLogoLeft + kLogoColumns - 1) / kChunk;
  static_assert(kLogoLeft - kFirst * kChunk == kLiftLead);
  if (n < kFirst || n > kLast) return StoreFrom(out + n * kChunk, plasma);
  const int x = (n - kFirst) * kChunk;  // lane i is logo column x - kLiftLead + i
  typename Chunk<kChunk>::Lifts rise;
  LoadInto(rise, row.rises[x].data());
  Pixels texel;
  GatherTexels<LiftWalk<kChunk, kBuilt>::kSpread>(texel, rise, row.source + x + row.lows[x], kScreenWidth);
  if (n == kFirst) texel &= first_inside;
  if (n == kLast) texel &= last_inside;
  // Zero is transparent: the plasma shows through.
  const Pixels clear = texel == 0;
  StoreFrom(out + n * kChunk, texel | (plasma & clear));
}

// Every row pair in chunks of the compiler's portable vector type, as
// DrawPlasma draws it; the row pairs of the logo's rows lay the logo in
// before each store.
template <int kChunk, bool kBuilt>
[[gnu::always_inline]] inline void DrawChunks(const Plasma& plasma, const LiftWalk<kChunk, kBuilt>& walk,
                                              LogoPhase logo_phase, const EffectTables& tables, PlasmaSteps steps,
                                              const Picture& texture, FrameBuffer& target) {
  using Pixels = typename Chunk<kChunk>::Pixels;
  static_assert(kCellsPerRow % kChunk == 0 && kLogoTop % 2 == 0 && kLogoRows % 2 == 0);
  static constexpr auto kFirstInside = InsideLogo<kChunk>(kLogoLeft - kLiftLead);
  static constexpr auto kLastInside = InsideLogo<kChunk>((kLogoLeft + kLogoColumns - 1) / kChunk * kChunk);
  Pixels first_inside, last_inside;
  LoadInto(first_inside, kFirstInside.data());
  LoadInto(last_inside, kLastInside.data());
  const PlasmaPhase& phase = plasma.phase;
  uint16_t a = phase.P2, b = phase.P3;
  uint16_t s = logo_phase.S, l = logo_phase.L;
  for (int k = 0; k < kRowPairs; ++k) {
    const RowPairStart start = RowPairStartOf(plasma, tables, k, a, b);
    const uint8_t* wave_a = &plasma.walk_a.values[start.a];
    const uint8_t* wave_b = &plasma.walk_b.values[start.b];
    const uint8_t base = start.base;
    a = (a + steps.row_a) & kWaveMask;
    b = (b + steps.row_b) & kWaveMask;
    uint8_t* top = target.data() + 2 * kScreenWidth * k;
    uint8_t* bottom = top + kScreenWidth;
    const int r = 2 * k - kLogoTop;
    if (r < 0 || r >= kLogoRows) {
      DrawCellRows<Pixels>(wave_a, wave_b, base, kCellsPerRow, kScreenWidth, top);
      continue;
    }
    const auto upper = NextLogoRow(walk, r, s, l, tables, texture);
    const auto lower = NextLogoRow(walk, r + 1, s, l, tables, texture);
#pragma GCC unroll 16
    for (int j = 0; j < kCellsPerRow; j += kChunk) {
      Pixels left, right;
      CellPixels(wave_a, wave_b, base, j, left, right);
      const int n = 2 * j / kChunk;
      PutChunk(top, n, left, upper, first_inside, last_inside);
      PutChunk(top, n + 1, right, upper, first_inside, last_inside);
      PutChunk(bottom, n, left, lower, first_inside, last_inside);
      PutChunk(bottom, n + 1, right, lower, first_inside, last_inside);
    }
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void DrawWideChunks(const Plasma& plasma, const Logo& logo, const EffectTables& tables,
                                            PlasmaSteps steps, const Picture& texture, FrameBuffer& target) {
  DrawChunks(plasma, logo.wide_walk, logo.phase, tables, steps, texture, target);
}
#endif

}  // namespace

void DrawPlasmaAndLogoVectors(Plasma& plasma, Logo& logo, const EffectTables& tables, PlasmaSteps steps,
                              const Picture& texture, FrameBuffer& target) {
  if (!kByteVectors || !BuildWalks(plasma, tables, steps)) {
    DrawPlasmaVectors(plasma, tables, steps, target);
    return DrawLogoVectors(logo, tables, texture, target);
  }
  if (!logo.walk.built) BuildLiftWalk(logo.walk, tables);
  DrawChunks(plasma, logo.walk, logo.phase, tables, steps, texture, target);
  AdvancePhase(plasma.phase);
  AdvancePhase(logo.phase);
}

void DrawPlasmaAndLogoWideVectors(Plasma& plasma, Logo& logo, const EffectTables& tables, PlasmaSteps steps,
                                  const Picture& texture, FrameBuffer& target) {
#if defined(__x86_64__)
  if (!BuildWalks(plasma, tables, steps)) {
    DrawPlasmaWideVectors(plasma, tables, steps, target);
    return DrawLogoWideVectors(logo, tables, texture, target);
  }
  if (!logo.wide_walk.built) BuildLiftWalk(logo.wide_walk, tables);
  DrawWideChunks(plasma, logo, tables, steps, texture, target);
  AdvancePhase(plasma.phase);
  AdvancePhase(logo.phase);
#else
  DrawPlasmaAndLogoVectors(plasma, logo, tables, steps, texture, target);
#endif
}

void DrawPlasmaAndLogo(Plasma& plasma, Logo& logo, const EffectTables& tables, PlasmaSteps steps,
                       const Picture& texture, FrameBuffer& target) {
  if (logo.wide) return DrawPlasmaAndLogoWideVectors(plasma, logo, tables, steps, texture, target);
  DrawPlasmaAndLogoVectors(plasma, logo, tables, steps, texture, target);
}

}  // namespace mireldan
