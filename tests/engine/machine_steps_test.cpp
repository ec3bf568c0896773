// The machine played in steps, as a page asks for sound: the same ticks and
// the same card frames as played in one go, whatever the steps; the steps
// end at the tick the observer stops at.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/machine.h"
#include "player/trace.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

constexpr uint32_t kTicks = 300;

std::vector<uint8_t> TwoNotes() {
  ModuleBuilder builder;
  builder.Song(2, 0, {0, 1});
  builder.Sample(1, {.words = 200, .volume = 50, .loop_start = 0, .loop_length = 200});
  builder.Sample(2, {.words = 64, .volume = 64, .loop_start = 0, .loop_length = 0});
  builder.Note(0, 0, 0, {1, 428, 0, 0});
  builder.Note(0, 4, 1, {2, 214, 0xF, 3});
  builder.Note(1, 0, 0, {1, 320, 0xA, 0x02});
  return builder.Bytes();
}

struct Heard {
  std::vector<gf1::StereoFrame> frames;
  std::vector<TraceLine> lines;
  std::unique_ptr<Machine> machine =
      ModuleMachine([this](const gf1::StereoFrame* at, size_t count) { frames.insert(frames.end(), at, at + count); });
  Heard() { EXPECT_EQ(machine->LoadModule(TwoNotes()), kLoaded); }
  // Keeps each tick's line; stops after kTicks.
  bool OnTick(const PlayerState& state) {
    lines.push_back(TakeTraceLine(state));
    return lines.size() < kTicks;
  }
};

TEST(MachineStepsTest, StepsOfAnySizeMakeWhatOnePlayMakes) {
  Heard whole;
  whole.machine->Play([&](const PlayerState& state) { return whole.OnTick(state); }, UINT64_MAX);
  ASSERT_EQ(whole.lines.size(), kTicks);
  for (const Picoseconds step : {kPicosecondsPerSecond / 1000, kPicosecondsPerSecond / 50, kPicosecondsPerSecond / 3}) {
    SCOPED_TRACE(step);
    Heard stepped;
    Picoseconds until = 0;
    int steps = 0;
    while (stepped.machine->PlayUntil(until += step, [&](const PlayerState& state) { return stepped.OnTick(state); }))
      ++steps;
    EXPECT_GT(steps, 1);
    EXPECT_EQ(stepped.lines.size(), kTicks);
    // Each line made whole by TakeTraceLine, padding included.
    EXPECT_EQ(std::memcmp(stepped.lines.data(), whole.lines.data(), kTicks * sizeof(TraceLine)), 0);
    ASSERT_EQ(stepped.frames.size(), whole.frames.size());
    EXPECT_EQ(std::memcmp(stepped.frames.data(), whole.frames.data(), whole.frames.size() * sizeof(gf1::StereoFrame)),
              0);
  }
}

}  // namespace
}  // namespace mireldan
