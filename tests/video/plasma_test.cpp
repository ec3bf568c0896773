/*
 * Draws plasma frames from zero phases and checks fixed pixels, the two by two cells, the return
 * of the phases and the agreement of the fast paths with DrawPlasmaPlain. Each DrawPlasma call
 * fills a frame and then adds the steps to the phases in the Plasma object, so consecutive calls
 * give consecutive frames. Comparisons therefore start both sides from fresh phases and advance
 * them together.
 */
#include "video/plasma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace mireldan {
namespace {

class PlasmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComputeWaveTables(tables);
    FillRowOffset(tables);
  }
  int At(int x, int y) const { return (*frame)[y * kScreenWidth + x]; }

  EffectTables tables{};
  Plasma plasma;
  std::unique_ptr<FrameBuffer> frame = std::make_unique<FrameBuffer>();
};

TEST_F(PlasmaTest, FirstAndSecondFramesFromZeroPhases) {
  DrawPlasma(plasma, tables, kIntroPlasmaSteps, *frame);
  EXPECT_EQ(At(0, 0), 116);
  // (1, 1) shares a cell with (0, 0), while (2, 0) is the next cell along.
  EXPECT_EQ(At(1, 1), 116);
  EXPECT_EQ(At(2, 0), 117);
  EXPECT_EQ(At(319, 0), 127);
  EXPECT_EQ(At(0, 199), 61);
  EXPECT_EQ(At(319, 199), 79);
  EXPECT_EQ(At(160, 180), 94);
  auto [lo, hi] = std::minmax_element(frame->begin(), frame->end());
  EXPECT_GE(*lo, 50);
  EXPECT_LE(*hi, 143);
  // From zero, one frame leaves the intro's four steps themselves as the phases.
  EXPECT_EQ(plasma.phase, (PlasmaPhase{1, 2, 3, 4}));

  DrawPlasma(plasma, tables, kIntroPlasmaSteps, *frame);
  EXPECT_EQ(At(0, 0), 118);
  EXPECT_EQ(At(319, 0), 130);
  EXPECT_EQ(At(0, 199), 60);
  EXPECT_EQ(At(319, 199), 78);
}

TEST_F(PlasmaTest, CellsAreTwoByTwo) {
  DrawPlasma(plasma, tables, kIntroPlasmaSteps, *frame);
  // Visits the top left pixel of each cell and compares the other three with it.
  for (int y = 0; y < kScreenHeight; y += 2)
    for (int x = 0; x < kScreenWidth; x += 2) {
      const int cell = At(x, y);
      ASSERT_EQ(At(x + 1, y), cell);
      ASSERT_EQ(At(x, y + 1), cell);
      ASSERT_EQ(At(x + 1, y + 1), cell);
    }
}

TEST_F(PlasmaTest, PhasesComeBackAfter512Frames) {
  FrameBuffer first;
  DrawPlasma(plasma, tables, kIntroPlasmaSteps, first);
  // Counts from 1 because the draw into first was frame one: 512 draws in all.
  for (int n = 1; n < 512; ++n) DrawPlasma(plasma, tables, kIntroPlasmaSteps, *frame);
  // The phases are reduced to the wave's period and not left to grow: the first would otherwise
  // stand at 512 * 1 = 512 here. Frame 513 must then repeat frame one.
  EXPECT_EQ(plasma.phase, PlasmaPhase{});
  DrawPlasma(plasma, tables, kIntroPlasmaSteps, *frame);
  EXPECT_EQ(*frame, first);
}

TEST_F(PlasmaTest, WritesEveryByteWhateverTheTargetHeld) {
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    Plasma fresh;
    frame->fill(fill);
    DrawPlasma(fresh, tables, kIntroPlasmaSteps, *frame);
    auto reference = std::make_unique<FrameBuffer>();
    // The reference starts from the inverted fill, so a byte that both routines left alone would
    // differ: 0x00 against 0xFF. The cast is needed because ~ works on an int.
    reference->fill(static_cast<uint8_t>(~fill));
    PlasmaPhase phase;
    DrawPlasmaPlain(phase, tables, kIntroPlasmaSteps, *reference);
    EXPECT_EQ(*frame, *reference) << "fill " << int{fill};
  }
}

// The walk through the cell wave, on every path, gives what the
// cell-by-cell loop gives, for the intro's steps over a whole period and for
// other odd and even steps.
TEST_F(PlasmaTest, FastPathsMatchTheLoopAsWritten) {
  using Draw = void (*)(Plasma&, const EffectTables&, PlasmaSteps, FrameBuffer&);
  struct Path {
    const char* name;
    Draw draw;
    bool runs;
  };
  const Path paths[] = {
      {"fastest", DrawPlasma, true},
      {"wide vectors", DrawPlasmaWideVectors, WideByteVectorsRun()},
      {"vectors", DrawPlasmaVectors, true},
      {"words", DrawPlasmaWords, true},
  };
  // Covers negative, zero, odd and even steps, and steps near a full period: 511 moves a 512-entry
  // wave as -1 does, and -511 as 1.
  const PlasmaSteps cases[] = {kIntroPlasmaSteps, {1, 511, -2, 7}, {-511, 5, 0, -1}, {4, -3, 3, 3}, {0, 0, 1, 1}};
  for (const Path& path : paths) {
    if (!path.runs) continue;
    for (const PlasmaSteps steps : cases) {
      // New state for each set of steps, so both sides begin at zero phases.
      Plasma fast;
      PlasmaPhase plain;
      FrameBuffer expected;
      // A little more than one period of 512, so the wrap of each phase is drawn too.
      for (int n = 0; n < 520; ++n) {
        path.draw(fast, tables, steps, *frame);
        DrawPlasmaPlain(plain, tables, steps, expected);
        ASSERT_EQ(*frame, expected) << path.name << ", steps " << steps.cell_a << "," << steps.cell_b << " frame " << n;
      }
    }
  }
}

}  // namespace
}  // namespace mireldan
