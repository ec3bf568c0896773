// What a capture writes besides the real-rate video: exact pictures (lossless
// video, a GIF, a constant rate), the music it plays and the font it draws
// the text screen with. Every picture is checked against the PNG frames of
// the same run, scaled here on their own terms: the 4:3 rectangle centred in
// the size, each output pixel the source pixel at floor(x * source / rectangle).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/capture/capture_run.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

using Rgb = std::vector<uint8_t>;  // a whole frame, 3 bytes a pixel, top row first

struct Rectangle {
  int x, y, width, height;
};
Rectangle PictureIn(int width, int height) {
  if (width * 3 > height * 4) return {(width - height * 4 / 3) / 2, 0, height * 4 / 3, height};
  return {0, (height - width * 3 / 4) / 2, width, width * 3 / 4};
}

Rgb Scaled(const IndexedImage& frame, int width, int height) {
  const Rectangle picture = PictureIn(width, height);
  Rgb out(size_t(width) * height * 3, 0);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const auto& colour = frame.palette[frame.At(x * frame.width / picture.width, y * frame.height / picture.height)];
      std::copy(colour.begin(), colour.end(), out.begin() + (size_t(picture.y + y) * width + picture.x + x) * 3);
    }
  return out;
}

// The file's frames as ffmpeg decodes them, every one (no frames dropped or
// repeated to a rate), one at a time.
class DecodedFrames {
 public:
  DecodedFrames(const std::string& path, int width, int height)
      : pipe_(popen(("ffmpeg -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -").c_str(),
                    "r")),
        frame_(size_t(width) * height * 3) {}
  ~DecodedFrames() {
    if (pipe_) pclose(pipe_);
  }
  const Rgb* Next() {
    return pipe_ && std::fread(frame_.data(), 1, frame_.size(), pipe_) == frame_.size() ? &frame_ : nullptr;
  }

 private:
  FILE* pipe_;
  Rgb frame_;
};

