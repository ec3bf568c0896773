#include "video/effect_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "assets/pictures.h"

namespace mireldan {
namespace {

// Every path of the one-pass frame against the plasma's and the logo's loops
// as written, one after the other: over more than a whole cycle of both logo
// phases, on the real logo and on noise that leaves no texel transparent by
// chance (so the logo's edge columns and every lift show), for the intro's
// steps and for an even cell step, which the one pass leaves to the layers.
TEST(EffectFrameTest, OnePassDrawsWhatTheLoopsDrawInTurn) {
  using Draw = void (*)(Plasma&, Logo&, const EffectTables&, PlasmaSteps, const Picture&, FrameBuffer&);
  struct Path {
    const char* name;
    Draw draw;
    bool runs;
  };
  const Path paths[] = {
      {"fastest", DrawPlasmaAndLogo, true},
      {"wide vectors", DrawPlasmaAndLogoWideVectors, WideByteVectorsRun()},
      {"vectors", DrawPlasmaAndLogoVectors, true},
  };
  auto tables = std::make_unique<EffectTables>();
  ComputeWaveTables(*tables);
  FillRowOffset(*tables);
  auto noise = std::make_unique<Picture>();
  std::mt19937 random(2024);
  for (uint8_t& texel : *noise) texel = static_cast<uint8_t>(random() % 3 == 0 ? 0 : 1 + random() % 15);
  const PlasmaSteps steps_cases[] = {kIntroPlasmaSteps, {4, -3, 3, 3}};
  auto frame = std::make_unique<FrameBuffer>();
  auto expected = std::make_unique<FrameBuffer>();
  for (const Path& path : paths) {
    if (!path.runs) continue;
    for (const Picture* texture : {&LogoTexture, static_cast<const Picture*>(noise.get())}) {
      for (const PlasmaSteps steps : steps_cases) {
        auto plasma = std::make_unique<Plasma>();
        auto logo = std::make_unique<Logo>();
        PlasmaPhase plasma_phase;
        LogoPhase logo_phase;
        const int frames = steps.cell_a == kIntroPlasmaSteps.cell_a ? 640 : 8;
        for (int n = 0; n < frames; ++n) {
          path.draw(*plasma, *logo, *tables, steps, *texture, *frame);
          DrawPlasmaPlain(plasma_phase, *tables, steps, *expected);
          DrawLogoPlain(logo_phase, *tables, *texture, *expected);
          ASSERT_EQ(*frame, *expected) << path.name << ", steps " << steps.cell_a << ", frame " << n;
        }
        EXPECT_EQ(plasma->phase, plasma_phase) << path.name;
        EXPECT_EQ(logo->phase, logo_phase) << path.name;
      }
    }
  }
}

}  // namespace
}  // namespace mireldan
