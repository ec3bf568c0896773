#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/machine.h"
#include "tests/player/module_builder.h"
#include "tests/support/deadline.h"

namespace mireldan {
namespace {

// A module playing on the card, its output pulled the way an audio
// callback pulls it: so many frames at a time.
struct Pulled {
  Pulled() {
    player.ResetCard();
    ModuleBuilder module;
    module.Sample(1, {.words = 2000, .loop_start = 0, .loop_length = 2000});
    for (int row = 0; row < 64; row += 4) module.Note(0, row, row / 4 % 4, {1, uint16_t(214 + row), 0xC, 40});
    machine.LoadModule(module.Bytes());
    player.StartMusic();
  }
  void Pull(uint64_t count) {
    RunFrames(machine.Timer().driver, machine.Audio(), count);
    EXPECT_EQ(frames.size(), pulled += count);
  }

  std::vector<gf1::StereoFrame> frames;
  // Its clock is unused by the pull; the timer's periods count from its start.
  Machine machine{{.sink = [this](const gf1::StereoFrame* f, size_t n) { frames.insert(frames.end(), f, f + n); }}};
  Player& player = machine.player();
  uint64_t pulled = 0;
};

TEST(AudioPullTest, PullsExactlyTheFramesAskedAndRunsThePeriodsAtTheirFrames) {
  auto whole = std::make_unique<Pulled>();
  auto pieces = std::make_unique<Pulled>();
  constexpr uint64_t kFrames = 30870 * 3;  // 3 s at 20 voices
  whole->Pull(kFrames);
  const uint64_t sizes[] = {1, 7, 512, 1000, 4096, 441};
  for (uint64_t done = 0, n = 0; done < kFrames; ++n) {
    const uint64_t size = std::min(sizes[n % 6], kFrames - done);
    pieces->Pull(size);
    done += size;
  }
  EXPECT_EQ(whole->frames, pieces->frames);
  // 3 s hold 3 x 1193182 / 1193 periods.
  EXPECT_EQ(whole->player.State().InterruptCount, 3 * 1193182 / 1193);
  EXPECT_EQ(pieces->player.State().InterruptCount, 3 * 1193182 / 1193);
  int loud = 0;
  for (const gf1::StereoFrame& f : whole->frames) loud += f.left != 0;
  EXPECT_GT(loud, 30870);
}

// The real-time machine's output pulled on a thread of its own, as the audio
// device's callback pulls it, while the foreground loads and starts the
// music through the ports.
TEST(AudioPullTest, AnAudioThreadAndTheForegroundShareTheCard) {
  const Deadline deadline("AnAudioThreadAndTheForegroundShareTheCard", std::chrono::seconds(30));
  auto machine = std::make_unique<Machine>(MachineOptions{.timing = Timing::kRealTime});
  PortBus& bus = machine->Bus();
  // The card's whole range behind one guard.
  EXPECT_NE(bus.DeviceAt(0x220), nullptr);
  EXPECT_EQ(bus.DeviceAt(0x327), bus.DeviceAt(0x220));
  Player& player = machine->player();
  AudioClock& clock = machine->MusicTime();
  LiveOutput& output = machine->Live();
  output.SetDeviceRate(48000);
  std::atomic<uint64_t> loud = 0;
  std::atomic<bool> stop = false;
  std::thread sound([&] {
    std::vector<gf1::StereoFrame> buffer(256);
    while (!stop) {
      output.Fill(buffer, machine->Clock());
      loud += std::count_if(buffer.begin(), buffer.end(), [](auto x) { return x.left; });
    }
  });
  player.ResetCard();
  ModuleBuilder module;
  module.Sample(1, {.words = 2000, .loop_start = 0, .loop_length = 2000}).Note(0, 0, 0, {1, 214, 0, 0});
  machine->LoadModule(module.Bytes());
  const Picoseconds installed = clock.Now();
  player.StartMusic();
  // The handler's count is read with interrupts off, as a foreground must.
  InterruptSystem& interrupts = machine->Interrupts();
  uint32_t count = 0;
  Picoseconds reached = 0;
  while (count < 200) {
    std::this_thread::yield();
    interrupts.DisableInterrupts();
    count = player.State().InterruptCount;
    reached = clock.Now();
    interrupts.EnableInterrupts();
  }
  player.StopMusic();
  stop = true;
  sound.join();
  // Install anchored the periods at the audio's time: they followed at its
  // pace, not in a burst to catch up with it.
  // The clock lags the handler by at most the pull in progress.
  const Picoseconds periods = ScaleToPicoseconds(count, 1193, 1193182), pull = ScaleToPicoseconds(257, 20, 617400);
  EXPECT_LE(periods, reached - installed + pull);
  EXPECT_GT(loud, 0u);
}

}  // namespace
}  // namespace mireldan
