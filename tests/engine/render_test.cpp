// Songs rendered in virtual time: their length from the timer's arithmetic,
// their sound the card's own, brought to another rate without gain, offset
// or change of pitch.
#include "engine/render.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/song.h"
#include "engine/song_trace.h"
#include "engine/sound_file.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

constexpr double kPeriodHz = 1193182.0 / 1193;
constexpr double kCardRateHz = 617400.0 / 20;  // 20 active voices after the card reset
constexpr double kAmigaClockHz = 3546895;      // bytes a second = clock / period
constexpr uint16_t kPeriod = 428;
constexpr int kCycleBytes = 32;
constexpr int kSpeed = 3;

// One looped square wave, symmetric about zero, played from row 0 on
// channel 0 at speed 3: 64 rows of 3 ticks of 20 timer periods.
std::vector<uint8_t> SquareSong() {
  ModuleBuilder builder;
  builder.Sample(1, {.words = 2 * kCycleBytes, .volume = 64, .loop_start = 0, .loop_length = 2 * kCycleBytes});
  builder.Note(0, 0, 0, {1, kPeriod, 0xF, kSpeed});
  std::vector<uint8_t> module = builder.Bytes();
  const size_t at = builder.SampleDataAt(1);
  for (int i = 0; i < 4 * kCycleBytes; ++i) module[at + i] = i % kCycleBytes < kCycleBytes / 2 ? 96 : 256 - 96;
  return module;
}

// The first tick comes in period 21, each next one 20 periods later; the pass
// ends at the tick that would read row 0 again.
constexpr uint32_t PassEnd(int passes) { return 21 + passes * 64 * kSpeed * 20; }

struct Rendered {
  RenderedSong song;
  std::vector<gf1::StereoFrame> frames;
};

Rendered Render(const std::vector<uint8_t>& module, RenderOptions options) {
  Rendered r;
  r.song = RenderSong(module, options,
                      [&](const gf1::StereoFrame* f, size_t n) { r.frames.insert(r.frames.end(), f, f + n); });
  return r;
}

// Rising zero crossings of the left channel per second, over [from, to) s.
double ToneHz(const Rendered& r, double from, double to) {
  const auto begin = static_cast<size_t>(from * r.song.rate_hz), end = static_cast<size_t>(to * r.song.rate_hz);
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = begin + 1; i < end; ++i)
    if (r.frames[i - 1].left < 0 && r.frames[i].left >= 0) {
      if (!crossings++) first = i;
      last = i;
    }
  return (crossings - 1) * static_cast<double>(r.song.rate_hz) / static_cast<double>(last - first);
}

double Mean(const Rendered& r, double from, double to) {
  const auto begin = r.frames.begin() + static_cast<long>(from * r.song.rate_hz);
  const auto end = r.frames.begin() + static_cast<long>(to * r.song.rate_hz);
  return std::accumulate(begin, end, 0.0, [](double sum, const gf1::StereoFrame& f) { return sum + f.left; }) /
         static_cast<double>(end - begin);
}

double Rms(const Rendered& r, double from, double to) {
  const auto begin = r.frames.begin() + static_cast<long>(from * r.song.rate_hz);
  const auto end = r.frames.begin() + static_cast<long>(to * r.song.rate_hz);
  const double sum = std::accumulate(
      begin, end, 0.0, [](double s, const gf1::StereoFrame& f) { return s + static_cast<double>(f.left) * f.left; });
  return std::sqrt(sum / static_cast<double>(end - begin));
}

int Peak(const Rendered& r) {
  int peak = 0;
  for (const gf1::StereoFrame& f : r.frames) peak = std::max({peak, std::abs(f.left), std::abs(f.right)});
  return peak;
}

