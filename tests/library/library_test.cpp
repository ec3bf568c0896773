#include <gtest/gtest.h>
#include <mireldan/player.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/player/module_builder.h"

namespace {

constexpr int kRateHz = 48000;
// One pattern of 64 rows at speed 6 and 50 ticks a second.
constexpr double kPatternSeconds = 64 * 6 / 50.0;
// A tick, in frames: how near a song's end falls to where it is due.
constexpr double kTickFrames = kRateHz / 50.0;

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

// A song of `positions` positions, each its own pattern with a note on
// every eighth row of a looped sample.
std::vector<uint8_t> SongOf(int positions) {
  mireldan::ModuleBuilder module;
  module.Sample(1, {.words = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  std::vector<uint8_t> orders;
  for (int position = 0; position < positions; ++position) {
    orders.push_back(static_cast<uint8_t>(position));
    for (int row = 0; row < 64; row += 8) module.Note(position, row, 0, {1, 428, 0, 0});
  }
  module.Song(static_cast<uint8_t>(positions), 0, orders);
  return module.Bytes();
}

// Renders in pieces of 0.1 s until Render says the song has ended (at most
// `seconds`): the song's frames.
uint64_t FramesToTheEnd(mireldan::ModulePlayer& player, double seconds) {
  std::vector<int16_t> piece(2 * kRateHz / 10);
  uint64_t frames = 0;
  for (int n = 0; n < seconds * 10; ++n) {
    const size_t got = player.Render(piece.data(), piece.size() / 2);
    frames += got;
    if (got < piece.size() / 2) {
      EXPECT_TRUE(std::all_of(piece.begin() + 2 * got, piece.end(), [](int16_t v) { return v == 0; }));
      EXPECT_EQ(player.Render(piece.data(), piece.size() / 2), 0u);
      return frames;
    }
  }
  ADD_FAILURE() << "the song did not end within " << seconds << " s";
  return frames;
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

// Every way a load can fail, from the bytes and from a file, told apart and
// named, the same from CheckModule; and a refused load leaves no module, not
// the one loaded before it nor the refused one's header.
TEST(LibraryTest, RefusedModulesAreNamedAndLeaveNoModule) {
  const std::vector<uint8_t> good = SongModule();
  std::vector<uint8_t> flt8 = good, cd81 = good;
  std::copy_n("FLT8", 4, flt8.begin() + 1080);
  std::copy_n("CD81", 4, cd81.begin() + 1080);
  std::string text;
  while (text.size() < 200000) text += "This is a text file, not a module; its lines go on and on.\n";
  // 17 samples of 65534 bytes (and the byte behind each) are more than the
  // card's 1 MiB: the 17th is left out, and would play whatever lies at its
  // address.
  mireldan::ModuleBuilder too_big;
  for (int number = 1; number <= 17; ++number) too_big.Sample(number, {.words = 32767, .volume = 64});
  too_big.Note(0, 0, 0, {17, 428, 0, 0});

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    mireldan::LoadResult result;
    const char* named;  // in the message
  } cases[] = {
      {"text", {text.begin(), text.end()}, mireldan::LoadResult::kNotAModule, "not a module"},
      {"FLT8", flt8, mireldan::LoadResult::kUnknownLayout, "'FLT8'"},
      {"CD81", cd81, mireldan::LoadResult::kUnknownLayout, "'CD81'"},
      {"empty", {}, mireldan::LoadResult::kFileTooShort, "empty"},
      {"a header cut short", {good.begin(), good.begin() + 500}, mireldan::LoadResult::kFileTooShort, "short"},
      {"patterns cut short", {good.begin(), good.begin() + 1500}, mireldan::LoadResult::kFileTooShort, "ends within"},
      {"samples past card memory", too_big.Bytes(), mireldan::LoadResult::kSamplesDidNotFit, "sample 17 "},
  };
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const mireldan::ModuleInfo info = player.CheckModule(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(info.result, c.result);
    EXPECT_NE(info.message.find(c.named), std::string::npos) << info.message;
    ASSERT_EQ(player.LoadModule(good.data(), good.size()), mireldan::LoadResult::kLoaded);
    player.StartMusic();
    EXPECT_EQ(player.LoadModule(c.bytes.data(), c.bytes.size()), c.result);
    EXPECT_EQ(player.LoadMessage(), info.message);
    const mireldan::PlayerStatus status = player.Status();
    EXPECT_FALSE(status.module_loaded);
    EXPECT_FALSE(status.music_playing);
    EXPECT_EQ(status.channel_count, 0);
    EXPECT_EQ(status.song_length, 0);
    EXPECT_EQ(status.module_card_top, 0u);
  }
  EXPECT_EQ(player.LoadModule("/nonexistent/song.mod"), mireldan::LoadResult::kFileDidNotOpen);
  EXPECT_NE(player.LoadMessage().find("No such file"), std::string::npos) << player.LoadMessage();
  EXPECT_EQ(player.CheckModule("/nonexistent/song.mod").result, mireldan::LoadResult::kFileDidNotOpen);
  // A device is no file: refused at once, never read without end.
  EXPECT_EQ(player.LoadModule("/dev/zero"), mireldan::LoadResult::kFileDidNotOpen);
  EXPECT_NE(player.LoadMessage().find("device"), std::string::npos) << player.LoadMessage();
}

// Sixteen of those samples fit, but not after an effect sample: the check
// counts the effect samples registered, as the load does.
TEST(LibraryTest, EffectSamplesTakeCardMemoryFromTheModule) {
  mireldan::ModuleBuilder module;
  for (int number = 1; number <= 16; ++number) module.Sample(number, {.words = 32767, .volume = 64});
  const std::vector<uint8_t> bytes = module.Bytes();
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  EXPECT_EQ(player.CheckModule(bytes.data(), bytes.size()).result, mireldan::LoadResult::kLoaded);
  const std::vector<uint8_t> square = Square(100, 10);
  ASSERT_EQ(player.RegisterEffectSample({square.data(), uint16_t(square.size())}), 0);
  EXPECT_EQ(player.CheckModule(bytes.data(), bytes.size()).result, mireldan::LoadResult::kSamplesDidNotFit);
  EXPECT_EQ(player.LoadModule(bytes.data(), bytes.size()), mireldan::LoadResult::kSamplesDidNotFit);
  EXPECT_EQ(player.LoadMessage(), "sample 16 did not fit in card memory");
}

TEST(LibraryTest, CheckModuleReadsTheHeaderAndTheSongsLength) {
  std::vector<uint8_t> song = SongOf(3);
  std::copy_n("lead", 4, song.begin() + 20);  // sample 1's name
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  const mireldan::ModuleInfo info = player.CheckModule(song.data(), song.size());
  EXPECT_EQ(info.result, mireldan::LoadResult::kLoaded);
  EXPECT_EQ(info.message, "");
  EXPECT_EQ(info.title, "test song");
  EXPECT_EQ(info.channel_count, 4);
  EXPECT_EQ(info.song_length, 3);
  EXPECT_NEAR(info.song_seconds, 3 * kPatternSeconds, 0.02);
  ASSERT_EQ(info.sample_names.size(), 31u);
  EXPECT_EQ(info.sample_names[0], "lead");
  // Nothing was loaded by it.
  EXPECT_FALSE(player.Status().module_loaded);

  // The signatures' channel counts; the older layout has 15 samples.
  for (const auto& [signature, channels] :
       {std::tuple{"6CHN", 6}, std::tuple{"8CHN", 8}, std::tuple{"OCTA", 8}, std::tuple{"FLT4", 4}}) {
    const std::vector<uint8_t> bytes = mireldan::ModuleBuilder(signature, channels).Bytes();
    EXPECT_EQ(player.CheckModule(bytes.data(), bytes.size()).channel_count, channels) << signature;
  }
  const std::vector<uint8_t> old = mireldan::ModuleBuilder("").Bytes();
  EXPECT_EQ(player.CheckModule(old.data(), old.size()).sample_names.size(), 15u);
}

// A song of 32 channels in the tracker replay: every channel's level in the
// status, its note at the Amiga's pitch in the render whatever rate the card
// then runs at, and no voice left for effect samples; a song of 24 leaves 8.
TEST(LibraryTest, ThirtyTwoChannelsPlayWithNoEffectVoiceLeft) {
  const auto wide = [](const char* signature, int channels) {
    mireldan::ModuleBuilder module(signature, channels);
    module.Sample(1, {.words = 500, .volume = 40, .loop_start = 0, .loop_length = 500});  // 10 cycles of 100 points
    for (int c = 0; c < channels; ++c) module.Note(0, 0, c, {1, 214, 0, 0});
    std::vector<uint8_t> bytes = module.Bytes();
    const size_t sample_at = module.SampleDataAt(1);
    for (size_t n = 0; n < 1000; ++n) bytes[sample_at + n] = n % 100 < 50 ? 100 : uint8_t(-100);
    return bytes;
  };
  const mireldan::ReplayOptions tracker{mireldan::ReplayOptions::Mode::kTracker, 100, 0};
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz, tracker);
  EXPECT_EQ(player.EffectVoices(), 12);
  const std::vector<uint8_t> square = Square(100, 10);
  ASSERT_EQ(player.RegisterEffectSample({square.data(), uint16_t(square.size())}), 0);
  const std::vector<uint8_t> module = wide("32CH", 32);
  ASSERT_EQ(player.LoadModule(module.data(), module.size()), mireldan::LoadResult::kLoaded);
  EXPECT_EQ(player.EffectVoices(), 0);
  player.StartMusic();
  Render(player, 0.2);
  // Asked for with no voice left, the effect does nothing: the render is
  // the music's alone, the same as a player's that was never asked.
  mireldan::ModulePlayer plain(mireldan::ModulePlayer::Output::kRender, kRateHz, tracker);
  ASSERT_EQ(plain.RegisterEffectSample({square.data(), uint16_t(square.size())}), 0);
  ASSERT_EQ(plain.LoadModule(module.data(), module.size()), mireldan::LoadResult::kLoaded);
  plain.StartMusic();
  Render(plain, 0.2);
  player.PlayEffectSample(0, 8000, 0, true);
  const std::vector<int16_t> sound = Render(player, 1.0);
  EXPECT_EQ(sound, Render(plain, 1.0));
  const mireldan::PlayerStatus status = player.Status();
  EXPECT_EQ(status.channel_count, 32);
  for (int c = 0; c < 32; ++c) EXPECT_EQ(status.channel_levels[c], 40) << "channel " << c;
  // Period 214 is 3546894.6 / 214 = 16574 points a second: 165.7 cycles
  // of the square, two zero crossings each.
  int crossings = 0;
  for (size_t n = 2; n < sound.size(); n += 2) crossings += (sound[n] < 0) != (sound[n - 2] < 0);
  EXPECT_NEAR(crossings, 2 * 3546894.6 / 214 / 100, 4);

  const std::vector<uint8_t> narrower = wide("24CH", 24);
  ASSERT_EQ(player.LoadModule(narrower.data(), narrower.size()), mireldan::LoadResult::kLoaded);
  EXPECT_EQ(player.EffectVoices(), 8);
}

// The song ends where it comes back to a row it has played, after the
// passes asked for; Render says so by the frames it returns.
TEST(LibraryTest, TheSongEndsAfterItsLoops) {
  const std::vector<uint8_t> song = SongOf(2);
  for (const uint16_t loops : {1, 3}) {
    SCOPED_TRACE(loops);
    mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
    ASSERT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
    player.SetLoopCount(loops);
    player.StartMusic();
    EXPECT_FALSE(player.Status().song_ended);
    EXPECT_NEAR(double(FramesToTheEnd(player, 60)), loops * 2 * kPatternSeconds * kRateHz, kTickFrames);
    const mireldan::PlayerStatus status = player.Status();
    EXPECT_TRUE(status.song_ended);
    EXPECT_EQ(status.loops_played, loops);
    // Started again, it plays the song again.
    player.StartMusic();
    EXPECT_FALSE(player.Status().song_ended);
    EXPECT_GT(Rms(Render(player, 1.0)), 100);
  }
  // Without a loop count the song goes round for ever, as the module says.
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  ASSERT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
  player.StartMusic();
  std::vector<int16_t> piece(2 * kRateHz);
  for (int second = 0; second < 40; ++second) ASSERT_EQ(player.Render(piece.data(), kRateHz), size_t{kRateHz});
  EXPECT_FALSE(player.Status().song_ended);
  EXPECT_EQ(player.Status().loops_played, 2);
}

// A seek goes on from the position's first row, and the song then ends
// where it would end played from there: two positions later.
TEST(LibraryTest, ASeekMovesTheSongAndItsEnd) {
  const std::vector<uint8_t> song = SongOf(4);
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  ASSERT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
  player.SetLoopCount(1);
  player.StartMusic();
  Render(player, 1.0);
  player.SeekPosition(2);
  player.SeekPosition(4);  // past the song: nothing
  Render(player, 0.5);
  EXPECT_EQ(player.Status().position, 2);
  EXPECT_NEAR(double(FramesToTheEnd(player, 60)), (2 * kPatternSeconds - 0.5) * kRateHz, 2 * kTickFrames);
  // After the end a seek plays on from there, to the end again.
  player.SeekPosition(3);
  EXPECT_FALSE(player.Status().song_ended);
  EXPECT_NEAR(double(FramesToTheEnd(player, 60)), kPatternSeconds * kRateHz, 2 * kTickFrames);
}

TEST(LibraryTest, APauseHoldsTheSongAndSilencesIt) {
  const std::vector<uint8_t> song = SongOf(1);
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  ASSERT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
  player.StartMusic();
  Render(player, 1.0);
  player.Pause();
  Render(player, 0.1);  // what the converter held
  const uint16_t row = player.Status().row;
  std::vector<int16_t> paused(2 * kRateHz);
  EXPECT_EQ(player.Render(paused.data(), kRateHz), size_t{kRateHz});
  EXPECT_EQ(Rms(paused), 0);
  EXPECT_TRUE(player.Status().paused);
  EXPECT_EQ(player.Status().row, row);
  EXPECT_TRUE(player.Status().module_loaded);
  player.Resume();
  EXPECT_GT(Rms(Render(player, 1.0)), 100);
  EXPECT_NEAR(player.Status().row, (row + 1 / 0.12), 1);
}

int Peak(const std::vector<int16_t>& stereo) {
  int peak = 0;
  for (const int16_t v : stereo) peak = std::max(peak, std::abs(int{v}));
  return peak;
}

TEST(LibraryTest, TheMusicsVolume) {
  const std::vector<uint8_t> song = SongOf(1);
  const auto rendered = [&](int volume) {
    mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
    if (volume >= 0) player.SetMusicVolume(static_cast<uint16_t>(volume));
    EXPECT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
    player.StartMusic();
    return Render(player, 2.0);
  };
  const std::vector<int16_t> unset = rendered(-1);
  EXPECT_EQ(rendered(mireldan::kFullMusicVolume), unset);
  // The card's volumes are logarithmic; none at all is silence.
  const double half = Rms(rendered(32));
  const std::vector<int16_t> none = rendered(0);
  EXPECT_EQ(Peak(none), 0);
  EXPECT_LT(half, Rms(unset) * 0.8);
  EXPECT_GT(half, Rms(unset) * 0.1);
}

// A sample longer than the seed replay keeps is said to be cut, and to
// what length; the tracker replay plays it whole.
TEST(LibraryTest, CheckModuleSaysWhichSamplesAreCut) {
  mireldan::ModuleBuilder module;
  module.Sample(2, {.words = 40000, .volume = 64});
  module.Note(0, 0, 0, {2, 428, 0, 0});
  const std::vector<uint8_t> bytes = module.Bytes();
  const mireldan::ModuleInfo seed =
      mireldan::ModulePlayer(mireldan::ModulePlayer::Output::kRender, kRateHz).CheckModule(bytes.data(), bytes.size());
  EXPECT_EQ(seed.samples_cut, "samples cut: 2 to 65534 bytes");
  const mireldan::ModuleInfo tracker = mireldan::ModulePlayer(mireldan::ModulePlayer::Output::kRender, kRateHz,
                                                              {.mode = mireldan::ReplayOptions::Mode::kTracker})
                                           .CheckModule(bytes.data(), bytes.size());
  EXPECT_EQ(tracker.samples_cut, "");
}

// Nothing to hear is 0 frames of exact silence, so that a loop on Render
// ends: nothing loaded, a refused load, after the stop, after the song.
TEST(LibraryTest, RenderSaysWhenThereIsNothingToHear) {
  mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
  std::vector<int16_t> piece(2 * kRateHz / 10, 1);
  EXPECT_EQ(player.Render(piece.data(), kRateHz / 10), 0u);
  EXPECT_EQ(Peak(piece), 0);
  const std::vector<uint8_t> text(2000, 'x');
  EXPECT_NE(player.LoadModule(text.data(), text.size()), mireldan::LoadResult::kLoaded);
  EXPECT_EQ(player.Render(piece.data(), kRateHz / 10), 0u);
  const std::vector<uint8_t> song = SongOf(1);
  ASSERT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
  player.StartMusic();
  EXPECT_GT(Rms(Render(player, 1.0)), 100);
  player.StopMusic();
  std::fill(piece.begin(), piece.end(), 1);
  EXPECT_EQ(player.Render(piece.data(), kRateHz / 10), 0u);
  EXPECT_EQ(Peak(piece), 0);
  ASSERT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
  player.SetLoopCount(1);
  player.StartMusic();
  uint64_t frames = 0;
  for (size_t got; (got = player.Render(piece.data(), kRateHz / 10)) > 0 && frames < 60ull * kRateHz;) frames += got;
  EXPECT_NEAR(double(frames), kPatternSeconds * kRateHz, 2 * kTickFrames);
}

// A game's interface sounds go on while the music rests: paused, stopped or
// at its end, an effect sample sounds as loud as it does over the music.
TEST(LibraryTest, EffectSamplesPlayWhileTheMusicRests) {
  const std::vector<uint8_t> song = SongOf(1);
  const std::vector<uint8_t> square = Square(100, 100);
  const auto effect_peak = [&](const std::function<void(mireldan::ModulePlayer&)>& rest) {
    mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
    EXPECT_EQ(player.RegisterEffectSample({square.data(), uint16_t(square.size())}), 0);
    EXPECT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
    player.SetLoopCount(1);
    player.StartMusic();
    Render(player, 0.5);
    rest(player);
    Render(player, 0.2);
    const int before = Peak(Render(player, 0.2));
    player.PlayEffectSample(0, 22050, 7);
    const int with = Peak(Render(player, 0.2));
    return std::pair{before, with};
  };
  // Over the music it adds to what plays; alone it is all there is.
  const int alone = effect_peak([](mireldan::ModulePlayer& p) { p.StopMusic(); }).second;
  ASSERT_GT(alone, 1000);
  for (const auto& [name, rest] : std::vector<std::pair<const char*, std::function<void(mireldan::ModulePlayer&)>>>{
           {"paused", [](mireldan::ModulePlayer& p) { p.Pause(); }},
           {"ended", [](mireldan::ModulePlayer& p) { FramesToTheEnd(p, 60); }},
       }) {
    SCOPED_TRACE(name);
    const auto [before, with] = effect_peak(rest);
    EXPECT_EQ(before, 0) << "the music rests in silence";
    EXPECT_NEAR(20 * std::log10(double(with) / alone), 0, 1.0);
  }
}

// The loop count changes the song playing at once; a seek before the start
// says where it starts; a seek by seconds lands on the row playing then.
TEST(LibraryTest, LoopsAndSeeksTakeEffectAtOnce) {
  const std::vector<uint8_t> song = SongOf(3);
  {
    mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
    ASSERT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
    player.StartMusic();
    Render(player, 1.0);
    player.SetLoopCount(1);
    EXPECT_NEAR(double(FramesToTheEnd(player, 60)), (3 * kPatternSeconds - 1.0) * kRateHz, 2 * kTickFrames);
  }
  {
    mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
    ASSERT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
    player.SetLoopCount(1);
    player.SeekPosition(2);
    player.StartMusic();
    Render(player, 0.1);
    EXPECT_EQ(player.Status().position, 2);
    EXPECT_NEAR(player.Status().position_seconds, 2 * kPatternSeconds + 0.1, 0.05);
    EXPECT_NEAR(double(FramesToTheEnd(player, 60)), (kPatternSeconds - 0.1) * kRateHz, 2 * kTickFrames);
  }
  {
    mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, kRateHz);
    ASSERT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
    // From the start of the music, which waits for its first tick.
    EXPECT_NEAR(player.Status().song_seconds, 3 * kPatternSeconds, 0.03);
    player.StartMusic();
    // Row 20 of position 1 plays from 7.68 + 20 x 0.12 = 10.08 s; 0.05 s
    // later is within its third tick. The seek lands on that tick, within
    // a tick of the time asked, and the time goes on from there once the
    // music's first tick comes, a tick at most after the start.
    const double asked = kPatternSeconds + 20 * 0.12 + 0.05;
    player.SeekSeconds(asked);
    Render(player, 0.05);
    const mireldan::PlayerStatus status = player.Status();
    EXPECT_EQ(status.position, 1);
    EXPECT_EQ(status.row, 20);
    EXPECT_NEAR(status.position_seconds, asked + 0.05, 2 / 50.0);
    EXPECT_EQ(status.speed, 6);
  }
}

// A rate the player cannot render at is an error the program sees; the
// player then does nothing.
TEST(LibraryTest, AnOutputRateOutOfRangeMakesNoPlayer) {
  const std::vector<uint8_t> song = SongModule();
  for (const int rate : {-1, 0, 7999, 192001, 1000000000}) {
    SCOPED_TRACE(rate);
    for (const auto output : {mireldan::ModulePlayer::Output::kRender, mireldan::ModulePlayer::Output::kAudioDevice}) {
      mireldan::ModulePlayer player(output, rate);
      EXPECT_FALSE(player.ok());
      EXPECT_NE(player.Error().find("8000 to 192000 Hz"), std::string::npos) << player.Error();
      EXPECT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kNoPlayer);
      player.StartMusic();
      std::vector<int16_t> stereo(200, 1);
      EXPECT_EQ(player.Render(stereo.data(), 100), 0u);
      EXPECT_EQ(Rms(stereo), 0);
      EXPECT_FALSE(player.Status().module_loaded);
      EXPECT_EQ(player.RateHz(), 0);
    }
  }
  for (const int rate : {8000, 192000}) {
    mireldan::ModulePlayer player(mireldan::ModulePlayer::Output::kRender, rate);
    ASSERT_TRUE(player.ok());
    EXPECT_EQ(player.Error(), "");
    EXPECT_EQ(player.RateHz(), rate);
  }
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

// In real time the song's end, a pause and a seek are the same: a song of
// one pattern at a tick a row lasts 64 ticks, 1.28 s.
TEST(LibraryTest, InRealTimeTheSongEndsAndPauses) {
  setenv("SDL_AUDIODRIVER", "none", 1);
  mireldan::ModuleBuilder module;
  module.Sample(1, {.words = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  module.Note(0, 0, 0, {1, 428, 0xF, 1});
  const std::vector<uint8_t> song = module.Bytes();
  mireldan::ModulePlayer player;
  ASSERT_EQ(player.LoadModule(song.data(), song.size()), mireldan::LoadResult::kLoaded);
  player.SetLoopCount(1);
  player.StartMusic();
  const auto wait_for = [&](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(player.Status()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done(player.Status());
  };
  ASSERT_TRUE(wait_for([](const mireldan::PlayerStatus& s) { return s.row >= 10; }));
  player.Pause();
  const uint16_t row = player.Status().row;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(player.Status().row, row);
  player.Resume();
  ASSERT_TRUE(wait_for([](const mireldan::PlayerStatus& s) { return s.song_ended; }));
  const mireldan::PlayerStatus ended = player.Status();
  EXPECT_EQ(ended.loops_played, 1);
  EXPECT_TRUE(ended.music_playing);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(player.Status().row, ended.row);  // it stands still
}

}  // namespace
