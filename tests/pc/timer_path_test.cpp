#include <gtest/gtest.h>

#include <vector>

#include "platform/bus/port_bus.h"
#include "platform/pc/timer_driver.h"
#include "platform/time/virtual_clock.h"

namespace mireldan {
namespace {

// The PC's timer path in virtual time, with a vector entry that notes when it ran.
struct Pc {
  explicit Pc(InterruptSystem::Threads threads = InterruptSystem::Threads::kOne) : pc(clock, bus, nullptr, threads) {
    clock.Add(pc.driver);
  }
  void Program(std::vector<uint8_t> writes) {
    bus.Out8(0x43, writes[0]);
    for (size_t n = 1; n < writes.size(); ++n) bus.Out8(0x40, writes[n]);
  }
  static void Entry(void* self) {
    auto& pc = *static_cast<Pc*>(self);
    pc.runs.push_back(pc.pc.driver.LastPeriodEnd());
    pc.bus.Out8(0x20, 0x20);
  }
  void TakeVector() { pc.interrupts.SetTimerVector({&Entry, this}); }

  VirtualClock clock;
  PortBus bus;
  PcTimer pc;
  std::vector<Picoseconds> runs;
};

constexpr Picoseconds Counts(uint64_t counts) { return ScaleToPicoseconds(counts, 1, 1193182); }

TEST(IntervalTimerTest, ThePeriodIsTheDivisorWritten) {
  struct Case {
    std::vector<uint8_t> writes;  // control word, then the count bytes
    uint32_t divisor;
  };
  const Case cases[] = {
      {{0x36, 0xA9, 0x04}, 1193},   // low then high
      {{0x36, 0x00, 0x00}, 65536},  // 0 counts as 65536
      {{0x16, 0x40}, 0x40},         // low byte only
      {{0x26, 0x02}, 0x200},        // high byte only
  };
  for (const Case& c : cases) {
    Pc pc;
    pc.clock.WaitUntil(Counts(100));
    pc.Program(c.writes);
    EXPECT_EQ(pc.pc.timer.Divisor(), c.divisor);
    // Periods run from the load on, each exactly `divisor` counts.
    EXPECT_EQ(pc.pc.timer.NextPeriodEnd(), Counts(100) + Counts(c.divisor));
    pc.TakeVector();
    pc.clock.WaitUntil(Counts(100) + ScaleToPicoseconds(10, c.divisor, 1193182));
    ASSERT_EQ(pc.runs.size(), 10u);
    EXPECT_EQ(pc.runs[9], Counts(100) + ScaleToPicoseconds(10, c.divisor, 1193182));
  }
}

TEST(IntervalTimerTest, AModeWriteHoldsTheChannelUntilItsCountArrives) {
  Pc pc;
  pc.bus.Out8(0x43, 0x36);
  EXPECT_EQ(pc.pc.timer.NextPeriodEnd(), IntervalTimer::kNever);
  pc.bus.Out8(0x40, 0xA9);
  EXPECT_EQ(pc.pc.timer.NextPeriodEnd(), IntervalTimer::kNever);  // the high byte is still due
  pc.bus.Out8(0x40, 0x04);
  EXPECT_EQ(pc.pc.timer.Divisor(), 1193u);
  // Channel 2's control word does not touch channel 0.
  pc.bus.Out8(0x43, 0xB6);
  pc.bus.Out8(0x42, 0x11);
  EXPECT_EQ(pc.pc.timer.Divisor(), 1193u);
  EXPECT_NE(pc.pc.timer.NextPeriodEnd(), IntervalTimer::kNever);
}

TEST(InterruptControllerTest, ARequestWaitsForTheLastOnesEndOfInterrupt) {
  PortBus bus;
  InterruptController controller;
  controller.Attach(bus);
  EXPECT_TRUE(controller.RequestTimer());
  EXPECT_FALSE(controller.RequestTimer());  // still in service
  bus.Out8(0x20, 0x20);
  EXPECT_TRUE(controller.RequestTimer());
  bus.Out8(0x20, 0x20);
  bus.Out8(0x21, 0x01);  // masked
  EXPECT_FALSE(controller.RequestTimer());
  EXPECT_EQ(controller.LostRequests(), 2u);
  EXPECT_EQ(controller.EndsOfInterrupt(), 2u);
}

// The same with the flag of one thread (virtual time's) and with the mutex.
TEST(InterruptSystemTest, AnInterruptWhileTheLockIsHeldRunsWhenItIsLetGo) {
  for (const auto threads : {InterruptSystem::Threads::kOne, InterruptSystem::Threads::kMany}) {
    Pc pc(threads);
    pc.Program({0x36, 0xA9, 0x04});
    pc.TakeVector();
    pc.pc.interrupts.DisableInterrupts();
    pc.pc.interrupts.DisableInterrupts();  // held already: no second hold to let go
    pc.clock.WaitUntil(Counts(1193 * 3));
    // The first period's request waits; the next two find it pending and are lost.
    EXPECT_TRUE(pc.runs.empty());
    pc.pc.interrupts.EnableInterrupts();
    EXPECT_EQ(pc.runs.size(), 1u);
    pc.clock.WaitUntil(Counts(1193 * 5));
    EXPECT_EQ(pc.runs.size(), 3u);
  }
}

TEST(InterruptSystemTest, TheSystemsOwnHandlerCountsTheClockAndPassOnReachesIt) {
  Pc pc;
  const InterruptVector system = pc.pc.interrupts.ReadTimerVector();
  pc.clock.WaitUntil(Counts(65536 * 4));
  EXPECT_EQ(pc.pc.interrupts.SystemClockTicks(), 4u);
  EXPECT_EQ(pc.pc.controller.LostRequests(), 0u);
  pc.pc.interrupts.PassOn(system);
  EXPECT_EQ(pc.pc.interrupts.SystemClockTicks(), 5u);
}

TEST(TimerDriverTest, TheCardIsBroughtUpToEachPeriodBeforeItsInterrupt) {
  struct Card final : TimedDevice {
    void RunUntil(Picoseconds when) override { times.push_back(when); }
    std::vector<Picoseconds> times;
  };
  struct Machine {
    VirtualClock clock;
    PortBus bus;
    Card card;
    PcTimer pc{clock, bus, &card};
    std::vector<Picoseconds> card_at_run;
    static void Entry(void* self) {
      auto& m = *static_cast<Machine*>(self);
      m.card_at_run.push_back(m.card.times.back());
      m.bus.Out8(0x20, 0x20);
    }
  } m;
  m.clock.Add(m.pc.driver);
  m.bus.Out8(0x43, 0x36), m.bus.Out8(0x40, 0xA9), m.bus.Out8(0x40, 0x04);
  m.pc.interrupts.SetTimerVector({&Machine::Entry, &m});
  const Picoseconds when = Counts(1193 * 2 + 600);
  m.clock.WaitUntil(when);
  EXPECT_EQ(m.card_at_run, (std::vector<Picoseconds>{Counts(1193), Counts(2386)}));
  EXPECT_EQ(m.card.times.back(), when);  // and up to the time waited for
}

}  // namespace
}  // namespace mireldan
