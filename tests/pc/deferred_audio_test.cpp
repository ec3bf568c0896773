// The card rendered in large pieces between port accesses makes the frames
// it makes when rendered at every timer period, and a read of the card sees
// it at its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/machine.h"
#include "player/card_io.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

struct Played {
  explicit Played(bool deferred)
      : machine({.sink = [this](const gf1::StereoFrame* f, size_t n) { frames.insert(frames.end(), f, f + n); },
                 .deferred = deferred}) {
    player.ResetCard();
    ModuleBuilder module;
    module.Sample(1, {.words = 3000});  // ends by itself: the card stops the voice
    module.Sample(2, {.words = 900, .loop_start = 100, .loop_length = 800});
    for (int row = 0; row < 64; row += 3)
      module.Note(0, row, row % 4, {uint8_t(1 + row % 2), uint16_t(150 + 4 * row), 0xA, 0x04});
    machine.LoadModule(module.Bytes());
    player.StartMusic();
  }
  // Runs the periods, reading voice 1's position through the ports now and then.
  std::vector<uint32_t> Run(int periods) {
    std::vector<uint32_t> positions;
    CardIo card(machine.Bus(), player.State().CardPort);
    for (int n = 1; n <= periods; ++n) {
      machine.Virtual().WaitUntil(machine.Timer().timer.NextPeriodEnd());
      if (n % 37) continue;
      card.SelectVoice(1);
      positions.push_back(uint32_t{card.ReadRegister16(CardRegister::kCurrentPositionHighRead)} << 16 |
                          card.ReadRegister16(CardRegister::kCurrentPositionLowRead));
    }
    machine.Audio().Flush();
    return positions;
  }

  std::vector<gf1::StereoFrame> frames;
  Machine machine;
  Player& player = machine.player();
};

TEST(DeferredAudioTest, MakesTheSameFramesAndReadsSeeTheCardAtItsTime) {
  auto eager = std::make_unique<Played>(false);
  auto deferred = std::make_unique<Played>(true);
  constexpr int kPeriods = 6000;  // 6 s of the player's 1000 Hz timer
  const std::vector<uint32_t> eager_positions = eager->Run(kPeriods);
  EXPECT_EQ(deferred->Run(kPeriods), eager_positions);
  // 20 voices: 30870 frames a second, the periods 1193 / 1193182 s apart.
  EXPECT_NEAR(double(eager->frames.size()), kPeriods * 1193.0 / 1193182 * 30870, 1);
  ASSERT_EQ(deferred->frames.size(), eager->frames.size());
  EXPECT_TRUE(deferred->frames == eager->frames);
  // Not a silent run that would match trivially.
  EXPECT_GT(std::count_if(eager->frames.begin(), eager->frames.end(), [](auto f) { return f.left != 0; }), 30870);
}

}  // namespace
}  // namespace mireldan
