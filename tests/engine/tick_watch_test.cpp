// The watch between the timer's vector and the player: it sees every tick in
// the period it runs, and while it holds the music nothing of the player runs
// but the interrupt is still acknowledged, so the ticks go on afterwards.
#include "engine/tick_watch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/bus/port_bus.h"
#include "platform/gf1/card.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/in_memory_files.h"
#include "platform/pc/card_audio.h"
#include "platform/pc/timer_driver.h"
#include "platform/time/virtual_clock.h"
#include "player/front_end.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

struct WatchedPc {
  WatchedPc() {
    card.Attach(bus);
    clock.Add(pc.driver);
    environment.Set("ULTRASND", std::nullopt);
    player.InitPlayer();
    player.ResetCard();
  }
  void RunPeriods(int count) {
    for (int i = 0; i < count; ++i) clock.WaitUntil(pc.timer.NextPeriodEnd());
  }
  VirtualClock clock;
  PortBus bus;
  gf1::Card card;
  CardAudio audio{card};
  PcTimer pc{clock, bus, &audio};
  TickWatch watch{pc.interrupts, bus};
  InMemoryFiles files;
  HostMemoryBlocks memory;
  HostEnvironment environment;
  Player player{{bus, files, memory, environment, watch, pc.interrupts}};
};

TEST(TickWatchTest, SeesEachTickAndHoldsTheMusic) {
  const auto pc = std::make_unique<WatchedPc>();
  ModuleBuilder module;
  module.Sample(1, {.words = 100, .loop_start = 0, .loop_length = 100}).Note(0, 0, 0, {1, 428, 0, 0});
  pc->files.Add("song.mod", module.Bytes());
  pc->player.LoadModule("song.mod", 8);
  ASSERT_TRUE(pc->player.ModuleLoaded());
  std::vector<uint32_t> ticks;
  pc->watch.Observe(pc->player.State(), [&](const PlayerState& state) { ticks.push_back(state.InterruptCount); });
  pc->player.StartMusic();

  // At 50 ticks a second the first tick comes in period 21, then one every 20.
  pc->RunPeriods(70);
  EXPECT_EQ(ticks, (std::vector<uint32_t>{21, 41, 61}));
  pc->watch.Hold(true);
  pc->RunPeriods(100);
  EXPECT_EQ(pc->player.State().InterruptCount, 70u) << "nothing of the player ran";
  pc->watch.Hold(false);
  pc->RunPeriods(31);  // to period 101
  EXPECT_EQ(ticks, (std::vector<uint32_t>{21, 41, 61, 81, 101}));
  pc->player.StopMusic();
  const size_t seen = ticks.size();
  pc->RunPeriods(100);
  EXPECT_EQ(ticks.size(), seen) << "with the player's handler gone, no ticks";
}

}  // namespace
}  // namespace mireldan
