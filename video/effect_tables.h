#pragma once
// The eight periodic waves of 512 entries and the row offsets that drive every
// motion of the effect. Computed once; read-only afterwards.
#include <array>
#include <cstdint>

namespace mireldan {

inline constexpr int kWaveLength = 512;
inline constexpr uint16_t kWaveMask = kWaveLength - 1;

struct EffectTables {
  std::array<uint8_t, kWaveLength> CellWave;        // 4..32, plasma cells
  std::array<uint8_t, kWaveLength> RowWave;         // 4..40, plasma row pairs
  std::array<uint8_t, kWaveLength> RedLevel;        // 1..21
  std::array<uint8_t, kWaveLength> GreenBlueLevel;  // 1..21
  std::array<uint16_t, kWaveLength> CycleIndex;     // 49..510, into the level tables
  std::array<uint16_t, kWaveLength> CellStart;      // 78..350
  std::array<uint16_t, kWaveLength> LogoShift;      // 0..10 pixels
  std::array<uint16_t, kWaveLength> LogoLift;       // 0..16, twice the rows
  std::array<uint16_t, 200> RowOffset;              // 320 y
  // The level tables read through CycleIndex: entry i is
  // RedLevel[CycleIndex[i mod 512]], and the same of GreenBlueLevel, so that
  // a cycled colour takes one lookup, not two. Twice the wave: an index of
  // a phase and up to 255 entries, or twice that, needs no mask.
  std::array<uint8_t, 2 * kWaveLength> cycle_red;
  std::array<uint8_t, 2 * kWaveLength> cycle_green_blue;
};

// One pass over the index, with the angle k x 3.1415 / 256 (not pi: each wave
// steps a little at its wrap); then the level tables through CycleIndex.
void ComputeWaveTables(EffectTables& tables);
void FillRowOffset(EffectTables& tables);

}  // namespace mireldan
