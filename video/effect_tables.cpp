/*
 * Fills the lookup tables from sums of sines and cosines, rounded and offset so that no entry is
 * negative. ComputeWaveTables and FillRowOffset do not depend on each other, but drawing the logo
 * needs both done first.
 */
#include "video/effect_tables.h"

#include "platform/real_math.h"

namespace mireldan {
namespace {

long double TableAngle(int k) { return (k * 3.1415L) / 256; }
long double Sin(int k) { return RealSine(TableAngle(k)); }
long double Cos(int k) { return RealCosine(TableAngle(k)); }
int Round(long double value) { return static_cast<int>(RealRound(value)); }

}  // namespace

void ComputeWaveTables(EffectTables& t) {
  for (int i = 0; i < kWaveLength; ++i) {
    t.CellWave[i] = static_cast<uint8_t>(Round(9 * Sin(i) + 9 + 9 * Cos(2 * i) + 9) + 4);
    t.RowWave[i] = static_cast<uint8_t>(Round(14 * Cos(i) + 14 + 4 * Sin(6 * i) + 4) + 4);
    t.RedLevel[i] = static_cast<uint8_t>(Round(10 * Sin(i) + 11));
    t.GreenBlueLevel[i] = static_cast<uint8_t>(Round(6 * Cos(i) + 7 + 4 * Cos(i) + 4));
    t.CycleIndex[i] = static_cast<uint16_t>(Round(200 * Cos(i) + 200 + 55 * Cos(4 * i) + 55));
    t.CellStart[i] = static_cast<uint16_t>(Round(90 * Cos(2 * i) + 90 + 85 * Cos(4 * i) + 85));
    t.LogoShift[i] = static_cast<uint16_t>(Round(2 * Sin(4 * i) + 2 + 3 * Sin(i) + 3));
    // Stored doubled, so readers shift right by one: at i = 0 the sum is 1 + 1 + 0 + 3 = 5, stored
    // as 10.
    t.LogoLift[i] = static_cast<uint16_t>(Round(1 * Cos(i) + 1 + 3 * Sin(3 * i) + 3) << 1);
  }
  // Needs the finished level tables, since CycleIndex can point ahead of i: its entry 0 is 200 +
  // 200 + 55 + 55 = 510.
  for (int i = 0; i < 2 * kWaveLength; ++i) {
    t.cycle_red[i] = t.RedLevel[t.CycleIndex[i & kWaveMask]];
    t.cycle_green_blue[i] = t.GreenBlueLevel[t.CycleIndex[i & kWaveMask]];
  }
}

void FillRowOffset(EffectTables& t) {
  for (int y = 0; y < 200; ++y) t.RowOffset[y] = static_cast<uint16_t>(320 * y);
}

}  // namespace mireldan
