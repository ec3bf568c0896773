// Several players on the audio device in one process, made and started one
// after another with no pause between, as a game with a player per layer
// does: each opens a device of its own, one at a time, and each plays.
#include <gtest/gtest.h>
#include <mireldan/player.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "tests/player/module_builder.h"

namespace {

TEST(DevicePlayersTest, FourMadeBackToBackAllPlay) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);  // SDL's own device that plays nowhere, at its pace
  mireldan::ModuleBuilder builder;
  builder.Sample(1, {.words = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  builder.Note(0, 0, 0, {1, 428, 0, 0});
  const std::vector<uint8_t> module = builder.Bytes();
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::array<std::unique_ptr<mireldan::ModulePlayer>, 4> players;
    for (auto& player : players) {
      player = std::make_unique<mireldan::ModulePlayer>();
      ASSERT_EQ(player->LoadModule(module.data(), module.size()), mireldan::LoadResult::kLoaded);
      player->StartMusic();
    }
    // 30 periods of the 1000 Hz timer each: every one of them is pulled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (auto& player : players) {
      while (player->Status().timer_periods < 30 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_GE(player->Status().timer_periods, 30u);
    }
  }
}

}  // namespace
