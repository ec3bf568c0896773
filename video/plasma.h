#pragma once
// The background: four summed waves at half resolution, in cells of 2 x 2.
#include <array>
#include <cstdint>

#include "video/byte_vectors.h"
#include "video/effect_tables.h"
#include "video/frame.h"

namespace mireldan {

struct PlasmaPhase {
  uint16_t P0 = 0, P1 = 0, P2 = 0, P3 = 0;  // each 0..511
  bool operator==(const PlasmaPhase&) const = default;
};

struct PlasmaSteps {
  int16_t cell_a, cell_b, row_a, row_b;
};
inline constexpr PlasmaSteps kIntroPlasmaSteps = {-7, -3, 2, 1};

// CellWave read along one cell step: entry t is CellWave[step x t], so a row
// of cells reads a contiguous run instead of striding through the wave. An
// odd step visits every entry once per period; the run is padded by a row.
struct CellWalk {
  int16_t step = 0;      // 0: not built
  uint16_t inverse = 0;  // step x inverse = 1 modulo 512
  std::array<uint8_t, kWaveLength + 160> values{};
};

// For the path without vectors: the walk's entries t and t + 1 as the low
// bytes of a word's two halves, so one 32-bit add sums two cells and the
// carries stay out of the other cell.
struct CellPairWalk {
  int16_t step = 0;  // 0: not built
  std::array<uint32_t, kWaveLength + 160> pairs{};
};

struct Plasma {
  PlasmaPhase phase;
  bool wide = WideByteVectorsRun();  // DrawPlasma takes the 32-byte path
  CellWalk walk_a, walk_b;           // built from the tables on first use of a step
  CellPairWalk pairs_a, pairs_b;
};

// Writes all 64000 bytes of the target and advances the phases. Takes the
// widest path the processor runs.
void DrawPlasma(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target);

// The same, 32 cells to a vector, in AVX2 code: only where
// WideByteVectorsRun(). Where no such code is built, the 16-byte path.
void DrawPlasmaWideVectors(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target);

// The same, 16 cells to a vector; where there are none, DrawPlasmaWords.
void DrawPlasmaVectors(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target);

// The same, two cells to a 32-bit word: the path where there are no
// vectors. DrawPlasma takes it there.
void DrawPlasmaWords(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target);

// The same, cell by cell as the loop is written down; for any steps.
void DrawPlasmaPlain(PlasmaPhase& phase, const EffectTables& tables, PlasmaSteps steps, FrameBuffer& target);

// What the paths share with the pass that draws the plasma and the logo
// together (video/effect_frame.h). The walks for the steps, built where they
// are not; false for an even step, which visits the wave in part and which
// the plain loop draws.
bool BuildWalks(Plasma& plasma, const EffectTables& tables, PlasmaSteps steps);

// Where the walk passes the wave index u.
inline int WalkStart(const CellWalk& walk, uint16_t u) { return static_cast<uint16_t>(u * walk.inverse) & kWaveMask; }

// Row pair k: where its cells start in each wave's walk, and the base its
// row waves (at a and b) add to every cell.
struct RowPairStart {
  int a, b;
  uint8_t base;
};
inline RowPairStart RowPairStartOf(const Plasma& plasma, const EffectTables& tables, int k, uint16_t a, uint16_t b) {
  const int f = 99 - k;
  return {WalkStart(plasma.walk_a, tables.CellStart[(plasma.phase.P0 + f) & kWaveMask]),
          WalkStart(plasma.walk_b, tables.CellStart[(plasma.phase.P1 + f) & kWaveMask]),
          static_cast<uint8_t>(tables.RowWave[a] + tables.RowWave[b])};
}

void AdvancePhase(PlasmaPhase& phase);

}  // namespace mireldan
