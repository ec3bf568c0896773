#include "player/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/player/fakes.h"
#include "tests/player/module_builder.h"
#include "tests/player/player_rig.h"

namespace mireldan {
namespace {

// A playing module, stepped one timer period at a time.
struct Playing {
  explicit Playing(bool start = true) {
    rig->player.InitPlayer();
    rig->player.ResetCard();
    ModuleBuilder module;
    module.Sample(1, {.words = 100}).Note(0, 0, 0, {1, 428, 0, 0}).Note(0, 1, 1, {1, 214, 0, 0});
    rig->Load(module.Bytes());
    if (start) rig->player.StartMusic();
    installed_at = rig->clock.Now();
  }
  // One period; true when the player wrote to the card's voices in it.
  bool Period() {
    const size_t before = rig->ports.Log().size();
    rig->RunPeriods(1);
    const auto& log = rig->ports.Log();
    for (size_t n = before; n < log.size(); ++n)
      if (log[n].port == 0x322) return true;
    return false;
  }
  PlayerState& state() { return rig->state; }

  std::unique_ptr<PlayerRig> rig = std::make_unique<PlayerRig>();
  Picoseconds installed_at = 0;
};

TEST(TimerTest, InstallProgramsTheTimerFor1193Counts) {
  Playing play;
  const auto& log = play.rig->ports.Log();
  const std::vector<PortAccess> divisor = {Out8(0x43, 0x36), Out8(0x40, 0xA9), Out8(0x40, 0x04)};
  EXPECT_EQ(std::vector<PortAccess>(log.end() - 3, log.end()), divisor);
  EXPECT_EQ(play.state().TempoIncrement, 0x0CCCCCCCu);
  EXPECT_EQ(play.state().SubTickPhase, 20u);
  // Periods of 1193 counts of the 1193182 Hz input, from the divisor's write on.
  play.rig->RunPeriods(1000);
  const double seconds = double(play.rig->pc.driver.LastPeriodEnd() - play.installed_at) / 1e12;
  EXPECT_NEAR(seconds, 1000 * 1193 / 1193182.0, 1e-9);
  EXPECT_EQ(play.state().InterruptCount, 1000u);
}

TEST(TimerTest, TicksComeEvery20PeriodsWithThePhasesInThe4thAnd5th) {
  Playing play;
  std::vector<int> card_periods, tick_periods;
  for (int period = 1; period <= 61; ++period) {
    const uint16_t row_before = play.state().RowIndex, tick_before = play.state().Channels[0].TickInRow;
    if (play.Period()) card_periods.push_back(period);
    if (play.state().SubTickPhase == 0) tick_periods.push_back(period);
    if (period == 21) {
      EXPECT_EQ(row_before, 64);  // the row tick loaded pattern 0
      EXPECT_EQ(play.state().RowIndex, 1);
    }
    if (period == 41) {
      EXPECT_EQ(play.state().Channels[0].TickInRow, tick_before + 1);  // an other tick
    }
  }
  EXPECT_EQ(tick_periods, (std::vector<int>{21, 41, 61}));
  EXPECT_EQ(card_periods, (std::vector<int>{25, 26, 45, 46}));
  // Phase 5 leaves a mask bit past the channels; nothing runs until the next tick.
  EXPECT_EQ(play.state().SubTickPhase, 0u);
}

TEST(TimerTest, Every55thPeriodEndsInTheSavedHandler) {
  // The handler found in the vector at install: notes where in the port
  // traffic it ran, and acknowledges as the system's own would.
  struct Previous {
    PlayerRig* rig;
    std::vector<size_t> ran_at;
    static void Run(void* self) {
      auto& previous = *static_cast<Previous*>(self);
      previous.ran_at.push_back(previous.rig->ports.Log().size());
      previous.rig->ports.Out8(0x20, 0x20);
    }
  };
  Playing play(false);
  Previous previous{play.rig.get(), {}};
  play.rig->vector.SetTimerVector({&Previous::Run, &previous});
  play.rig->player.StartMusic();
  for (int period = 1; period <= 165; ++period) {
    const size_t before = play.rig->ports.Log().size();
    const bool card = play.Period();
    ASSERT_EQ(previous.ran_at.size(), size_t(period / 55)) << period;
    if (period % 55 != 0) continue;
    // It runs last, after whatever the period did: in period 165 that is phase 4.
    EXPECT_EQ(previous.ran_at.back() + 1, play.rig->ports.Log().size()) << period;
    EXPECT_EQ(card, period == 165) << period;
    EXPECT_GT(previous.ran_at.back(), before) << period;
  }
  EXPECT_EQ(play.rig->pc.controller.LostRequests(), 0u);
}

TEST(TimerTest, ATempoChangeCountsFromTheNextPeriod) {
  Playing play;
  play.rig->RunPeriods(30);
  // After 30 periods the accumulator holds 0x7FFFFFE8; at 102 ticks a second
  // (0x1A1CAC08 a period) it carries in the 5th period from here.
  ASSERT_EQ(play.state().TempoAccumulator, 0x7FFFFFE8u);
  play.state().TempoIncrement = TempoIncrementFor(102);
  EXPECT_EQ(play.state().TempoIncrement, 0x1A1CAC08u);
  int next_tick = 0;
  for (int period = 31; period <= 41 && !next_tick; ++period) {
    play.rig->RunPeriods(1);
    if (play.state().SubTickPhase == 0) next_tick = period;
  }
  EXPECT_EQ(next_tick, 35);
}

TEST(TimerTest, TickSpacingFollowsTheTempo) {
  struct Case {
    uint16_t ticks_per_second;
    int fewest, most;  // periods between ticks
  };
  for (const Case c : {Case{50, 20, 20}, Case{12, 83, 84}, Case{102, 9, 10}}) {
    PlayerState state;
    state.TempoIncrement = TempoIncrementFor(c.ticks_per_second);
    int fewest = 1 << 30, most = 0, since = 0, ticks = 0;
    for (int period = 0; period < 200000; ++period) {
      ++since;
      const uint32_t before = state.TempoAccumulator;
      state.TempoAccumulator += state.TempoIncrement;
      if (state.TempoAccumulator < before) {
        if (ticks++ > 0) fewest = std::min(fewest, since), most = std::max(most, since);
        since = 0;
      }
    }
    EXPECT_EQ(fewest, c.fewest) << c.ticks_per_second;
    EXPECT_EQ(most, c.most) << c.ticks_per_second;
  }
  EXPECT_EQ(TempoIncrementFor(50), 0x0CCCCCCCu);
}

TEST(TimerTest, RemoveGivesBackTheTimerAndStopsTheVoicesDownwards) {
  Playing play;
  play.rig->RunPeriods(100);
  play.rig->ports.Clear();
  play.rig->player.StopMusic();
  CardTraffic expected;
  expected.Add(Out8(0x43, 0x36)).Add(Out8(0x40, 0)).Add(Out8(0x40, 0));
  for (int v = 3; v >= 0; --v) expected.Select(uint8_t(v)).W8(0x00, 3).W8(0x0D, 3);
  EXPECT_EQ(play.rig->ports.Log(), expected.Accesses());
  const uint64_t clock_ticks = play.rig->pc.interrupts.SystemClockTicks();
  const uint32_t count = play.state().InterruptCount;
  // The system's own handler runs every period again, at the normal rate.
  play.rig->RunPeriods(3);
  EXPECT_EQ(play.rig->pc.interrupts.SystemClockTicks(), clock_ticks + 3);
  EXPECT_EQ(play.state().InterruptCount, count);
}

TEST(TimerTest, ReinstallRestartsTheTempoButNotTheSong) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  ModuleBuilder module;
  module.Song(2, 0, {0, 1}).Sample(1, {.words = 100});
  rig->Load(module.Bytes());
  TimerMachine timer{rig->ports, rig->pc.interrupts, rig->pc.interrupts};
  InstallTimerHandler(rig->state, timer, rig->pc.interrupts.ReadTimerVector());
  rig->state.TempoIncrement = TempoIncrementFor(100);
  for (int n = 0; n < 500; ++n) TimerHandler(rig->state, timer);
  RemoveTimerHandler(rig->state, timer);
  const uint16_t row = rig->state.RowIndex, order = rig->state.OrderIndex;
  ASSERT_GT(row, 0);
  for (ChannelRecord& channel : rig->state.Channels) channel.Frequency = 276, channel.Volume = 40, channel.Period = 428;
  InstallTimerHandler(rig->state, timer, rig->pc.interrupts.ReadTimerVector());
  // The module's channels start silent; the rest of their records stays.
  for (int i = 0; i < kMaxChannels; ++i) {
    EXPECT_EQ(rig->state.Channels[i].Frequency, i < 4 ? 0 : 276) << i;
    EXPECT_EQ(rig->state.Channels[i].Volume, i < 4 ? 0 : 40) << i;
    EXPECT_EQ(rig->state.Channels[i].Period, 428) << i;
  }
  EXPECT_EQ(rig->state.TempoIncrement, 0x0CCCCCCCu);
  EXPECT_EQ(rig->state.TempoAccumulator, 0u);
  EXPECT_EQ(rig->state.InterruptCount, 0u);
  EXPECT_EQ(rig->state.RowIndex, row);
  EXPECT_EQ(rig->state.OrderIndex, order);
}

}  // namespace
}  // namespace mireldan
