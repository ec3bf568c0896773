// Render's other formats, counts of any size, and the replay options the
// mix cannot take, through the public header alone.
#include <gtest/gtest.h>
#include <mireldan/player.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/player/module_builder.h"

namespace {

using mireldan::ModulePlayer;
using mireldan::ReplayOptions;

constexpr int kRateHz = 48000;
// A looped sample from row 0 on two channels, one pattern long: 64 rows at speed 6 and 50
// ticks a second, 7.68 s.
constexpr double kSongSeconds = 64 * 6 / 50.0;

std::vector<uint8_t> OnePatternSong() {
  mireldan::ModuleBuilder module;
  module.Sample(1, {.words = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  module.Note(0, 0, 0, {1, 428, 0, 0});
  module.Note(0, 0, 1, {1, 214, 0, 0});
  return module.Bytes();
}

void StartSong(ModulePlayer& player) {
  const std::vector<uint8_t> module = OnePatternSong();
  ASSERT_EQ(player.LoadModule(module.data(), module.size()), mireldan::LoadResult::kLoaded);
  player.SetLoopCount(1);
  player.StartMusic();
}

// The song to its end as 16-bit stereo, in pieces of `piece` frames.
std::vector<int16_t> Reference(size_t piece, ReplayOptions replay = {}) {
  ModulePlayer player(ModulePlayer::Output::kRender, kRateHz, replay);
  StartSong(player);
  std::vector<int16_t> song, part(2 * piece);
  while (const size_t got = player.Render(part.data(), piece))
    song.insert(song.end(), part.begin(), part.begin() + 2 * got);
  return song;
}

enum class Format { kStereo, kFloat, kMono, kFloatMono };

// The song in `format` from one call of more frames than the song has (many
// render pieces, the end inside one), its values as doubles in 16-bit
// steps; `returned` is what the call said.
std::vector<double> InOneCall(Format format, size_t& returned) {
  ModulePlayer player(ModulePlayer::Output::kRender, kRateHz);
  StartSong(player);
  const size_t frames = static_cast<size_t>((kSongSeconds + 1) * kRateHz) + 123;
  const size_t channels = format == Format::kMono || format == Format::kFloatMono ? 1 : 2;
  std::vector<double> values(channels * frames);
  if (format == Format::kStereo || format == Format::kMono) {
    std::vector<int16_t> words(channels * frames, 0x5A5A);
    returned =
        format == Format::kStereo ? player.Render(words.data(), frames) : player.RenderMono(words.data(), frames);
    std::copy(words.begin(), words.end(), values.begin());
  } else {
    std::vector<float> floats(channels * frames, 0.5F);
    returned = format == Format::kFloat ? player.RenderFloat(floats.data(), frames)
                                        : player.RenderFloatMono(floats.data(), frames);
    for (size_t i = 0; i < floats.size(); ++i) values[i] = floats[i] * 32768.0;
  }
  return values;
}

// The reference frame `frame` as `format` has it, in 16-bit steps.
double Expected(const std::vector<int16_t>& stereo, size_t frame, size_t channel, Format format) {
  const int left = stereo[2 * frame], right = stereo[2 * frame + 1];
  switch (format) {
    case Format::kStereo:
    case Format::kFloat:
      return channel ? right : left;
    case Format::kMono:
      return (left + right) / 2;  // toward zero
    case Format::kFloatMono:
      return (left + right) / 2.0;
  }
  return 0;
}

// Each format in one call matches the 16-bit stereo frames rendered a
// little at a time, converted: the same count, the end at the same frame,
// silence after it.
TEST(RenderFormatsTest, OneCallOfAnySizeMatchesSmallPiecesConverted) {
  const std::vector<int16_t> reference = Reference(1000);
  const size_t song_frames = reference.size() / 2;
  ASSERT_NEAR(song_frames, kSongSeconds * kRateHz, 2 * kRateHz / 50);
  for (const Format format : {Format::kStereo, Format::kFloat, Format::kMono, Format::kFloatMono}) {
    SCOPED_TRACE(static_cast<int>(format));
    size_t returned = 0;
    const std::vector<double> values = InOneCall(format, returned);
    EXPECT_EQ(returned, song_frames);
    const size_t channels = format == Format::kMono || format == Format::kFloatMono ? 1 : 2;
    size_t differing = 0, loud = 0;
    for (size_t frame = 0; frame < song_frames; ++frame)
      for (size_t channel = 0; channel < channels; ++channel) {
        const double value = values[frame * channels + channel];
        differing += value != Expected(reference, frame, channel, format);
        loud += std::fabs(value) > 1000;
      }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(loud, song_frames / 2);
    size_t after = 0;
    for (size_t i = song_frames * channels; i < values.size(); ++i) after += values[i] != 0;
    EXPECT_EQ(after, 0u) << "values after the song's end";
  }
}

// Settings the mix cannot take count as the nearest it can: a stereo
// separation past either end as that end, a gain past kMaxGainDb as the
// bound, one that is not a number as 0 dB.
TEST(RenderFormatsTest, ReplayOptionsOutOfRangeCountAsTheNearestInRange) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  using Mode = ReplayOptions::Mode;
  const struct {
    ReplayOptions given, same_as;
  } cases[] = {
      {{Mode::kTracker, 150, 0}, {Mode::kTracker, 100, 0}},
      {{Mode::kTracker, -20, 0}, {Mode::kTracker, 0, 0}},
      {{Mode::kTracker, 70, kNan}, {Mode::kTracker, 70, 0}},
      {{Mode::kTracker, 70, kInfinity}, {Mode::kTracker, 70, mireldan::kMaxGainDb}},
      {{Mode::kSeed, 100, -500}, {Mode::kSeed, 100, -mireldan::kMaxGainDb}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.given.stereo_percent) + " % " + std::to_string(c.given.gain_db) + " dB");
    const std::vector<int16_t> given = Reference(4096, c.given);
    EXPECT_EQ(given, Reference(4096, c.same_as));
  }
}

// Nothing to render into, or more frames than memory holds: 0, and the
// buffer untouched; bytes that are not there are not read.
TEST(RenderFormatsTest, NoBufferOrTooManyFramesRenderNothing) {
  ModulePlayer player(ModulePlayer::Output::kRender, kRateHz);
  StartSong(player);
  std::vector<int16_t> words(64, 0x5A5A);
  std::vector<float> floats(64, 0.5F);
  for (const size_t frames : {mireldan::kMaxRenderFrames + 1, std::numeric_limits<size_t>::max()}) {
    EXPECT_EQ(player.Render(words.data(), frames), 0u);
    EXPECT_EQ(player.RenderMono(words.data(), frames), 0u);
    EXPECT_EQ(player.RenderFloat(floats.data(), frames), 0u);
    EXPECT_EQ(player.RenderFloatMono(floats.data(), frames), 0u);
  }
  EXPECT_EQ(player.Render(nullptr, 16), 0u);
  EXPECT_EQ(player.RenderFloat(nullptr, 16), 0u);
  EXPECT_EQ(words, std::vector<int16_t>(64, 0x5A5A));
  EXPECT_EQ(floats, std::vector<float>(64, 0.5F));
  EXPECT_EQ(player.Render(words.data(), 32), 32u);

  EXPECT_EQ(player.LoadModule(nullptr, 1084), mireldan::LoadResult::kInvalidArgument);
  EXPECT_TRUE(player.Status().module_loaded) << "a load refused for its arguments changes nothing";
  EXPECT_EQ(player.CheckModule(nullptr, 1084).result, mireldan::LoadResult::kInvalidArgument);
  EXPECT_EQ(player.LoadModule(nullptr, 0), mireldan::LoadResult::kFileTooShort);
}

}  // namespace
