// The watch between the timer's vector and the player: it sees every tick in
// the period it runs, and while it holds the music nothing of the player runs
// but the interrupt is still acknowledged, so the ticks go on afterwards.
#include "engine/tick_watch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/machine.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

void RunPeriods(Machine& pc, int count) {
  for (int i = 0; i < count; ++i) pc.Virtual().WaitUntil(pc.Timer().timer.NextPeriodEnd());
}

TEST(TickWatchTest, SeesEachTickAndHoldsTheMusic) {
  const auto pc = ModuleMachine();
  ModuleBuilder module;
  module.Sample(1, {.words = 100, .loop_start = 0, .loop_length = 100}).Note(0, 0, 0, {1, 428, 0, 0});
  ASSERT_EQ(pc->LoadModule(module.Bytes()), kLoaded);
  std::vector<uint32_t> ticks;
  pc->Watch().Observe(pc->State(), [&](const PlayerState& state) { ticks.push_back(state.InterruptCount); });
  pc->player().StartMusic();

  // At 50 ticks a second the first tick comes in period 21, then one every 20.
  RunPeriods(*pc, 70);
  EXPECT_EQ(ticks, (std::vector<uint32_t>{21, 41, 61}));
  pc->Watch().Hold(true);
  RunPeriods(*pc, 100);
  EXPECT_EQ(pc->State().InterruptCount, 70u) << "nothing of the player ran";
  pc->Watch().Hold(false);
  RunPeriods(*pc, 31);  // to period 101
  EXPECT_EQ(ticks, (std::vector<uint32_t>{21, 41, 61, 81, 101}));
  pc->player().StopMusic();
  const size_t seen = ticks.size();
  RunPeriods(*pc, 100);
  EXPECT_EQ(ticks.size(), seen) << "with the player's handler gone, no ticks";
}

}  // namespace
}  // namespace mireldan
