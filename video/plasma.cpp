#include "video/plasma.h"

#include <cstring>

#include "video/byte_vectors.h"

namespace mireldan {
namespace {

constexpr int kCellsPerRow = kScreenWidth / 2;
constexpr int kRowPairs = kScreenHeight / 2;
constexpr int kCellChunk = 16;
static_assert(kCellsPerRow % kCellChunk == 0);

// Sixteen cells at once, in the compiler's portable vector type: SIMD
// registers where the machine has them, plain bytes where it does not.
using Cells = uint8_t __attribute__((vector_size(kCellChunk)));

Cells Load(const uint8_t* from) {
  Cells v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

void Store(uint8_t* to, Cells v) { std::memcpy(to, &v, sizeof v); }

void AdvancePhase(PlasmaPhase& phase) {
  phase.P0 = (phase.P0 + 1) & kWaveMask;
  phase.P1 = (phase.P1 + 2) & kWaveMask;
  phase.P2 = (phase.P2 + 3) & kWaveMask;
  phase.P3 = (phase.P3 + 4) & kWaveMask;
}

void BuildWalk(CellWalk& walk, const EffectTables& tables, int16_t step) {
  // Newton's iteration doubles the correct low bits of an odd number's inverse.
  uint16_t inverse = static_cast<uint16_t>(step);
  for (int i = 0; i < 4; ++i) inverse = static_cast<uint16_t>(inverse * (2 - step * inverse));
  walk.step = step;
  walk.inverse = inverse;
  for (int t = 0; t < static_cast<int>(walk.values.size()); ++t)
    walk.values[t] = tables.CellWave[(step * t) & kWaveMask];
}

// Where the walk passes the wave index u.
int WalkStart(const CellWalk& walk, uint16_t u) { return static_cast<uint16_t>(u * walk.inverse) & kWaveMask; }

void BuildPairWalk(CellPairWalk& walk, CellWalk& cells, const EffectTables& tables, int16_t step) {
  if (cells.step != step) BuildWalk(cells, tables, step);
  for (size_t t = 0; t + 1 < cells.values.size(); ++t)
    walk.pairs[t] = cells.values[t] | uint32_t{cells.values[t + 1]} << 16;
  walk.step = step;
}

// Two cells to a word, each cell a pair of pixels, the word stored on both
// rows. Its own function, so that the loop has the registers to itself.
[[gnu::noinline]] void DrawRowPairWords(const uint32_t* pairs_a, const uint32_t* pairs_b, uint32_t base, uint8_t* top) {
  for (int j = 0; j < kCellsPerRow; j += 2) {
    const uint32_t cells = (pairs_a[j] + pairs_b[j] + base) & 0x00FF00FF;
    const uint32_t pixels = cells | cells << 8;
    __builtin_memcpy(top + 2 * j, &pixels, sizeof pixels);
    __builtin_memcpy(top + kScreenWidth + 2 * j, &pixels, sizeof pixels);
  }
}

}  // namespace

void DrawPlasmaPlain(PlasmaPhase& phase, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target) {
  uint16_t a = phase.P2, b = phase.P3;
  for (int k = 0; k < kRowPairs; ++k) {
    const int f = 99 - k;
    uint16_t u = tables.CellStart[(phase.P0 + f) & kWaveMask];
    uint16_t v = tables.CellStart[(phase.P1 + f) & kWaveMask];
    const int base = tables.RowWave[a] + tables.RowWave[b];
    uint8_t* top = target.data() + 2 * kScreenWidth * k;
    uint8_t* bottom = top + kScreenWidth;
    for (int j = 0; j < kCellsPerRow; ++j) {
      const auto value = static_cast<uint8_t>(base + tables.CellWave[u & kWaveMask] + tables.CellWave[v & kWaveMask]);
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
  if (!(steps.cell_a & 1) || !(steps.cell_b & 1)) return DrawPlasmaPlain(plasma.phase, tables, steps, target);
  if (plasma.pairs_a.step != steps.cell_a) BuildPairWalk(plasma.pairs_a, plasma.walk_a, tables, steps.cell_a);
  if (plasma.pairs_b.step != steps.cell_b) BuildPairWalk(plasma.pairs_b, plasma.walk_b, tables, steps.cell_b);

  const PlasmaPhase& phase = plasma.phase;
  uint16_t a = phase.P2, b = phase.P3;
  for (int k = 0; k < kRowPairs; ++k) {
    const int f = 99 - k;
    const uint32_t* pairs_a =
        &plasma.pairs_a.pairs[WalkStart(plasma.walk_a, tables.CellStart[(phase.P0 + f) & kWaveMask])];
    const uint32_t* pairs_b =
        &plasma.pairs_b.pairs[WalkStart(plasma.walk_b, tables.CellStart[(phase.P1 + f) & kWaveMask])];
    const auto base = static_cast<uint8_t>(tables.RowWave[a] + tables.RowWave[b]);
    DrawRowPairWords(pairs_a, pairs_b, base * 0x00010001u, target.data() + 2 * kScreenWidth * k);
    a = (a + steps.row_a) & kWaveMask;
    b = (b + steps.row_b) & kWaveMask;
  }
  AdvancePhase(plasma.phase);
}

void DrawPlasma(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target) {
  if (!kByteVectors) return DrawPlasmaWords(plasma, tables, steps, target);
  if (!(steps.cell_a & 1) || !(steps.cell_b & 1)) return DrawPlasmaPlain(plasma.phase, tables, steps, target);
  if (plasma.walk_a.step != steps.cell_a) BuildWalk(plasma.walk_a, tables, steps.cell_a);
  if (plasma.walk_b.step != steps.cell_b) BuildWalk(plasma.walk_b, tables, steps.cell_b);

  const PlasmaPhase& phase = plasma.phase;
  uint16_t a = phase.P2, b = phase.P3;
  for (int k = 0; k < kRowPairs; ++k) {
    const int f = 99 - k;
    const uint8_t* wave_a =
        &plasma.walk_a.values[WalkStart(plasma.walk_a, tables.CellStart[(phase.P0 + f) & kWaveMask])];
    const uint8_t* wave_b =
        &plasma.walk_b.values[WalkStart(plasma.walk_b, tables.CellStart[(phase.P1 + f) & kWaveMask])];
    const auto base = static_cast<uint8_t>(tables.RowWave[a] + tables.RowWave[b]);
    uint8_t* top = target.data() + 2 * kScreenWidth * k;
    uint8_t* bottom = top + kScreenWidth;
    for (int j = 0; j < kCellsPerRow; j += kCellChunk) {
      const Cells value = Load(wave_a + j) + Load(wave_b + j) + base;
      // A cell is one byte doubled into a pair of pixels, on two rows.
      const Cells left = __builtin_shufflevector(value, value, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
      const Cells right =
          __builtin_shufflevector(value, value, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
      Store(top + 2 * j, left);
      Store(top + 2 * j + kCellChunk, right);
      Store(bottom + 2 * j, left);
      Store(bottom + 2 * j + kCellChunk, right);
    }
    a = (a + steps.row_a) & kWaveMask;
    b = (b + steps.row_b) & kWaveMask;
  }
  AdvancePhase(plasma.phase);
}

}  // namespace mireldan
