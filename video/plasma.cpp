/*
 * Fills the frame with the plasma, one value per 2 x 2 block: two cell waves that run along the
 * row plus a base that is constant over a row pair. The fast paths turn each wave's strided reads
 * into a contiguous run through a walk, cached by step, and need odd cell steps; otherwise they
 * hand over to the plain loop. The drawing reads the phases without changing them, and the path
 * that drew the frame advances them once at the end.
 */
#include "video/plasma.h"

#include <utility>

#include "video/byte_vectors.h"
#include "video/chunks.h"

namespace mireldan {
namespace {

constexpr int kCellsPerRow = kScreenWidth / 2;
constexpr int kRowPairs = kScreenHeight / 2;

void BuildWalk(CellWalk& walk, const EffectTables& tables, int16_t step) {
  // Newton's iteration doubles the correct low bits of an odd number's inverse.
  uint16_t inverse = static_cast<uint16_t>(step);
  for (int i = 0; i < 4; ++i) inverse = static_cast<uint16_t>(inverse * (2 - step * inverse));
  walk.step = step;
  walk.inverse = inverse;
  // With step -7, entry 1 is CellWave[-7 & 511] = CellWave[505]. The 160 entries beyond the period
  // let a row that starts at 511 run on to 670 without a mask.
  for (int t = 0; t < static_cast<int>(walk.values.size()); ++t)
    walk.values[t] = tables.CellWave[(step * t) & kWaveMask];
}

void BuildPairWalk(CellPairWalk& walk, CellWalk& cells, const EffectTables& tables, int16_t step) {
  // The pairs are made from the byte walk, so that must match the step first; it stays usable by
  // the vector paths.
  if (cells.step != step) BuildWalk(cells, tables, step);
  // Stops one short, as the last value has no successor. That last pair is not needed: a row
  // starts at 511 at most and reads its final pair 158 further on, at 669.
  for (size_t t = 0; t + 1 < cells.values.size(); ++t)
    walk.pairs[t] = cells.values[t] | uint32_t{cells.values[t + 1]} << 16;
  walk.step = step;
}

// Two cells to a word, each cell a pair of pixels, the word stored on both
// rows. Its own function, so that the loop has the registers to itself.
[[gnu::noinline]] void DrawRowPairWords(const uint32_t* pairs_a, const uint32_t* pairs_b, uint32_t base, uint8_t* top) {
  for (int j = 0; j < kCellsPerRow; j += 2) {
    // The mask drops whatever a half carries past its low byte, so each cell is its sum modulo
    // 256, as in the plain loop.
    const uint32_t cells = (pairs_a[j] + pairs_b[j] + base) & 0x00FF00FF;
    // Copies each cell into the byte above it: 0x000B000A becomes 0x0B0B0A0A, stored on a
    // little-endian machine as 0A 0A 0B 0B, two pixels per cell.
    const uint32_t pixels = cells | cells << 8;
    __builtin_memcpy(top + 2 * j, &pixels, sizeof pixels);
    __builtin_memcpy(top + kScreenWidth + 2 * j, &pixels, sizeof pixels);
  }
}

// Every row pair in chunks of the compiler's portable vector type: SSE2 or
// SIMD128 registers at 16 cells, AVX2 ones at 32 where the caller is built
// for them. The walks are those of the steps.
template <int kChunk>
[[gnu::always_inline]] inline void DrawChunks(const Plasma& plasma, const EffectTables& tables, PlasmaSteps steps,
                                              FrameBuffer& target) {
  using Cells = typename Chunk<kChunk>::Pixels;
  // 160 cells make 10 chunks of 16 or 5 of 32, so a row leaves no remainder to draw.
  static_assert(sizeof(Cells) == kChunk && kCellsPerRow % kChunk == 0);
  const PlasmaPhase& phase = plasma.phase;
  uint16_t a = phase.P2, b = phase.P3;
  for (int k = 0; k < kRowPairs; ++k) {
    // The walk's inverse turns a wave index into a position in the walk: for step -7 it is 73
    // modulo 512, so index 10 starts at 730 & 511 = 218, and -7 x 218 is 10 modulo 512.
    const RowPairStart start = RowPairStartOf(plasma, tables, k, a, b);
    DrawCellRows<Cells>(&plasma.walk_a.values[start.a], &plasma.walk_b.values[start.b], start.base, kCellsPerRow,
                        kScreenWidth, target.data() + 2 * kScreenWidth * k);
    // Row steps may be negative; the mask brings a back into 0..511, which RowPairStartOf relies
    // on when it indexes RowWave.
    a = (a + steps.row_a) & kWaveMask;
    b = (b + steps.row_b) & kWaveMask;
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void DrawWideChunks(const Plasma& plasma, const EffectTables& tables, PlasmaSteps steps,
                                            FrameBuffer& target) {
  DrawChunks<32>(plasma, tables, steps, target);
}
#endif

}  // namespace

// The masks here are needed: the drawing loops use P2 and P3 as RowWave indices for the first row
// pair without masking them.
void AdvancePhase(PlasmaPhase& phase) {
  phase.P0 = (phase.P0 + 1) & kWaveMask;
  phase.P1 = (phase.P1 + 2) & kWaveMask;
  phase.P2 = (phase.P2 + 3) & kWaveMask;
  phase.P3 = (phase.P3 + 4) & kWaveMask;
}

bool BuildWalks(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps) {
  // An even step has no inverse modulo 512: step 2 reaches just the 256 even entries, so an odd
  // start would have no place in the walk. This also keeps 0, the mark of an unbuilt walk, from
  // passing as a built step.
  if (!(steps.cell_a & 1) || !(steps.cell_b & 1)) return false;
  if (plasma.walk_a.step != steps.cell_a) BuildWalk(plasma.walk_a, tables, steps.cell_a);
  if (plasma.walk_b.step != steps.cell_b) BuildWalk(plasma.walk_b, tables, steps.cell_b);
  return true;
}

void DrawPlasmaPlain(PlasmaPhase& phase, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target) {
  uint16_t a = phase.P2, b = phase.P3;
  for (int k = 0; k < kRowPairs; ++k) {
    // Counts down from 99 to 0, so the bottom row pair reads CellStart at the phases themselves.
    const int f = 99 - k;
    uint16_t u = tables.CellStart[(phase.P0 + f) & kWaveMask];
    uint16_t v = tables.CellStart[(phase.P1 + f) & kWaveMask];
    const int base = tables.RowWave[a] + tables.RowWave[b];
    uint8_t* top = target.data() + 2 * kScreenWidth * k;
    uint8_t* bottom = top + kScreenWidth;
    for (int j = 0; j < kCellsPerRow; ++j) {
      // With the tables' ranges the sum is at most 40 + 40 + 32 + 32 = 144, so the cast loses
      // nothing.
      const auto value = static_cast<uint8_t>(base + tables.CellWave[u & kWaveMask] + tables.CellWave[v & kWaveMask]);
      // May wrap at 65536, which is a multiple of 512, so the masked index is unaffected.
      u = static_cast<uint16_t>(u + steps.cell_a);
      v = static_cast<uint16_t>(v + steps.cell_b);
      top[2 * j] = top[2 * j + 1] = bottom[2 * j] = bottom[2 * j + 1] = value;
    }
    a = (a + steps.row_a) & kWaveMask;
    b = (b + steps.row_b) & kWaveMask;
  }
  AdvancePhase(phase);
}

void DrawPlasmaWords(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target) {
  // Tested before any walk is touched; the plain loop advances the phases itself, hence the
  // return.
  if (!(steps.cell_a & 1) || !(steps.cell_b & 1)) return DrawPlasmaPlain(plasma.phase, tables, steps, target);
  if (plasma.pairs_a.step != steps.cell_a) BuildPairWalk(plasma.pairs_a, plasma.walk_a, tables, steps.cell_a);
  if (plasma.pairs_b.step != steps.cell_b) BuildPairWalk(plasma.pairs_b, plasma.walk_b, tables, steps.cell_b);

  const PlasmaPhase& phase = plasma.phase;
  uint16_t a = phase.P2, b = phase.P3;
  for (int k = 0; k < kRowPairs; ++k) {
    const RowPairStart start = RowPairStartOf(plasma, tables, k, a, b);
    // The multiplication puts the base into both halves of the word: 0x30 becomes 0x00300030.
    DrawRowPairWords(&plasma.pairs_a.pairs[start.a], &plasma.pairs_b.pairs[start.b], start.base * 0x00010001u,
                     target.data() + 2 * kScreenWidth * k);
    a = (a + steps.row_a) & kWaveMask;
    b = (b + steps.row_b) & kWaveMask;
  }
  AdvancePhase(plasma.phase);
}

void DrawPlasmaVectors(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target) {
  if (!kByteVectors) return DrawPlasmaWords(plasma, tables, steps, target);
  if (!BuildWalks(plasma, tables, steps)) return DrawPlasmaPlain(plasma.phase, tables, steps, target);
  DrawChunks<16>(plasma, tables, steps, target);
  AdvancePhase(plasma.phase);
}

void DrawPlasmaWideVectors(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target) {
#if defined(__x86_64__)
  // Builds the walks before the AVX2 code runs, since that takes the plasma as const and can only
  // read them.
  if (!BuildWalks(plasma, tables, steps)) return DrawPlasmaPlain(plasma.phase, tables, steps, target);
  DrawWideChunks(plasma, tables, steps, target);
  AdvancePhase(plasma.phase);
#else
  DrawPlasmaVectors(plasma, tables, steps, target);
#endif
}

void DrawPlasma(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target) {
  if (plasma.wide) return DrawPlasmaWideVectors(plasma, tables, steps, target);
  DrawPlasmaVectors(plasma, tables, steps, target);
}

}  // namespace mireldan
