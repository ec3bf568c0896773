#include "video/colours.h"

#include <gtest/gtest.h>

#include <vector>

namespace mireldan {
namespace {

class ColoursTest : public ::testing::Test {
 protected:
  void SetUp() override { ComputeWaveTables(tables); }
  EffectTables tables{};
  CyclePhase phase;
  Palette palette{};
};

TEST_F(ColoursTest, CycleFromZeroPhases) {
  // Both bounds are inclusive: entry 224 is written too.
  CycleColours(phase, tables, palette, 16, 224);
  EXPECT_EQ(palette[16], (PaletteEntry{8, 17, 21}));
  EXPECT_EQ(palette[18], (PaletteEntry{8, 16, 20}));
  EXPECT_EQ(palette[100], (PaletteEntry{3, 19, 5}));
  EXPECT_EQ(palette[224], (PaletteEntry{19, 6, 18}));
  EXPECT_EQ(phase, (CyclePhase{1, 2, 509}));
  CycleColours(phase, tables, palette, 16, 224);
  EXPECT_EQ(palette[18], (PaletteEntry{7, 15, 21}));
}

TEST_F(ColoursTest, CycleKeepsToItsRangeAndLevels) {
  // The filler lies outside the levels 1 to 21, so an entry skipped inside the range fails as
  // surely as one overwritten outside it.
  for (auto& entry : palette) entry = {63, 62, 61};
  for (int n = 0; n < 1024; ++n) {
    CycleColours(phase, tables, palette, 16, 224);
    for (int e = 0; e < 256; ++e) {
      const PaletteEntry& entry = palette[e];
      if (e < 16 || e > 224) {
        ASSERT_EQ(entry, (PaletteEntry{63, 62, 61})) << e;
      } else {
        for (int c : {entry.red, entry.green, entry.blue}) {
          ASSERT_GE(c, 1);
          ASSERT_LE(c, 21);
        }
      }
    }
  }
}

// Every entry as its rule reads the tables, through CycleIndex into the
// level tables, over a whole cycle of the phases and from phases that are
// not the show's (odd C1, all three near the wrap), on the widest range.
TEST_F(ColoursTest, CycleReadsTheLevelsThroughTheIndex) {
  const CyclePhase starts[] = {{}, {511, 511, 511}, {3, 7, 0}};
  for (const CyclePhase start : starts) {
    phase = start;
    for (int frame = 0; frame < 520; ++frame) {
      const CyclePhase now = phase;
      CycleColours(phase, tables, palette, 0, 255);
      for (int n = 0; n < 256; ++n) {
        const PaletteEntry expected = {tables.RedLevel[tables.CycleIndex[(now.C0 + n) & 511]],
                                       tables.GreenBlueLevel[tables.CycleIndex[(2 * n + now.C1) & 511]],
                                       tables.GreenBlueLevel[tables.CycleIndex[(now.C2 + n) & 511]]};
        ASSERT_EQ(palette[n], expected) << "entry " << n << ", frame " << frame << " from " << start.C0;
      }
    }
  }
}

TEST_F(ColoursTest, EmptyRangeStillAdvances) {
  const Palette before = palette;
  // A last entry below the first makes the range empty, yet the phases step just as they do for 16
  // to 224.
  CycleColours(phase, tables, palette, 20, 19);
  EXPECT_EQ(palette, before);
  EXPECT_EQ(phase, (CyclePhase{1, 2, 509}));
}

// Decodes what reaches the DAC, one palette per upload; the retrace bit
// toggles on every read so each wait passes at once.
class DacSpy final : public PortIo {
 public:
  // Only reads of 0x3DA advance the count, as && stops at other ports: they give 0x00, 0x08, 0x00
  // and so on.
  uint8_t In8(uint16_t port) override { return port == 0x3DA && (reads_++ & 1) ? 0x08 : 0x00; }
  uint16_t In16(uint16_t) override { return 0xFFFF; }
  void Out16(uint16_t, uint16_t) override {}
  void Out8(uint16_t port, uint8_t value) override {
    if (port == 0x3C8) {
      // Index 0 opens a new palette, so it has to be written before any colour data.
      if (value == 0) uploads.emplace_back();
      index_ = value, component_ = 0;
    } else if (port == 0x3C9) {
      PaletteEntry& entry = uploads.back()[index_];
      (component_ == 0 ? entry.red : component_ == 1 ? entry.green : entry.blue) = value;
      // Like the DAC, moves to the next entry after red, green and blue, so one index write serves
      // a whole palette.
      if (++component_ == 3) component_ = 0, ++index_;
    }
  }
  std::vector<Palette> uploads;

 private:
  int reads_ = 0, index_ = 0, component_ = 0;
};

// Step s shows max(0, v - s); the lowering after the last upload is never shown.
TEST_F(ColoursTest, FadeShowsEveryStepDownToBlack) {
  palette[1] = {63, 1, 0};
  palette[2] = {30, 63, 2};
  DacSpy dac;
  FadeOut(dac, palette);
  // The highest level, 63, takes 63 steps to reach 0, and the unchanged palette is shown first: 64
  // uploads.
  ASSERT_EQ(dac.uploads.size(), 64u);
  EXPECT_EQ(dac.uploads[0][1], (PaletteEntry{63, 1, 0}));
  EXPECT_EQ(dac.uploads[1][1], (PaletteEntry{62, 0, 0}));
  // Green is 63 - 62 = 1, while red 30 and blue 2 have stopped at 0.
  EXPECT_EQ(dac.uploads[62][2], (PaletteEntry{0, 1, 0}));
  EXPECT_EQ(dac.uploads[63][1], (PaletteEntry{0, 0, 0}));
  EXPECT_EQ(dac.uploads[63][2], (PaletteEntry{0, 0, 0}));
  for (const Palette& step : dac.uploads) EXPECT_EQ(step[0], (PaletteEntry{0, 0, 0}));
  // The fade lowers the caller's own palette, which ends black.
  for (const PaletteEntry& entry : palette) EXPECT_EQ(entry, (PaletteEntry{0, 0, 0}));
}

}  // namespace
}  // namespace mireldan
