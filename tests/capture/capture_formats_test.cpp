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

TEST(CaptureExact, GifDecodesToTheFramesWithDelaysOnTheRetraceTimes) {
  const WorkDirectory work("gif");
  const std::string& directory = work.Path();
  const RunResult run = RunCapture(directory, {"--no-music", kKey, "--size=320x240", "--frames=f", "show.gif"});
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::vector<ListedFrame> frames = ReadListing(directory + "/f");
  DecodedFrames decoded(directory + "/show.gif", 320, 240);
  size_t n = 0;
  for (const Rgb* frame; (frame = decoded.Next()) != nullptr; ++n) {
    ASSERT_LT(n, frames.size());
    ASSERT_TRUE(*frame == Scaled(ReadIndexedPng(directory + "/f/" + frames[n].file), 320, 240)) << frames[n].file;
  }
  EXPECT_EQ(n, frames.size());

  const std::vector<int> delays = GifDelays(ReadFile(directory + "/show.gif"));
  ASSERT_EQ(delays.size(), frames.size());
  int64_t shown_ms = 0;
  double worst_ms = 0;
  for (size_t k = 0; k < delays.size(); ++k) {
    shown_ms += 10 * delays[k];
    worst_ms = std::max(worst_ms, std::abs(double(shown_ms) - double(frames[k].end) / 1e9));
  }
  EXPECT_LE(worst_ms, 10) << "the delays drift from the retraces";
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

}  // namespace
}  // namespace mireldan
