// The song as a listener follows it, in virtual time: it ends at the tick
// that comes back, a seek ends it where a play from that position would
// end, seeks before the next tick and seeks while paused count from one
// another, and the time told never passes the song's length.
#include "engine/song_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "engine/machine.h"
#include "engine/song.h"
#include "player/trace.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

constexpr int kPositions = 4;
constexpr int kSpeed = 2;
constexpr int kRowsPerPosition = 2;

// Four positions of two rows at speed 2; after the last the song comes back
// to the first.
std::vector<uint8_t> FourPositions() {
  ModuleBuilder builder;
  builder.Song(kPositions, 0, {0, 1, 2, 3});
  builder.Sample(1, {.words = 100, .volume = 40, .loop_start = 0, .loop_length = 100});
  for (int pattern = 0; pattern < kPositions; ++pattern) {
    builder.Note(pattern, 0, 0, {1, 428, 0xF, kSpeed});
    builder.Note(pattern, 1, 0, {0, 0, 0xD, 0});
  }
  return builder.Bytes();
}

struct Watched {
  explicit Watched(int passes = 1) : plan(PlanSong(module, passes, ReplayMode::kSeed)) {
    EXPECT_EQ(machine->LoadModule(module), kLoaded);
    watch = std::make_unique<SongWatch>(*machine, plan, passes);
  }
  // Plays until the song ends, at most `periods`; each tick's line is kept.
  // A held song is seen again every period, with no new tick.
  void Play(uint64_t periods, const std::function<void(const TraceLine&)>& on_line = {}) {
    machine->Play(
        [&](const PlayerState& state) {
          if (state.InterruptCount == last_count) return !watch->Ended();
          last_count = state.InterruptCount;
          const TraceLine line = TakeTraceLine(state);
          lines.push_back(line);
          if (on_line) on_line(line);
          return !watch->Ended();
        },
        periods);
  }
  std::vector<uint8_t> module = FourPositions();
  std::unique_ptr<Machine> machine = UnheardMachine();
  SongPlan plan;
  std::unique_ptr<SongWatch> watch;
  std::vector<TraceLine> lines;
  uint32_t last_count = UINT32_MAX;
};

constexpr uint64_t kEnough = 100000;
constexpr int kTicksPerPosition = kSpeed * kRowsPerPosition;

TEST(SongWatchTest, EndsAtTheTickThatComesBackWithTheTimeAtTheTotal) {
  Watched song;
  song.Play(kEnough);
  ASSERT_TRUE(song.watch->Ended());
  // Every position's ticks, then the row tick that reads position 0 again.
  EXPECT_EQ(song.lines.size(), size_t{kPositions * kTicksPerPosition + 1});
  EXPECT_EQ(song.lines.back().order, 0);
  EXPECT_EQ(song.machine->State().InterruptCount, song.plan.EndPeriod());
  EXPECT_EQ(song.watch->ElapsedPeriods(), song.watch->TotalPeriods());
}

TEST(SongWatchTest, ASeekEndsTheSongWhereItWouldEndPlayedFromThere) {
  struct Case {
    int from, to;
  };
  for (const Case c : {Case{0, 2}, Case{0, 3}, Case{2, 1}, Case{3, 0}}) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    Watched song;
    bool sought = false;
    size_t seek_at = 0;
    uint32_t max_elapsed = 0;
    song.Play(kEnough, [&](const TraceLine& line) {
      max_elapsed = std::max(max_elapsed, song.watch->ElapsedPeriods());
      if (sought || line.order != c.from || line.tick != 0) return;
      sought = true;
      seek_at = song.lines.size();
      song.watch->Seek(c.to);
    });
    ASSERT_TRUE(song.watch->Ended());
    // From the position sought to the last, then the row tick that reads
    // position 0, which the song had played before the position sought.
    EXPECT_EQ(song.lines.size() - seek_at, size_t((kPositions - c.to) * kTicksPerPosition + 1));
    EXPECT_EQ(song.lines.back().order, 0);
    EXPECT_LE(max_elapsed, song.watch->TotalPeriods());
    EXPECT_EQ(song.watch->ElapsedPeriods(), song.watch->TotalPeriods());
  }
}

TEST(SongWatchTest, SeeksBeforeTheNextTickCountFromTheLastOne) {
  Watched song;
  std::vector<int> positions;
  bool sought = false;
  song.Play(kEnough, [&](const TraceLine&) {
    if (sought) return;
    sought = true;
    for (int press = 0; press < 3; ++press) {
      song.watch->Seek(song.watch->Position() + 1);
      positions.push_back(song.watch->Position());
    }
  });
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3}));
  ASSERT_GT(song.lines.size(), 2u);
  EXPECT_EQ(song.lines[1].order, 3) << "the next tick plays the last position sought";
  EXPECT_EQ(song.lines[1].row, 0);
}

TEST(SongWatchTest, SeeksWhilePausedMoveThePositionAndTheTime) {
  Watched song;
  bool paused = false;
  song.Play(kEnough, [&](const TraceLine&) {
    if (paused) return;
    paused = true;
    song.watch->Pause();
  });
  ASSERT_TRUE(song.watch->Paused());
  EXPECT_FALSE(song.watch->Ended()) << "a paused song stands still";
  const size_t ticks = song.lines.size();
  song.watch->Seek(song.watch->Position() + 1);
  song.watch->Seek(song.watch->Position() + 1);
  EXPECT_EQ(song.watch->Position(), 2);
  EXPECT_EQ(song.watch->ElapsedPeriods(), song.plan.Arrival(2)->period);
  song.Play(1000);
  EXPECT_EQ(song.lines.size(), ticks) << "no tick while paused";
  EXPECT_EQ(song.watch->Position(), 2);

  song.watch->Resume();
  song.Play(kEnough);
  ASSERT_GT(song.lines.size(), ticks);
  EXPECT_EQ(song.lines[ticks].order, 2);
  EXPECT_TRUE(song.watch->Ended());
  EXPECT_EQ(song.watch->ElapsedPeriods(), song.watch->TotalPeriods());
}

TEST(SongWatchTest, SeeksPastEitherEnd) {
  Watched before;
  before.Play(1, [&](const TraceLine&) { before.watch->Seek(-1); });
  EXPECT_EQ(before.watch->Position(), 0);
  EXPECT_FALSE(before.watch->Ended());

  Watched past;
  past.Play(kEnough, [&](const TraceLine&) {
    if (past.lines.size() == 1) past.watch->Seek(kPositions);
  });
  EXPECT_TRUE(past.watch->Ended());
  EXPECT_EQ(past.lines.size(), 1u) << "the song ends at once";
}

}  // namespace
}  // namespace mireldan
