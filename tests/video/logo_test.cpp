/*
 * Draws the waving logo into a frame filled with a known background and checks which texels land
 * where. Single marked texels pin the sampling of the first two frames, long runs check the
 * written rectangle and the part of the texture that can show, and each fast path is compared with
 * DrawLogoPlain frame by frame. Drawing also advances the phases held in the Logo, so the number
 * of earlier draws decides what the next one shows.
 */
#include "video/logo.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "assets/pictures.h"

namespace mireldan {
namespace {

// Differs from the texel values the tests below place by hand, so an untouched pixel can be
// recognised.
constexpr uint8_t kPlasma = 200;

class LogoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComputeWaveTables(tables);
    FillRowOffset(tables);
    frame->fill(kPlasma);
    texture->fill(0);
  }
  uint8_t& Texel(int x, int y) { return (*texture)[y * kScreenWidth + x]; }
  // Returns int so that a failed check prints a number and not a character.
  int At(int x, int y) const { return (*frame)[y * kScreenWidth + x]; }

  EffectTables tables{};
  Logo logo;
  // A reference into logo, so it has to be declared after it.
  LogoPhase& phase = logo.phase;
  std::unique_ptr<Picture> texture = std::make_unique<Picture>();
  std::unique_ptr<FrameBuffer> frame = std::make_unique<FrameBuffer>();
};

// Row 0 of the first frame uses shift 6; its column 0 lift 6, column 230 lift 5.
TEST_F(LogoTest, FirstFrameSamplesThroughBothWaves) {
  // The screen's (40, 38) samples from texture (40, 43), moved by shift 6 and lift 6: column 46,
  // row 49.
  Texel(46, 49) = 7;
  Texel(40 + 230 + 6, 43 + 5) = 9;
  DrawLogo(logo, tables, *texture, *frame);
  EXPECT_EQ(At(40, 38), 7);
  EXPECT_EQ(At(270, 38), 9);
  // One frame adds 4 to the first phase and takes 3 from the second, which wraps in 16 bits: 0 - 3
  // = 65533.
  EXPECT_EQ(phase, (LogoPhase{4, 65533}));
}

// The second frame: row 0 still shift 6, column 0 now lift 5.
TEST_F(LogoTest, SecondFrameMovesTheLift) {
  // The texture is still blank, so this draw leaves the frame alone and just moves the phases on.
  DrawLogo(logo, tables, *texture, *frame);
  Texel(46, 48) = 3;
  DrawLogo(logo, tables, *texture, *frame);
  EXPECT_EQ(At(40, 38), 3);
}

TEST_F(LogoTest, TransparentTexelsKeepThePlasma) {
  const auto before = *frame;
  DrawLogo(logo, tables, *texture, *frame);
  EXPECT_EQ(*frame, before);
}

TEST_F(LogoTest, WritesOnlyInsideTheRectangleAndShowsOnlyTheWindow) {
  texture->fill(5);
  // Steps of 4 and -3 through a 512-entry wave come round after 128 and 512 frames, so 600 cover
  // both. The frame is not refilled in between, so a stray write in an early frame would still be
  // there at the end.
  for (int frame_number = 0; frame_number < 600; ++frame_number) DrawLogo(logo, tables, *texture, *frame);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      // The rectangle is 231 by 106 pixels. With a shift of 0..10 and a lift of 0..8, it samples
      // columns 40..280 and rows 43..156 (43 + 105 + 8).
      const bool inside = x >= 40 && x <= 270 && y >= 38 && y <= 143;
      ASSERT_EQ(At(x, y), inside ? 5 : kPlasma) << x << "," << y;
    }

  // Texels outside columns 40..280 and rows 43..156 never show.
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) Texel(x, y) = (x < 40 || x > 280 || y < 43 || y > 156) ? 9 : 0;
  // Clears the 5s that the first half left in the rectangle.
  frame->fill(kPlasma);
  for (int frame_number = 0; frame_number < 600; ++frame_number) DrawLogo(logo, tables, *texture, *frame);
  for (uint8_t pixel : *frame) ASSERT_EQ(pixel, kPlasma);
}

// Every path against the pixel loop, over whole cycles of both phases, on
// the real logo and on noise that leaves no texel transparent by chance.
TEST_F(LogoTest, FastPathsDrawWhatThePixelLoopDraws) {
  using Draw = void (*)(Logo&, const EffectTables&, const Picture&, FrameBuffer&);
  struct Path {
    const char* name;
    Draw draw;
    // False where the processor lacks the instructions; such a path must not be called.
    bool runs;
  };
  const Path paths[] = {
      {"fastest", DrawLogo, true},
      {"wide vectors", DrawLogoWideVectors, WideByteVectorsRun()},
      {"vectors", DrawLogoVectors, true},
      {"words", DrawLogoWords, true},
  };
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 noise(12345);
  Picture random;
  // About three texels in eight come out as 0 (1/3 + 2/3 * 1/16), the others as 1..15, which mixes
  // transparent and solid texels within a chunk.
  for (uint8_t& texel : random) texel = static_cast<uint8_t>(noise() % 3 == 0 ? 0 : noise() % 16);
  for (const Path& path : paths) {
    if (!path.runs) continue;
    for (const Picture* source : {&LogoTexture, static_cast<const Picture*>(&random)}) {
      Logo fast;
      LogoPhase plain;
      auto expected = std::make_unique<FrameBuffer>();
      for (int frame_number = 0; frame_number < 640; ++frame_number) {
        // Both buffers get the same background, 16..143, before each draw. It lies apart from the
        // noise texels and shifts by one per frame, so a pixel wrongly written or wrongly skipped
        // shows up.
        for (int n = 0; n < kScreenBytes; ++n)
          (*frame)[n] = (*expected)[n] = static_cast<uint8_t>(16 + (n + frame_number) % 128);
        path.draw(fast, tables, *source, *frame);
        DrawLogoPlain(plain, tables, *source, *expected);
        ASSERT_EQ(*frame, *expected) << path.name << ", frame " << frame_number;
      }
      EXPECT_EQ(fast.phase, plain) << path.name;
    }
  }
}

// What lets a chunk sample three rows of the texture, or five for a wide one.
TEST_F(LogoTest, ChunksSpanNoMoreLiftThanTheirDrawingCovers) {
  Logo fast;
  // The draw has to come first, since the spread is read from the walk it leaves behind.
  DrawLogoVectors(fast, tables, *texture, *frame);
  if (kByteVectors) {
    EXPECT_EQ(fast.walk.spread, fast.walk.kSpread);
  }
  // Skipping ends the test here, after the narrower check has already run.
  if (!WideByteVectorsRun()) GTEST_SKIP() << "no 32-byte vectors here";
  DrawLogoWideVectors(fast, tables, *texture, *frame);
  EXPECT_EQ(fast.wide_walk.spread, fast.wide_walk.kSpread);
}

}  // namespace
}  // namespace mireldan