TEST(RenderTest, LengthFollowsTheTimerPeriodsOfThePasses) {
  const std::vector<uint8_t> module = SquareSong();
  EXPECT_EQ(PlanSong(module, 1, ReplayMode::kSeed).pass_ends, std::vector<uint32_t>{PassEnd(1)});
  EXPECT_EQ(PlanSong(module, 2, ReplayMode::kSeed).pass_ends, (std::vector<uint32_t>{PassEnd(1), PassEnd(2)}));
  struct Case {
    int passes;
    double seconds;
    int rate_hz;
    double expected_seconds;
    double rate_expected;
  };
  const Case cases[] = {
      {1, 0, 48000, PassEnd(1) / kPeriodHz, 48000},   {2, 0, 44100, PassEnd(2) / kPeriodHz, 44100},
      {1, 0, 0, PassEnd(1) / kPeriodHz, kCardRateHz}, {3, 1.5, 48000, 1.5, 48000},  // the seconds end it first
      {1, 100, 22050, PassEnd(1) / kPeriodHz, 22050},                               // the song ends first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.passes << " passes, " << c.seconds << " s, " << c.rate_hz << " Hz");
    const Rendered r = Render(module, {c.passes, c.seconds, c.rate_hz});
    EXPECT_EQ(r.song.rate_hz, std::lround(c.rate_expected));
    // The card renders whole frames of its own: within one of them.
    EXPECT_NEAR(static_cast<double>(r.frames.size()), c.expected_seconds * c.rate_expected,
                c.rate_expected / kCardRateHz + 1);
    EXPECT_EQ(r.song.frames, r.frames.size());
    EXPECT_TRUE(r.song.complete);
  }
}

// The frames decided before a render (they choose between WAV and RF64) are
// never fewer than it writes, and the song's plan brings them down to its
// length when the time asked for is far longer.
TEST(RenderTest, TheFramesDecidedUpFrontHoldTheRender) {
  const std::vector<uint8_t> module = SquareSong();
  struct Case {
    int passes;
    double seconds;
    int rate_hz;
  };
  for (const Case c : {Case{1, 0, 48000}, Case{3, 0, 192000}, Case{2, 1.5, 8000}, Case{1, 300000, 44100}}) {
    SCOPED_TRACE(testing::Message() << c.passes << " passes, " << c.seconds << " s, " << c.rate_hz << " Hz");
    const RenderOptions options{c.passes, c.seconds, c.rate_hz};
    const uint64_t written = Render(module, options).frames.size();
    const uint64_t planned = MaxRenderFrames(module, options, c.rate_hz, 0);
    EXPECT_GE(planned, written);
    EXPECT_LE(planned, written + 2 * static_cast<uint64_t>(c.rate_hz)) << "the song's length, not the time asked";
    EXPECT_GE(MaxRenderFrames(module, options, c.rate_hz, UINT64_MAX), planned) << "without the plan, more";
  }
}

TEST(RenderTest, ResampledSoundKeepsPitchLevelAndZeroOffset) {
  const std::vector<uint8_t> module = SquareSong();
  const Rendered native = Render(module, {1, 0, 0});
  const Rendered resampled = Render(module, {1, 0, 48000});
  // The note sounds from the first tick's phase 5 (period 26) to the end.
  const double from = 0.5, to = 3.5;
  const double expected_hz = kAmigaClockHz / kPeriod / kCycleBytes;  // 259 Hz
  EXPECT_NEAR(ToneHz(native, from, to), expected_hz, 0.005 * expected_hz);
  EXPECT_NEAR(ToneHz(resampled, from, to), ToneHz(native, from, to), 0.001 * expected_hz);

  // The same power; the peaks differ only by the overshoot of a square
  // wave's edges between the card's frames (at most a fifth or so).
  const int peak = Peak(native);
  ASSERT_GT(peak, 1000);
  EXPECT_LT(Peak(resampled), 32767) << "this song is quiet enough not to clip";
  EXPECT_NEAR(Rms(resampled, from, to), Rms(native, from, to), 0.01 * Rms(native, from, to));
  EXPECT_GE(Peak(resampled), peak);
  EXPECT_LE(Peak(resampled), 1.3 * peak);
  // The card's own offset (its idle voices) stays as it is; nothing is added.
  EXPECT_NEAR(Mean(resampled, from, to), Mean(native, from, to), 0.001 * peak);
}

TEST(RenderTest, NativeRateIsTheCardsFramesUnchanged) {
  const std::vector<uint8_t> module = SquareSong();
  std::vector<gf1::StereoFrame> card;
  const auto player = ModuleMachine([&](const gf1::StereoFrame* f, size_t n) { card.insert(card.end(), f, f + n); });
  ASSERT_EQ(player->LoadModule(module), kLoaded);
  player->Play([](const PlayerState&) { return true; }, PassEnd(1));
  const Rendered r = Render(module, {1, 0, 0});
  ASSERT_EQ(r.frames.size(), card.size());
  EXPECT_TRUE(r.frames == card);
}

