#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/time/audio_clock.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/in_memory_files.h"
#include "platform/pc/guarded_device.h"
#include "platform/pc/pc_machine.h"
#include "player/front_end.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

// A module playing on the card, its output pulled the way an audio
// callback pulls it: so many frames at a time.
struct Pulled {
  Pulled() {
    environment.Set("ULTRASND", std::nullopt);
    player.InitPlayer();
    player.ResetCard();
    ModuleBuilder module;
    module.Sample(1, {.words = 2000, .loop_start = 0, .loop_length = 2000});
    for (int row = 0; row < 64; row += 4) module.Note(0, row, row / 4 % 4, {1, uint16_t(214 + row), 0xC, 40});
    files.Add("song.mod", module.Bytes());
    player.LoadModule("song.mod", 8);
    player.StartMusic();
  }
  void Pull(uint64_t count) {
    RunFrames(machine.pc.driver, machine.audio, count);
    EXPECT_EQ(frames.size(), pulled += count);
  }

  VirtualClock clock;  // unused by the pull; the timer's periods count from its start
  std::vector<gf1::StereoFrame> frames;
  PcMachine machine{clock, gf1::Card::kDefaultBase,
                    [this](const gf1::StereoFrame* f, size_t n) { frames.insert(frames.end(), f, f + n); }};
  InMemoryFiles files;
  HostMemoryBlocks memory;
  HostEnvironment environment;
  Player player{{machine.bus, files, memory, environment, machine.pc.interrupts, machine.pc.interrupts}};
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

// The audio on a thread of its own while the foreground loads and starts
// the music through the guarded card, as in real time.
TEST(AudioPullTest, AnAudioThreadAndTheForegroundShareTheCard) {
  std::mutex card_lock;
  AudioClock clock;
  PortBus bus;
  gf1::Card card;
  card.Attach(bus);
  GuardedDevice guarded(card, card_lock);
  guarded.Replace(bus);
  EXPECT_EQ(bus.DeviceAt(0x220), &guarded);
  EXPECT_EQ(bus.DeviceAt(0x327), &guarded);
  uint64_t loud = 0;
  CardAudio audio(
      card,
      [&](const gf1::StereoFrame* f, size_t n) { loud += std::count_if(f, f + n, [](auto x) { return x.left; }); },
      &card_lock);
  PcTimer pc(clock, bus, &audio);
  // The foreground writes the timer's divisor while the thread reads it.
  std::mutex timer_lock;
  GuardedDevice guarded_timer(pc.timer, timer_lock);
  guarded_timer.Replace(bus);
  pc.driver.GuardTimer(timer_lock);
  InMemoryFiles files;
  HostMemoryBlocks memory;
  HostEnvironment environment;
  environment.Set("ULTRASND", std::nullopt);
  Player player{{bus, files, memory, environment, pc.interrupts, pc.interrupts}};
  ModuleBuilder module;
  module.Sample(1, {.words = 2000, .loop_start = 0, .loop_length = 2000}).Note(0, 0, 0, {1, 214, 0, 0});
  files.Add("song.mod", module.Bytes());
  player.InitPlayer();
  std::atomic<bool> stop = false;
  std::thread sound([&] {
    while (!stop) clock.Reached(RunFrames(pc.driver, audio, 256));
  });
  player.ResetCard();
  player.LoadModule("song.mod", 8);
  const Picoseconds installed = clock.Now();
  player.StartMusic();
  // The handler's count is read with interrupts off, as a foreground must.
  uint32_t count = 0;
  Picoseconds reached = 0;
  while (count < 200) {
    std::this_thread::yield();
    pc.interrupts.DisableInterrupts();
    count = player.State().InterruptCount;
    reached = clock.Now();
    pc.interrupts.EnableInterrupts();
  }
  // Install anchored the periods at the audio's time: they followed at its
  // pace, not in a burst to catch up with it.
  // The clock lags the handler by at most the pull in progress.
  const Picoseconds periods = ScaleToPicoseconds(count, 1193, 1193182), pull = ScaleToPicoseconds(257, 20, 617400);
  EXPECT_LE(periods, reached - installed + pull);
  player.StopMusic();
  stop = true;
  sound.join();
  EXPECT_GT(loud, 0u);
}

}  // namespace
}  // namespace mireldan
