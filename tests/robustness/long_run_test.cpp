// A day of music in virtual time, paced by retraces as the show waits: the
// timer periods keep to the PC timer's exact rate, the ticks to the tempo
// accumulator's arithmetic, memory stays as it was after the first hour, and
// InterruptCount runs across its wrap (preset so that it wraps at noon).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/machine.h"
#include "platform/host/posix_files.h"
#include "tests/support/corpus.h"

namespace mireldan {
namespace {

constexpr uint64_t kHour = 3600;
constexpr Picoseconds kRetrace = kPicosecondsPerSecond / 60;

// Timer periods of 1193 counts at 1193182 Hz that have ended `seconds` after
// the divisor was written.
constexpr uint64_t PeriodsIn(uint64_t seconds) { return seconds * kIntervalTimerInputHz / 1193; }

// What the handler saw, gathered around each of its runs.
struct Tally {
  Player* player = nullptr;
  InterruptVector handler;
  uint64_t periods = 0;
  uint64_t ticks = 0;
  // Every increment added so far, without the accumulator's wrap: a tick is
  // each carry out of its 32 bits.
  uint64_t increments = 0;
  uint64_t ticks_since_mark = 0, rows_since_mark = 0;
  uint16_t row = 0;
  uint32_t tempo_at_start = 0;
  bool tempo_constant = true;

  static void Entry(void* self) {
    auto& tally = *static_cast<Tally*>(self);
    PlayerState& state = tally.player->State();
    const uint32_t increment = state.TempoIncrement;
    tally.tempo_constant &= increment == tally.tempo_at_start;
    tally.handler.entry(tally.handler.context);
    ++tally.periods;
    tally.increments += increment;
    const bool ticked = state.SubTickPhase == 0;
    tally.ticks += ticked;
    tally.ticks_since_mark += ticked;
    tally.rows_since_mark += state.RowIndex != tally.row;
    tally.row = state.RowIndex;
  }
};

// The player on the PC; with `render_card` the card's output is rendered as
// well and its loud frames counted, otherwise the card renders nothing: the
// player alone.
struct Day {
  explicit Day(bool render_card)
      : machine({.sink =
                     [this](const gf1::StereoFrame* frames, size_t count) {
                       for (size_t n = 0; n < count; ++n) loud_frames += frames[n].left != 0 || frames[n].right != 0;
                     },
                 .heard = render_card,
                 .files = &files}) {}

  // Loads and starts `path`; the handler's count is set so that it wraps
  // after `periods_to_wrap` periods.
  void Start(const std::string& path, uint32_t periods_to_wrap) {
    player->InitPlayer();
    player->ResetCard();
    player->LoadModule(path.data(), static_cast<uint8_t>(path.size()));
    player->StartMusic();
    installed_at = clock.Now();
    PlayerState& state = player->State();
    state.InterruptCount = uint32_t(0) - periods_to_wrap;
    tally.player = player;
    tally.tempo_at_start = state.TempoIncrement;
    TimerVector& vector = machine.Watch();
    tally.handler = vector.ReadTimerVector();
    vector.SetTimerVector({&Tally::Entry, &tally});
  }

  void RunUntilSecond(uint64_t second) {
    const Picoseconds end = installed_at + second * kPicosecondsPerSecond;
    for (Picoseconds t = clock.Now() + kRetrace; t < end; t += kRetrace) clock.WaitUntil(t);
    clock.WaitUntil(end);
  }

  uint64_t loud_frames = 0;
  PosixFiles files;
  Machine machine;
  Player* player = &machine.player();
  VirtualClock& clock = machine.Virtual();
  HostMemoryBlocks& memory = machine.Memory();
  Tally tally;
  Picoseconds installed_at = 0;
};

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The tick count the accumulator's arithmetic gives for what was added.
uint64_t TicksFor(const Tally& tally) { return tally.increments >> 32; }

void PlayADay(const std::string& path, bool render_card) {
  auto day = std::make_unique<Day>(render_card);
  const uint32_t wrap_after = uint32_t(PeriodsIn(12 * kHour));
  day->Start(path, wrap_after);
  ASSERT_EQ(day->player->MusicPlaying(), 1) << path;
  PlayerState& state = day->player->State();

  day->RunUntilSecond(kHour);
  const size_t heap_after_hour = HeapInUse();
  const size_t blocks_after_hour = day->memory.Outstanding();
  EXPECT_EQ(day->tally.periods, PeriodsIn(kHour));

  for (uint64_t hour = 2; hour <= 24; ++hour) {
    const uint64_t loud_before = day->loud_frames;
    day->tally.ticks_since_mark = day->tally.rows_since_mark = 0;
    day->RunUntilSecond(hour * kHour);
    const Tally& tally = day->tally;
    // The timer's periods, every one served, and the handler's count with them.
    EXPECT_EQ(tally.periods, PeriodsIn(hour * kHour)) << "hour " << hour;
    EXPECT_EQ(state.InterruptCount, uint32_t(tally.periods - wrap_after)) << "hour " << hour;
    EXPECT_EQ(tally.ticks, TicksFor(tally)) << "hour " << hour;
    // Across the wrap as before it: an hour of ticks (at least 12 a second)
    // and of rows (at most 31 ticks each, or a pattern delay of 15 rows).
    EXPECT_GE(tally.ticks_since_mark, 12 * kHour) << "hour " << hour;
    EXPECT_GE(tally.rows_since_mark, tally.ticks_since_mark / (31 * 16)) << "hour " << hour;
    if (render_card) {
      EXPECT_GT(day->loud_frames, loud_before) << "hour " << hour;
    }
  }
  if (day->tally.tempo_constant) {
    EXPECT_EQ(day->tally.ticks, day->tally.periods * state.TempoIncrement >> 32);
  }
  EXPECT_EQ(day->machine.Timer().controller.LostRequests(), 0u);
  EXPECT_EQ(HeapInUse(), heap_after_hour);
  EXPECT_EQ(day->memory.Outstanding(), blocks_after_hour);
  std::printf("%s: %llu periods, %llu ticks, tempo %s\n", path.c_str(),
              static_cast<unsigned long long>(day->tally.periods), static_cast<unsigned long long>(day->tally.ticks),
              day->tally.tempo_constant ? "constant" : "changing");

  day->player->StopMusic();
  day->player->ResetCard();
  EXPECT_EQ(day->memory.Outstanding(), 0u);
}

TEST(LongRun, TheIntroModulePlaysADayWithoutDrift) { PlayADay(MIRELDAN_MODULE, false); }

// The first of the modules written by others, the card's output rendered too.
TEST(CorpusLongRun, SlowACorpusModulePlaysADayOnTheCard) {
  const std::string name = CorpusModuleNames().front();
  if (name.empty()) GTEST_SKIP() << "no modules in " << ModsDirectory() << " (set MIRELDAN_MODS)";
  PlayADay((ModsDirectory() / name).string(), true);
}

}  // namespace
}  // namespace mireldan