// The tracker replay's render starts with the first row's sound and lasts as
// the song: 64 rows of 3 ticks of 2.5 / 125 s (the peers' first note is at
// 0 ms and their song as long). Within 1 ms at the start, 2 ms at the end.
TEST(RenderTest, TrackerRenderIsTheSongsTime) {
  const Rendered r = Render(SquareSong(), {.passes = 1, .rate_hz = 48000, .replay = {.mode = ReplayMode::kTracker}});
  size_t first = 0;
  while (first < r.frames.size() && std::abs(r.frames[first].left) < 1000) ++first;
  EXPECT_LT(first / 48000.0, 0.001);
  EXPECT_NEAR(r.frames.size() / 48000.0, 64 * kSpeed * 2.5 / 125, 0.002);
  // The seed replay keeps its own: the first tick after a tick's time.
  EXPECT_NEAR(Render(SquareSong(), {1, 0, 48000}).frames.size() / 48000.0, PassEnd(1) / kPeriodHz, 0.0001);
}

// Volume 0 is the card's silence in the tracker replay, not its quietest
// step (-67 dB of full scale): C00 on row 1 leaves nothing above -90 dBFS
// once the ramp down is done, neither the note nor the offset of the voices
// the song leaves idle (sixteen at -67 dB would hold -45 dBFS).
TEST(RenderTest, TrackerVolumeZeroIsSilence) {
  ModuleBuilder builder;
  builder.Sample(1, {.words = 2 * kCycleBytes, .volume = 64, .loop_start = 0, .loop_length = 2 * kCycleBytes});
  builder.Note(0, 0, 0, {1, kPeriod, 0xF, kSpeed});
  builder.Note(0, 1, 0, {0, 0, 0xC, 0x00});
  std::vector<uint8_t> module = builder.Bytes();
  const size_t at = builder.SampleDataAt(1);
  for (int i = 0; i < 4 * kCycleBytes; ++i) module[at + i] = i % kCycleBytes < kCycleBytes / 2 ? 127 : 128;
  const Rendered r = Render(module, {.passes = 1, .rate_hz = 0, .replay = {.mode = ReplayMode::kTracker}});
  const double tick_s = 2.5 / 125;
  EXPECT_GT(20 * std::log10(Rms(r, 0.2 * tick_s, 2.8 * tick_s) / 32768), -30) << "the note sounds before";
  EXPECT_LT(20 * std::log10(Rms(r, 3.5 * tick_s, 60 * tick_s) / 32768 + 1e-12), -90);
}

// On one processor the stages after the card run inline instead of on a
// thread of their own: the same frames either way, through the listener's
// mix and the converter.
TEST(RenderTest, OneProcessorRendersTheSameFrames) {
  const std::vector<uint8_t> module = SquareSong();
  const RenderOptions options{.passes = 1, .replay = {.mode = ReplayMode::kTracker, .stereo_percent = 70}};
  const Rendered threaded = Render(module, options);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const Rendered on_one = Render(module, options);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_GT(threaded.frames.size(), 48000u);
  EXPECT_EQ(on_one.song.frames, threaded.song.frames);
  EXPECT_TRUE(on_one.frames == threaded.frames);
}

