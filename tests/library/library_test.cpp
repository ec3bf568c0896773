#include <gtest/gtest.h>
#include <mireldan/player.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/player/module_builder.h"

namespace {

constexpr int kRateHz = 48000;

std::vector<uint8_t> SongModule() {
  mireldan::ModuleBuilder module;
  module.Sample(1, {.words = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  for (int row = 0; row < 64; row += 8) module.Note(0, row, row / 8 % 4, {1, 428, 0, 0});
  return module.Bytes();
}

// A square wave of `period` points, looped.
std::vector<uint8_t> Square(int period, int periods) {
  std::vector<uint8_t> points(static_cast<size_t>(period) * periods);
  for (size_t n = 0; n < points.size(); ++n) points[n] = n % period < size_t(period / 2) ? 100 : uint8_t(-100);
  return points;
}

std::vector<int16_t> Render(mireldan::ModulePlayer& player, double seconds) {
  std::vector<int16_t> stereo(2 * static_cast<size_t>(seconds * kRateHz));
  player.Render(stereo.data(), stereo.size() / 2);
  return stereo;
}

double Rms(const std::vector<int16_t>& stereo) {
  double sum = 0;
  for (const int16_t v : stereo) sum += double(v) * v;
  return std::sqrt(sum / stereo.size());
}

TEST(LibraryTest, PlaysAModuleOnTheTimersClock) {
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  EXPECT_EQ(player.RateHz(), kRateHz);
  const std::vector<uint8_t> module = SongModule();
  ASSERT_EQ(player.LoadModule(module.data(), module.size()), mireldan::LoadResult::kLoaded);
  player.StartMusic();
  const std::vector<int16_t> sound = Render(player, 2.0);
  EXPECT_GT(Rms(sound), 100);
  const mireldan::PlayerStatus status = player.Status();
  EXPECT_TRUE(status.module_loaded);
  EXPECT_TRUE(status.music_playing);
  EXPECT_EQ(status.channel_count, 4);
  EXPECT_EQ(status.speed, 6);
  EXPECT_EQ(status.ticks_per_second, 50);
  // The PC timer at 1193182 Hz / 1193: 2000.3 periods in 2 s, and the
  // resampler reads a few tens of milliseconds ahead of what it gives out.
  EXPECT_GE(status.timer_periods, 2000u);
  EXPECT_LE(status.timer_periods, 2060u);
  // 50 ticks a second at 6 a row: row 16 of the first pattern after 2 s.
  EXPECT_EQ(status.position, 0);
  EXPECT_NEAR(status.row, 16, 1);
  player.StopMusic();
  EXPECT_FALSE(player.Status().module_loaded);
}

// The three settings at construction: the tracker replay's hard pans put the
// first channel on the left alone; at 0 % both sides are the same; +6 dB
// doubles the level.
TEST(LibraryTest, TakesTheReplayModeStereoAndGain) {
  using mireldan::ReplayOptions;
  auto render = [](ReplayOptions replay) {
    mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz, replay);
    mireldan::ModuleBuilder module;
    module.Sample(1, {.words = 1000, .volume = 32, .loop_start = 0, .loop_length = 1000});
    module.Note(0, 0, 0, {1, 428, 0, 0});
    const std::vector<uint8_t> bytes = module.Bytes();
    EXPECT_EQ(player.LoadModule(bytes.data(), bytes.size()), mireldan::LoadResult::kLoaded);
    player.StartMusic();
    return Render(player, 0.5);
  };
  auto sides = [](const std::vector<int16_t>& stereo, int side) {
    std::vector<int16_t> one;
    for (size_t i = kRateHz / 10 * 2 + side; i < stereo.size(); i += 2) one.push_back(stereo[i]);
    return one;
  };
  const std::vector<int16_t> hard = render({ReplayOptions::Mode::kTracker, 100, 0});
  EXPECT_GT(Rms(sides(hard, 0)), 100 * Rms(sides(hard, 1)) + 1);
  const std::vector<int16_t> mono = render({ReplayOptions::Mode::kTracker, 0, 0});
  EXPECT_EQ(sides(mono, 0), sides(mono, 1));
  const std::vector<int16_t> louder = render({ReplayOptions::Mode::kTracker, 100, 20 * std::log10(2.0)});
  EXPECT_NEAR(Rms(sides(louder, 0)) / Rms(sides(hard, 0)), 2.0, 0.01);
}

TEST(LibraryTest, EffectSamplesComeBeforeTheModuleAndPlayOverIt) {
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  const std::vector<uint8_t> square = Square(100, 10);
  EXPECT_EQ(player.RegisterEffectSample({square.data(), uint16_t(square.size())}), 0);
  EXPECT_EQ(player.Status().effect_card_top, 1004u);
  const std::vector<uint8_t> module = SongModule();
  ASSERT_EQ(player.LoadModule(module.data(), module.size()), mireldan::LoadResult::kLoaded);
  EXPECT_EQ(player.Status().module_card_top, 1004u + 2000 + 1);  // the module's samples follow
  EXPECT_EQ(player.RegisterEffectSample({square.data(), uint16_t(square.size())}), mireldan::kEffectSampleFull);
  EXPECT_EQ(player.Status().effect_sample_count, 1);
  player.UnregisterEffectSample();
  EXPECT_EQ(player.Status().effect_sample_count, 0);
}

// A looped square wave of 100 points played at 22050 Hz sounds at 220.5 Hz:
// two zero crossings a cycle.
TEST(LibraryTest, AnEffectSampleSoundsAtItsRate) {
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  const std::vector<uint8_t> square = Square(100, 10);
  ASSERT_EQ(player.RegisterEffectSample({square.data(), uint16_t(square.size())}), 0);
  player.PlayEffectSample(0, 22050, 0, true);
  Render(player, 0.1);  // past the start
  const std::vector<int16_t> sound = Render(player, 1.0);
  int crossings = 0;
  for (size_t n = 2; n < sound.size(); n += 2) crossings += (sound[n] < 0) != (sound[n - 2] < 0);
  EXPECT_NEAR(crossings, 441, 441 * 0.01);
  // Pan 0 is the left.
  double left = 0, right = 0;
  for (size_t n = 0; n < sound.size(); n += 2) left += std::abs(sound[n]), right += std::abs(sound[n + 1]);
  EXPECT_GT(left, 4 * right);
}

TEST(LibraryTest, ModulesLoadFromFilesOrSayWhyNot) {
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  EXPECT_EQ(player.LoadModule("/nonexistent/song.mod"), mireldan::LoadResult::kFileDidNotOpen);
  const std::vector<uint8_t> module = SongModule();
  const std::string path = testing::TempDir() + "library_test_song.mod";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(module.data()), module.size());
  EXPECT_EQ(player.LoadModule(path), mireldan::LoadResult::kLoaded);
  EXPECT_TRUE(player.Status().module_loaded);
  std::remove(path.c_str());
  EXPECT_EQ(player.LoadModule(module.data(), 500), mireldan::LoadResult::kFileTooShort);
  EXPECT_FALSE(player.Status().module_loaded);
}

// On the audio device, or without one silent at the same pace: the music's
// timer runs in real time, and effects may come from another thread.
TEST(LibraryTest, PlaysInRealTimeWithEffectsFromAnotherThread) {
  setenv("SDL_AUDIODRIVER", "none", 1);  // a test makes no sound
  mireldan::ModulePlayer player;
  const std::vector<uint8_t> square = Square(100, 10);
  ASSERT_EQ(player.RegisterEffectSample({square.data(), uint16_t(square.size())}), 0);
  const std::vector<uint8_t> module = SongModule();
  ASSERT_EQ(player.LoadModule(module.data(), module.size()), mireldan::LoadResult::kLoaded);
  player.StartMusic();
  std::thread effects([&] {
    for (int n = 0; n < 100; ++n) {
      player.PlayEffectSample(0, 22050, static_cast<uint8_t>(n % 16));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // 200 timer periods: about 0.2 s of music.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (player.Status().timer_periods < 200 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  effects.join();
  const mireldan::PlayerStatus status = player.Status();
  EXPECT_GE(status.timer_periods, 200u);
  EXPECT_TRUE(status.music_playing);
  EXPECT_EQ(player.RateHz(), 0);
}

}  // namespace
