/*
 * Builds the wave tables and row offsets once per test and compares them with fixed numbers.
 * Chosen entries pin the shape of each wave, the minimum and maximum over the whole period bound
 * what drawing code may index with, and one wave is recomputed from its formula. The fixture calls
 * ComputeWaveTables and FillRowOffset before each test body, so the tests read the tables and
 * never change them.
 */
#include "video/effect_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mireldan {
namespace {

class EffectTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComputeWaveTables(t);
    FillRowOffset(t);
  }
  EffectTables t{};
};

// The telling entries, read off the original tables at i = 0, 1, 64, ..., 511.
TEST_F(EffectTablesTest, TellingEntries) {
  // Eighths of the 512-entry period plus its second and last entries. Column n of each expected
  // row below belongs to at[n].
  const int at[] = {0, 1, 64, 128, 192, 256, 320, 384, 448, 511};
  struct Row {
    const char* name;
    // A lambda without captures converts to this pointer, so tables of different element types can
    // share one list. The braces in int{...} refuse an element type that might not fit an int.
    int (*get)(const EffectTables&, int);
    int expected[10];
  };
  const Row rows[] = {
      {"CellWave",
       [](const EffectTables& e, int i) { return int{e.CellWave[i]}; },
       {31, 31, 28, 22, 28, 31, 16, 4, 16, 31}},
      {"RowWave",
       [](const EffectTables& e, int i) { return int{e.RowWave[i]}; },
       {36, 36, 28, 22, 16, 8, 8, 22, 36, 36}},
      {"RedLevel",
       [](const EffectTables& e, int i) { return int{e.RedLevel[i]}; },
       {11, 11, 18, 21, 18, 11, 4, 1, 4, 11}},
      {"GreenBlueLevel",
       [](const EffectTables& e, int i) { return int{e.GreenBlueLevel[i]}; },
       {21, 21, 18, 11, 4, 1, 4, 11, 18, 21}},
      {"CycleIndex",
       [](const EffectTables& e, int i) { return int{e.CycleIndex[i]}; },
       {510, 510, 341, 310, 59, 110, 59, 310, 341, 510}},
      {"CellStart",
       [](const EffectTables& e, int i) { return int{e.CellStart[i]}; },
       {350, 350, 90, 170, 90, 350, 90, 170, 90, 350}},
      {"LogoShift", [](const EffectTables& e, int i) { return int{e.LogoShift[i]}; }, {5, 5, 7, 8, 7, 5, 3, 2, 3, 5}},
      {"LogoLift",
       [](const EffectTables& e, int i) { return int{e.LogoLift[i]}; },
       {10, 10, 14, 2, 10, 6, 2, 14, 6, 10}},
  };
  for (const Row& row : rows)
    for (int n = 0; n < 10; ++n) EXPECT_EQ(row.get(t, at[n]), row.expected[n]) << row.name << "[" << at[n] << "]";
}

TEST_F(EffectTablesTest, RangesHoldOverTheWholePeriod) {
  // Generic, because the tables need not share an element type; the pair of ints makes the results
  // comparable.
  auto range = [](const auto& table) {
    auto [lo, hi] = std::minmax_element(table.begin(), table.end());
    return std::pair<int, int>{*lo, *hi};
  };
  // The extremes can lie between the entries sampled above: CellWave peaks at 32 here, though the
  // largest sampled value is 31.
  EXPECT_EQ(range(t.CellWave), (std::pair{4, 32}));
  EXPECT_EQ(range(t.RowWave), (std::pair{4, 40}));
  EXPECT_EQ(range(t.RedLevel), (std::pair{1, 21}));
  EXPECT_EQ(range(t.GreenBlueLevel), (std::pair{1, 21}));
  EXPECT_EQ(range(t.CycleIndex), (std::pair{49, 510}));
  EXPECT_EQ(range(t.CellStart), (std::pair{78, 350}));
  EXPECT_EQ(range(t.LogoShift), (std::pair{0, 10}));
  EXPECT_EQ(range(t.LogoLift), (std::pair{0, 16}));
  // Lifts are even and half a lift is at most 8, which bounds how many rows further down the logo
  // can sample.
  for (uint16_t lift : t.LogoLift) {
    EXPECT_EQ(lift % 2, 0);
    EXPECT_LE(lift / 2, 8);
  }
}

// Green and blue are written as two sums over the same cosine: one wave of
// amplitude 10 about 11, here in plain double precision.
TEST_F(EffectTablesTest, GreenBlueIsOneCosine) {
  // Worked points: i = 0 gives 10 + 11 = 21, i = 64 gives 7.07 + 11, rounded to 18, and i = 256
  // gives -10 + 11 = 1.
  for (int i = 0; i < kWaveLength; ++i)
    EXPECT_EQ(t.GreenBlueLevel[i], std::nearbyint(10 * std::cos(i * 3.1415 / 256) + 11)) << i;
}

TEST_F(EffectTablesTest, RowOffsetsAreRowStarts) {
  EXPECT_EQ(t.RowOffset[0], 0);
  EXPECT_EQ(t.RowOffset[1], 320);
  // 199 * 320 = 63680, which fits 16 bits unsigned but not signed.
  EXPECT_EQ(t.RowOffset[199], 63680);
}

}  // namespace
}  // namespace mireldan