// Sound files read back with libsndfile: what was written, at the rate
// asked, mono as the halved sum of left and right.
TEST(SoundFileTest, WritesWhatItIsGiven) {
  const std::vector<gf1::StereoFrame> frames = {{0, 0},        {32767, 32767}, {-32768, -32768},
                                                {1000, -1000}, {3, 4},         {-3, -4}};
  const std::string directory = testing::TempDir();
  struct Case {
    const char* name;
    bool mono;
    int format;
  };
  for (const Case& c : {Case{"s.wav", false, SF_FORMAT_WAV}, Case{"m.WAV", true, SF_FORMAT_WAV},
                        Case{"s.flac", false, SF_FORMAT_FLAC}, Case{"m.flac", true, SF_FORMAT_FLAC}}) {
    SCOPED_TRACE(c.name);
    const std::string path = directory + "/" + c.name;
    std::string reason;
    auto file = SoundFile::Create(path, 30870, c.mono, 0, reason);
    ASSERT_TRUE(file) << reason;
    file->Write(frames.data(), frames.size());
    ASSERT_TRUE(file->Close(reason)) << reason;

    SF_INFO info{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_TRUE(in);
    EXPECT_EQ(info.samplerate, 30870);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.format);
    EXPECT_EQ(info.channels, c.mono ? 1 : 2);
    std::vector<short> got(frames.size() * info.channels + 8);
    EXPECT_EQ(sf_readf_short(in, got.data(), static_cast<sf_count_t>(frames.size()) + 4),
              static_cast<sf_count_t>(frames.size()));
    sf_close(in);
    for (size_t i = 0; i < frames.size(); ++i) {
      if (c.mono) {
        EXPECT_EQ(got[i], (frames[i].left + frames[i].right) / 2);
      } else {
        EXPECT_EQ(got[2 * i], frames[i].left);
        EXPECT_EQ(got[2 * i + 1], frames[i].right);
      }
    }
    unlink(path.c_str());
  }
  std::string reason;
  EXPECT_FALSE(SoundFile::Create(directory + "/song.mp3", 48000, false, 0, reason));
  EXPECT_FALSE(SoundFile::Create(directory + "/no/such/dir/song.wav", 48000, false, 0, reason));
  EXPECT_FALSE(reason.empty());
}

// A WAV is the very file libsndfile writes for the same frames: every
// program that reads one of ours sees what it saw before.
TEST(SoundFileTest, AWavIsLibsndfilesBytes) {
  std::vector<gf1::StereoFrame> frames(70001);
  for (size_t i = 0; i < frames.size(); ++i)
    frames[i] = {static_cast<int16_t>(i * 7919), static_cast<int16_t>(32767 - static_cast<int16_t>(i * 104729))};
  const auto bytes = [](const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::string all;
    for (int c; in && (c = std::fgetc(in)) != EOF;) all.push_back(static_cast<char>(c));
    if (in) std::fclose(in);
    return all;
  };
  const std::string ours = testing::TempDir() + "/ours.wav", theirs = testing::TempDir() + "/theirs.wav";
  struct Case {
    int rate_hz;
    bool mono;
    size_t frames;
  };
  for (const Case& c : {Case{48000, false, 70001}, Case{44100, true, 70001}, Case{30870, false, 1}, Case{8000, true, 0},
                        Case{192000, false, 65536}}) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << (c.mono ? " mono " : " stereo ") << c.frames);
    std::string reason;
    auto file = SoundFile::Create(ours, c.rate_hz, c.mono, c.frames, reason);
    ASSERT_TRUE(file) << reason;
    // In pieces of odd sizes, as a render hands them on.
    for (size_t done = 0; done < c.frames;) {
      const size_t n = std::min<size_t>(c.frames - done, 1 + done % 5003);
      file->Write(frames.data() + done, n);
      done += n;
    }
    ASSERT_TRUE(file->Close(reason)) << reason;

    SF_INFO info{};
    info.samplerate = c.rate_hz;
    info.channels = c.mono ? 1 : 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(theirs.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(out);
    std::vector<short> samples;
    for (size_t i = 0; i < c.frames; ++i) {
      if (c.mono) {
        samples.push_back(static_cast<short>((frames[i].left + frames[i].right) / 2));
      } else {
        samples.push_back(frames[i].left);
        samples.push_back(frames[i].right);
      }
    }
    EXPECT_EQ(sf_writef_short(out, samples.data(), static_cast<sf_count_t>(c.frames)),
              static_cast<sf_count_t>(c.frames));
    sf_close(out);
    const std::string got = bytes(ours), expected = bytes(theirs);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    unlink(ours.c_str());
    unlink(theirs.c_str());
  }
}

// A file whose writing does not finish is not left behind.
TEST(SoundFileTest, AnUnclosedFileIsRemoved) {
  const std::string path = testing::TempDir() + "/unfinished.wav";
  std::string reason;
  SoundFile::Create(path, 48000, false, 0, reason).reset();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace mireldan
