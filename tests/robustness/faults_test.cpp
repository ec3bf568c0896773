// Faults the show survives, in virtual time: no frame buffer with the music
// playing, and the module file changed once it is loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/in_memory_files.h"
#include "player/loader.h"
#include "tests/intro/show_rig.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

// Every call that reaches the files, counted.
class CountingFiles final : public Files {
 public:
  explicit CountingFiles(InMemoryFiles& files) : files_(files) {}
  bool Open(const char* name, uint16_t* handle) override { return ++calls, files_.Open(name, handle); }
  uint16_t Read(uint16_t handle, uint8_t* into, uint16_t bytes) override {
    return ++calls, files_.Read(handle, into, bytes);
  }
  void SeekToStart(uint16_t handle) override { ++calls, files_.SeekToStart(handle); }
  void Close(uint16_t handle) override { ++calls, files_.Close(handle); }
  int calls = 0;

 private:
  InMemoryFiles& files_;
};

// A looped sample and a note on every fourth row: sound from the first row on.
std::vector<uint8_t> Song() {
  ModuleBuilder module;
  module.Sample(1, {.words = 1000, .loop_start = 0, .loop_length = 1000});
  for (int row = 0; row < 64; row += 4) module.Note(0, row, row / 4 % 4, {1, uint16_t(214 + 2 * row), 0, 0});
  return module.Bytes();
}

// The show with the module in memory, its file reads counted, and a key at
// the tenth poll of the effect.
struct Show {
  Show() {
    files.Add("kel-chip.mod", Song());
    rig.text.KeyFromPoll(10);
    rig.screen.OnFrame([this](const VgaFrame&) {
      if (++retraces == 1 && on_first_retrace) on_first_retrace();
    });
  }

  InMemoryFiles files;
  CountingFiles counted{files};
  ShowRig rig{counted};
  int retraces = 0;
  std::function<void()> on_first_retrace;
};

// The heap refuses the frame buffer after the scroll-away: exit 203, and the
// music that played until then is stopped for good: the system's own timer
// handler and rate back, the card's voices still.
TEST(FaultsTest, NoFrameBufferStopsTheMusicBeforeTheExit) {
  auto show = std::make_unique<Show>();
  show->rig.memory.SetBudget(kScreenBytes - 1);
  ASSERT_EQ(show->rig.Run(), kExitNoFrameBuffer);
  ASSERT_EQ(show->rig.player.LoadStatus(), kLoaded);
  EXPECT_GT(show->rig.LoudFrames(), 0u);  // the scroll-away had its music
  EXPECT_EQ(show->rig.player.MusicPlaying(), 0);
  InterruptSystem& interrupts = show->rig.machine.Interrupts();
  EXPECT_EQ(show->rig.machine.Watch().ReadTimerVector(), interrupts.SystemClockVector());
  EXPECT_EQ(show->rig.machine.Timer().timer.Divisor(), 65536u);

  // A second later: not one more period for the player, and no sound: the
  // stopped voices hold one level (at the quietest volume, over the sample
  // where they stopped); the system clock ticks at 1193182 / 65536 a second.
  const uint32_t periods = show->rig.player.State().InterruptCount;
  const uint64_t system_ticks = interrupts.SystemClockTicks();
  const size_t frames = show->rig.output.size();
  show->rig.clock.WaitUntil(show->rig.clock.Now() + kPicosecondsPerSecond);
  EXPECT_EQ(show->rig.player.State().InterruptCount, periods);
  EXPECT_NEAR(double(interrupts.SystemClockTicks() - system_ticks), 1193182.0 / 65536, 1.0);
  ASSERT_GT(show->rig.output.size(), frames);
  for (size_t n = frames; n < show->rig.output.size(); ++n)
    ASSERT_EQ(show->rig.output[n], show->rig.output[frames]) << "frame " << n - frames;
}

// Once the show has begun the module file is never touched again: changed at
// the first retrace, the music is the same to the last frame.
TEST(FaultsTest, TheModuleChangedAfterTheLoadPlaysAsLoaded) {
  auto kept = std::make_unique<Show>();
  ASSERT_EQ(kept->rig.Run(), 0);

  auto changed = std::make_unique<Show>();
  int calls_at_load = -1;
  changed->on_first_retrace = [&] {
    calls_at_load = changed->counted.calls;
    changed->files.Add("kel-chip.mod", std::vector<uint8_t>(Song().size(), 0xA5));
  };
  ASSERT_EQ(changed->rig.Run(), 0);
  ASSERT_EQ(changed->rig.player.LoadStatus(), kLoaded);
  EXPECT_GT(calls_at_load, 0);
  EXPECT_EQ(changed->counted.calls, calls_at_load);
  EXPECT_EQ(changed->files.StillOpen(), 0);
  EXPECT_GT(changed->rig.LoudFrames(), changed->rig.output.size() / 2);
  EXPECT_TRUE(changed->rig.output == kept->rig.output);
}

}  // namespace
}  // namespace mireldan