std::string Probed(const std::string& path, const std::string& entries) {
  FILE* pipe = popen(
      ("ffprobe -v error -select_streams v -show_entries " + entries + " -of csv=p=0 '" + path + "'").c_str(), "r");
  std::string text;
  char chunk[256];
  for (size_t got; pipe && (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
  if (pipe) pclose(pipe);
  text.erase(text.find_last_not_of("\r\n,") + 1);
  return text;
}

// The frame on the screen at `when`.
size_t FrameAt(const std::vector<ListedFrame>& frames, double when) {
  const auto at = std::upper_bound(frames.begin(), frames.end(), when,
                                   [](double t, const ListedFrame& f) { return t < double(f.start); });
  return size_t(at - frames.begin()) - 1;
}

constexpr char kKey[] = "--key-at=30";

TEST(CaptureExact, LosslessVideoDecodesToTheScaledFramesAtTheirOwnTimesOrAConstantRate) {
  struct Case {
    const char* file;
    int width, height, rate;  // 0: the frames' own times
    const char* codec;
  };
  const WorkDirectory work("lossless");
  const std::string& directory = work.Path();
  // Bars left and right, bars above and below.
  for (const Case c : {Case{"show.mp4", 480, 240, 0, "h264"}, Case{"show.mkv", 320, 320, 60, "ffv1"}}) {
    std::filesystem::remove_all(directory + "/f");
    const std::string size = "--size=" + std::to_string(c.width) + "x" + std::to_string(c.height);
    std::vector<std::string> arguments = {"--no-music", kKey, "--lossless", size, "--frames=f", c.file};
    if (c.rate) arguments.insert(arguments.begin(), "--fps=" + std::to_string(c.rate));
    const RunResult run = RunCapture(directory, arguments);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<ListedFrame> frames = ReadListing(directory + "/f");
    const std::string path = directory + "/" + c.file;
    EXPECT_EQ(Probed(path, "stream=codec_name"), c.codec);
    const double end = double(frames.back().end) / 1e12;
    // Frame k of a constant rate is the one on the screen at k / rate; at
    // their own times, each frame and then the last once more, at the end.
    const size_t count = c.rate ? size_t(std::ceil(end * c.rate)) : frames.size() + 1;
    if (c.rate) {
      EXPECT_EQ(Probed(path, "stream=r_frame_rate"), std::to_string(c.rate) + "/1");
    }
    DecodedFrames decoded(path, c.width, c.height);
    size_t n = 0, shown = size_t(-1);
    Rgb expected;
    for (const Rgb* frame; (frame = decoded.Next()) != nullptr; ++n) {
      ASSERT_LT(n, count) << c.file;
      const size_t on_screen = c.rate ? FrameAt(frames, n * 1e12 / c.rate) : std::min(n, frames.size() - 1);
      if (on_screen != shown)
        expected = Scaled(ReadIndexedPng(directory + "/f/" + frames[on_screen].file), c.width, c.height),
        shown = on_screen;
      ASSERT_TRUE(*frame == expected) << c.file << " frame " << n << " (" << frames[on_screen].file << ")";
    }
    EXPECT_EQ(n, count) << c.file;
  }
}

// A GIF's blocks, as far as its frames' delays: hundredths of a second each.
std::vector<int> GifDelays(const std::vector<uint8_t>& gif) {
  std::vector<int> delays;
  size_t at = 13;
  if (gif.size() < at) return delays;
  if (gif[10] & 0x80) at += 3u << ((gif[10] & 7) + 1);
  const auto skip_sub_blocks = [&] {
    while (at < gif.size() && gif[at]) at += gif[at] + 1u;
    ++at;
  };
  while (at < gif.size() && gif[at] != 0x3B) {
    if (gif[at] == 0x21) {
      if (gif[at + 1] == 0xF9) delays.push_back(gif[at + 4] | gif[at + 5] << 8);
      at += 2;
      skip_sub_blocks();
    } else if (gif[at] == 0x2C) {
      const uint8_t flags = gif[at + 9];
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      ++at;  // the code size
      skip_sub_blocks();
    } else {
      ADD_FAILURE() << "unknown GIF block " << int(gif[at]) << " at " << at;
      break;
    }
  }
  return delays;
}

// A GIF plays in a browser as it was made only with delays of two
// hundredths or more: by default one frame every 2/100 s, 320 x 240, each the
// picture on the screen at its time, exactly.
TEST(CaptureExact, DefaultGifIsFiftyFramesASecondOfTheScreenAtTheirTimes) {
  const WorkDirectory work("gif");
  const std::string& directory = work.Path();
  const RunResult run = RunCapture(directory, {"--no-music", kKey, "--frames=f", "show.gif"});
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::vector<ListedFrame> frames = ReadListing(directory + "/f");
  constexpr int kRate = 50;
  const size_t count = size_t(std::ceil(double(frames.back().end) / 1e12 * kRate));
  DecodedFrames decoded(directory + "/show.gif", 320, 240);
  size_t n = 0, shown = size_t(-1);
  Rgb expected;
  for (const Rgb* frame; (frame = decoded.Next()) != nullptr; ++n) {
    ASSERT_LT(n, count);
    const size_t on_screen = FrameAt(frames, n * 1e12 / kRate);
    if (on_screen != shown)
      expected = Scaled(ReadIndexedPng(directory + "/f/" + frames[on_screen].file), 320, 240), shown = on_screen;
    ASSERT_TRUE(*frame == expected) << "frame " << n << " (" << frames[on_screen].file << ")";
  }
  EXPECT_EQ(n, count);
  const std::vector<int> delays = GifDelays(ReadFile(directory + "/show.gif"));
  EXPECT_EQ(delays.size(), count);
  EXPECT_EQ(std::count(delays.begin(), delays.end(), 100 / kRate), std::ptrdiff_t(delays.size()));
}

// Over 50 frames a second a GIF's delays would go under two hundredths;
// under it they land on the frames' times.
TEST(CaptureExact, GifRatesOverFiftyAreRefusedAndOthersKeepTheirTimes) {
  const WorkDirectory work("gif-rate");
  const std::string& directory = work.Path();
  const RunResult run = RunCapture(directory, {"--fps=51", "show.gif"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors.rfind("mireldan-capture: ", 0), 0u) << run.errors;
  EXPECT_FALSE(std::filesystem::exists(directory + "/show.gif"));
  // At 30 a second the delays alternate 3 and 4 hundredths, never drifting.
  ASSERT_EQ(RunCapture(directory, {"--no-music", kKey, "--fps=30", "--frames=f", "show.gif"}).status, 0);
  const std::vector<ListedFrame> frames = ReadListing(directory + "/f");
  const std::vector<int> delays = GifDelays(ReadFile(directory + "/show.gif"));
  ASSERT_EQ(delays.size(), size_t(std::ceil(double(frames.back().end) / 1e12 * 30)));
  int64_t shown_ms = 0;
  for (size_t k = 0; k < delays.size(); ++k) {
    ASSERT_GE(delays[k], 3) << k;
    ASSERT_LE(delays[k], 4) << k;
    shown_ms += 10 * delays[k];
    ASSERT_NEAR(double(shown_ms), (k + 1) * 1000.0 / 30, 5) << k;
  }
}

std::vector<uint8_t> Tune() {
  return ModuleBuilder().Sample(1, {.words = 4000, .volume = 64}).Note(0, 0, 0, {.sample = 1, .period = 428}).Bytes();
}

TEST(CaptureMusic, AShowWithoutMusicSaysWhyAndModulePlaysTheFileNamed) {
  const WorkDirectory work("music");
  const std::string& directory = work.Path();
  std::filesystem::create_directories(directory + "/tunes");
  WriteFile(directory + "/tunes/tune.mod", Tune());
  std::vector<uint8_t> cut_short = Tune();
  cut_short.resize(1100);
  WriteFile(directory + "/tunes/short.mod", cut_short);
  struct Case {
    std::vector<std::string> module;
    std::string errors;
    bool sound;
  };
  for (const Case& c : {
           Case{{}, "mireldan-capture: no music: kel-chip.mod did not open; the show ran silent\n", false},
           Case{{"--module=tunes/short.mod"},
                "mireldan-capture: no music: the player refused tunes/short.mod: it ends within its header or the "
                "patterns its song plays; the "
                "show ran silent\n",
                false},
           Case{{"--module=tunes/tune.mod"}, "", true},
       }) {
    std::vector<std::string> arguments = c.module;
    arguments.insert(arguments.end(), {kKey, "--wav=show.wav"});
    const RunResult run = RunCapture(directory, arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, c.errors);
    const Sound sound = ReadWav(directory + "/show.wav");
    const bool loud = std::any_of(sound.samples.begin(), sound.samples.end(),
                                  [&](int16_t s) { return std::abs(s - sound.samples[0]) > 8; });
    EXPECT_EQ(loud, c.sound) << (c.module.empty() ? "no module" : c.module[0]);
  }
}

// The VGA's own 8 x 16 'C' (the character ROM's, which the VGA-style console
// font copies), in the prompt's first cell; the ninth column is blank.
constexpr uint8_t kVgaC[16] = {0x00, 0x00, 0x3C, 0x66, 0xC2, 0xC0, 0xC0, 0xC0,
                               0xC0, 0xC2, 0x66, 0x3C, 0x00, 0x00, 0x00, 0x00};

TEST(CaptureFont, TheTextScreenIsDrawnInTheVgaFontWithNoFontFilesAtHand) {
  const WorkDirectory work("font");
  const std::string& directory = work.Path();
  std::filesystem::create_directories(directory + "/no-fonts");
  // The console fonts out of sight, in a mount namespace of the run's own.
  const std::string command = "cd '" + directory + "' && unshare --mount sh -c \"mount --bind no-fonts " +
                              "/usr/share/consolefonts && ls /usr/share/consolefonts | wc -l > fonts-seen && exec " +
                              MIRELDAN_CAPTURE + " --no-music --key-at=1 --frames=f\" 2>errors";
  if (std::system(command.c_str()) != 0) {
    const std::vector<uint8_t> errors = ReadFile(directory + "/errors");
    if (!std::filesystem::exists(directory + "/fonts-seen"))
      GTEST_SKIP() << "no mount namespace here: " << std::string(errors.begin(), errors.end());
    FAIL() << std::string(errors.begin(), errors.end());
  }
  const std::vector<uint8_t> seen = ReadFile(directory + "/fonts-seen");
  ASSERT_EQ(std::string(seen.begin(), seen.end()), "0\n");
  const IndexedImage prompt = ReadIndexedPng(directory + "/f/000001.png");
  for (int line = 0; line < 16; ++line) {
    uint16_t dots = 0;
    for (int x = 0; x < 9; ++x) dots = uint16_t(dots << 1 | (prompt.At(x, line) != 0));
    EXPECT_EQ(dots, kVgaC[line] << 1) << "line " << line;
  }
}

// ffprobe's entries for a file, one "key=value" a line.
std::string ProbedEntries(const std::string& path, const std::string& entries) {
  FILE* pipe = popen(
      ("ffprobe -v error -show_entries " + entries + " -of default=noprint_wrappers=1 '" + path + "'").c_str(), "r");
  std::string text;
  char chunk[256];
  for (size_t got; pipe && (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
  if (pipe) pclose(pipe);
  return text;
}

// The values of `key` in ffprobe's lines, in order.
std::vector<double> Values(const std::string& lines, const std::string& key) {
  std::vector<double> values;
  for (size_t at = 0; (at = lines.find(key + "=", at)) != std::string::npos; at += key.size()) {
    if (at && lines[at - 1] != '\n') continue;
    values.push_back(std::atof(lines.c_str() + at + key.size() + 1));
  }
  return values;
}

// Each stream's length: its duration, or Matroska's "00:00:08.123000000" tag.
std::vector<double> StreamSeconds(const std::string& path) {
  FILE* pipe = popen(
      ("ffprobe -v error -show_entries stream=duration:stream_tags=DURATION -of csv=p=0 '" + path + "'").c_str(), "r");
  std::vector<double> seconds;
  char line[256];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    int hours = 0, minutes = 0;
    double tagged = 0;
    const char* tag = std::strchr(line, ',');
    if (std::strncmp(line, "N/A", 3) == 0 && tag && std::sscanf(tag + 1, "%d:%d:%lf", &hours, &minutes, &tagged) == 3)
      seconds.push_back(hours * 3600 + minutes * 60 + tagged);
    else
      seconds.push_back(std::atof(line));
  }
  if (pipe) pclose(pipe);
  return seconds;
}

// The movie's length is the streams' length: players stop there. Each
// container here, its name in any case; the tracks flagged for a player to
// pick by itself; WebM's pictures from 0, Opus's pre-skip before its first
// sound.
TEST(CaptureLength, TheFileLastsAsLongAsItsStreamsAndItsTracksAreTheDefaults) {
  const WorkDirectory work("length");
  const std::string& directory = work.Path();
  WriteFile(directory + "/kel-chip.mod", Tune());
  ASSERT_EQ(RunCapture(directory, {kKey, "--frames=f"}).status, 0);
  const double show_s = double(ReadListing(directory + "/f").back().end) / 1e12;
  struct Case {
    const char* file;
    const char* audio_codec;
    double audio_frame_s;  // the sound ends on a whole frame of the codec
  };
  for (const Case c : {Case{"show.MP4", "aac", 1024 / 48000.0}, Case{"show.Mkv", "flac", 0.001},
                       Case{"show.webm", "opus", 960 / 48000.0}}) {
    SCOPED_TRACE(c.file);
    const RunResult run = RunCapture(directory, {kKey, "--size=320x240", c.file});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string path = directory + "/" + c.file;
    const std::string streams =
        ProbedEntries(path, "stream=codec_name,start_time,duration:stream_tags=DURATION:stream_disposition=default");
    EXPECT_NE(streams.find("codec_name=" + std::string(c.audio_codec)), std::string::npos) << streams;
    EXPECT_EQ(Values(streams, "DISPOSITION:default"), (std::vector<double>{1, 1})) << streams;
    const std::vector<double> lengths = StreamSeconds(path);
    ASSERT_EQ(lengths.size(), 2u) << streams;
    EXPECT_NEAR(lengths[0], show_s, 0.001) << "the pictures";
    EXPECT_NEAR(lengths[1], show_s, c.audio_frame_s) << "the sound";
    const std::vector<double> starts = Values(streams, "start_time");
    ASSERT_EQ(starts.size(), 2u) << streams;
    EXPECT_EQ(starts[0], 0) << "the pictures";
    const double movie_s = Values(ProbedEntries(path, "format=duration"), "duration").at(0);
    EXPECT_NEAR(movie_s, std::max(lengths[0], lengths[1]), 0.001);
  }
}

// The encoders' threads and slices follow the frame size, never the
// processors: one processor and four give the same bytes.
TEST(CaptureBytes, TheSameUnderOneProcessorAndUnderFour) {
  if (ProcessorsHere() < 4) GTEST_SKIP() << "needs four processors";
  const WorkDirectory work("processors");
  const std::string& directory = work.Path();
  WriteFile(directory + "/kel-chip.mod", Tune());
  for (const std::vector<std::string>& asked : {std::vector<std::string>{"show.mkv"},
                                                {"show.mp4"},
                                                {"--lossless", "show.mp4"},
                                                {"--lossless", "show.mkv"},
                                                {"show.webm"},
                                                {"show.gif"}}) {
    const std::string& file = asked.back();
    SCOPED_TRACE(asked.front());
    std::vector<std::string> arguments = {kKey, "--size=640x480"};
    arguments.insert(arguments.end(), asked.begin(), asked.end());
    std::vector<uint8_t> bytes[2];
    for (const int processors : {1, 4}) {
      const RunResult run = RunCapture(directory, arguments, RunSetting{.processors = processors});
      ASSERT_EQ(run.status, 0) << run.errors;
      bytes[processors == 4] = ReadFile(directory + "/" + file);
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[0] == bytes[1]) << file << " differs between one processor and four";
  }
}

// --from and --to (or --seconds) record a part of the show: the frames on
// the screen in it, their times from its start, the sound of it to the
// sample, and every file as long as the part.
TEST(CapturePart, FromAndToRecordThatPartOfTheShowInEveryFormat) {
  const WorkDirectory work("part");
  const std::string& directory = work.Path();
  WriteFile(directory + "/kel-chip.mod", Tune());
  ASSERT_EQ(RunCapture(directory, {"--key-at=120", "--frames=all", "--wav=all.wav"}).status, 0);
  const std::vector<ListedFrame> all = ReadListing(directory + "/all");
  const Sound whole = ReadWav(directory + "/all.wav");
  constexpr double kFromS = 1.25, kToS = 2.0;
  const uint64_t from = uint64_t(kFromS * 1e12), to = uint64_t(kToS * 1e12);

  for (const char* length : {"--to=2", "--seconds=0.75"}) {
    SCOPED_TRACE(length);
    std::filesystem::remove_all(directory + "/part");
    const RunResult run =
        RunCapture(directory, {"--key-at=120", "--from=1.25", length, "--frames=part", "--wav=part.wav"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<ListedFrame> part = ReadListing(directory + "/part");
    std::vector<const ListedFrame*> in_part;
    for (const ListedFrame& frame : all)
      if (frame.end > from && frame.start < to) in_part.push_back(&frame);
    ASSERT_EQ(part.size(), in_part.size());
    for (size_t n = 0; n < part.size(); ++n) {
      EXPECT_EQ(part[n].start, std::max(in_part[n]->start, from) - from) << n;
      EXPECT_EQ(part[n].end, std::min(in_part[n]->end, to) - from) << n;
      const IndexedImage got = ReadIndexedPng(directory + "/part/" + part[n].file);
      const IndexedImage was = ReadIndexedPng(directory + "/all/" + in_part[n]->file);
      EXPECT_TRUE(got.pixels == was.pixels && got.palette == was.palette) << part[n].file;
    }
    const Sound sound = ReadWav(directory + "/part.wav");
    const size_t first = size_t(kFromS * 48000) * 2, end = size_t(kToS * 48000) * 2;
    ASSERT_EQ(sound.samples.size(), end - first);
    EXPECT_TRUE(std::equal(sound.samples.begin(), sound.samples.end(), whole.samples.begin() + first));
  }

  constexpr double kEffectFrameS = 808 * 524 / 25.175e6;
  for (const char* file : {"part.mkv", "part.mp4", "part.webm", "part.gif"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(RunCapture(directory, {"--key-at=120", "--size=320x240", "--from=1.25", "--to=2", file}).status, 0);
    const double movie_s = Values(ProbedEntries(directory + "/" + file, "format=duration"), "duration").at(0);
    EXPECT_NEAR(movie_s, kToS - kFromS, kEffectFrameS);
  }
}

}  // namespace
}  // namespace mireldan
