// mireldan-capture end to end: the show run in virtual time to PNG frames
// and a WAV, then one short video. Times come from the VGA's registers, the
// pixels and colours of the first frames from the effect's own figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/pictures.h"
#include "intro/closing_text.h"
#include "tests/capture/capture_run.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

// Line times of the two modes: mode 3 as the BIOS sets it (28.322 MHz, 900
// dots, 449 lines, retrace from line 412) and the tuned effect mode
// (25.175 MHz, 808 dots, 524 lines, retrace from line 442).
constexpr double kTextLine = 900 / 28.322e6 * 1e12, kEffectLine = 808 / 25.175e6 * 1e12;
constexpr double kTextFrame = 449 * kTextLine, kEffectFrame = 524 * kEffectLine;
constexpr double kTextRetrace = 412 * kTextLine, kEffectRetrace = 442 * kEffectLine;
constexpr double kHold = 3e12;
constexpr int kPromptFrames = 2, kScrollAway = 51, kHeld = 301, kFade = 64;
constexpr int kTextFrames = kPromptFrames + kScrollAway;
constexpr char kPromptLine[] = "C:\\>mireldan";

// The timer's first tick falls in the 21st period of 1193 counts after
// StartMusic, and phase 5 starts the note in the 5th period after it.
constexpr double kFirstNoteSeconds = 26 * 1193 / 1193182.0;

uint8_t To8Bit(uint8_t level) { return static_cast<uint8_t>(level << 2 | level >> 4); }
std::array<uint8_t, 3> Colour(uint8_t red, uint8_t green, uint8_t blue) {
  return {To8Bit(red), To8Bit(green), To8Bit(blue)};
}

// A module whose first row starts a loud note at once.
std::vector<uint8_t> FirstNoteModule() {
  return ModuleBuilder().Sample(1, {.words = 4000, .volume = 64}).Note(0, 0, 0, {.sample = 1, .period = 428}).Bytes();
}

// Where the show's frames start and end, from the register timing alone.
std::vector<std::pair<double, double>> ExpectedTimes(int effect_frames) {
  std::vector<std::pair<double, double>> times;
  double at = 0, retrace = kTextRetrace;
  for (int n = 0; n < kTextFrames - 1; ++n, retrace += kTextFrame) times.push_back({at, retrace}), at = retrace;
  // The effect mode set restarts the beam; the last line feed stays up until
  // the new mode's first retrace, and so on.
  retrace = at + kEffectRetrace;
  times.push_back({at, retrace});
  at = retrace;
  const int effect_mode_frames = effect_frames + kHeld + kFade;
  for (int n = 0; n < effect_mode_frames - 1; ++n) times.push_back({at, at + kEffectFrame}), at += kEffectFrame;
  const double program_end = at;
  times.push_back({at, at + kTextRetrace});
  times.push_back({at + kTextRetrace, program_end + kHold});
  return times;
}

bool AllBlack(const IndexedImage& image) {
  return std::all_of(image.palette.begin(), image.palette.end(), [](const std::array<uint8_t, 3>& c) {
    return c == std::array<uint8_t, 3>{0, 0, 0};
  });
}

// Whether any dot of text cell row `row`, columns [first, last), is lit.
bool Ink(const IndexedImage& text, int row, int first, int last) {
  for (int y = 16 * row; y < 16 * row + 16; ++y)
    for (int x = 9 * first; x < 9 * last; ++x)
      if (text.At(x, y) != 0) return true;
  return false;
}

class Capture : public ::testing::Test {
 protected:
  // One show with music to frames and WAV, shared by the tests that read it.
  static void SetUpTestSuite() {
    work_ = new WorkDirectory("show");
    directory_ = &work_->Path();
    WriteFile(*directory_ + "/kel-chip.mod", FirstNoteModule());
    const RunResult run = RunCapture(*directory_, {"--frames=frames", "--wav=show.wav"});
    ASSERT_EQ(run.status, 0) << run.errors;
    frames_ = new std::vector<ListedFrame>(ReadListing(*directory_ + "/frames"));
  }
  static void TearDownTestSuite() {
    delete frames_;
    delete work_;
  }
  static IndexedImage Frame(int number) {
    return ReadIndexedPng(*directory_ + "/frames/" + (*frames_)[number - 1].file);
  }

  static WorkDirectory* work_;
  static const std::string* directory_;
  static std::vector<ListedFrame>* frames_;
};
WorkDirectory* Capture::work_;
const std::string* Capture::directory_;
std::vector<ListedFrame>* Capture::frames_;

TEST_F(Capture, FramesFollowThePhasesAtTheirRealTimes) {
  const auto expected = ExpectedTimes(3600);
  ASSERT_EQ(frames_->size(), expected.size());
  for (size_t n = 0; n < frames_->size(); ++n) {
    const ListedFrame& frame = (*frames_)[n];
    const bool effect = n >= size_t(kTextFrames) && n < frames_->size() - 1;
    EXPECT_EQ(frame.mode, effect ? "effect" : "text") << frame.file;
    EXPECT_EQ(frame.file, (std::to_string(1000000 + n + 1)).substr(1) + ".png");
    EXPECT_NEAR(double(frame.start), expected[n].first, 1000) << frame.file;
    EXPECT_NEAR(double(frame.end), expected[n].second, 1000) << frame.file;
    if (n) {
      EXPECT_EQ(frame.start, (*frames_)[n - 1].end) << frame.file;
    }
  }
}

TEST_F(Capture, TextScreenShowsThePromptScrollsAwayAndEndsWithTheClosingText) {
  for (int n = 1; n <= kTextFrames; ++n) {
    const IndexedImage text = Frame(n);
    ASSERT_EQ(text.width, 720);
    ASSERT_EQ(text.height, 400);
    EXPECT_EQ(text.palette[7], Colour(42, 42, 42));
    // The cursor starts below the prompt; 23 line feeds bring it to the
    // bottom line, the 24th scrolls the prompt out.
    const int line_feeds = std::max(0, n - kPromptFrames);
    EXPECT_EQ(Ink(text, 0, 0, sizeof kPromptLine - 1), line_feeds <= 23) << "frame " << n;
    EXPECT_FALSE(Ink(text, 0, sizeof kPromptLine - 1, 80)) << "frame " << n;
    EXPECT_FALSE(Ink(text, 1, 0, 80) || Ink(text, 24, 0, 80)) << "frame " << n;
  }
  const IndexedImage closing = Frame(static_cast<int>(frames_->size()));
  for (int row = 0; row < 25; ++row) {
    const int length = row < int(ClosingText.size()) ? int(ClosingText[row].size()) : 0;
    EXPECT_EQ(Ink(closing, row, 0, std::max(length, 1)), length > 0) << "row " << row;
    EXPECT_FALSE(Ink(closing, row, length, 80)) << "row " << row;
  }
}

TEST_F(Capture, EffectFramesCarryThePlasmaColoursPictureAndFade) {
  struct Pixel {
    int frame, x, y;
    uint8_t value;
  };
  // Plasma cells outside the logo's rectangle, first and second frame.
  for (const Pixel p : {Pixel{1, 0, 0, 116},
                        {1, 1, 1, 116},
                        {1, 2, 0, 117},
                        {1, 319, 0, 127},
                        {1, 0, 199, 61},
                        {1, 319, 199, 79},
                        {1, 160, 180, 94},
                        {2, 0, 0, 118},
                        {2, 319, 0, 130},
                        {2, 0, 199, 60},
                        {2, 319, 199, 78}})
    EXPECT_EQ(Frame(kTextFrames + p.frame).At(p.x, p.y), p.value) << "frame " << p.frame << " at " << p.x << "," << p.y;

  struct Entry {
    int frame, index;
    std::array<uint8_t, 3> colour;
  };
  for (const Entry e : {Entry{1, 16, Colour(8, 17, 21)},
                        {1, 18, Colour(8, 16, 20)},
                        {1, 100, Colour(3, 19, 5)},
                        {1, 224, Colour(19, 6, 18)},
                        {2, 18, Colour(7, 15, 21)},
                        {1, 1, Colour(15, 5, 2)},
                        {1, 9, Colour(63, 63, 63)},
                        {1, 12, Colour(63, 20, 20)},
                        {1, 14, Colour(23, 10, 0)},
                        {1, 225, Colour(0, 0, 0)},
                        {1, 255, Colour(0, 0, 0)}})
    EXPECT_EQ(Frame(kTextFrames + e.frame).palette[e.index], e.colour) << "frame " << e.frame << " entry " << e.index;

  // The 3600th effect frame is overwritten by the picture as soon as it is up;
  // the picture stays through the hold and the fade.
  const int first_held = kTextFrames + 3600 + 1, first_fade = first_held + kHeld, last_fade = first_fade + kFade - 1;
  for (const int n : {first_held - 1, first_held, first_fade - 1, first_fade, last_fade})
    EXPECT_TRUE(std::equal(ClosingPicture.begin(), ClosingPicture.end(), Frame(n).pixels.begin())) << "frame " << n;
  // Step s shows each component as max(0, v - s): 63 is 63 at step 0, 1 at
  // step 62 and 0 at step 63.
  EXPECT_EQ(Frame(first_fade).palette[9], Colour(63, 63, 63));
  EXPECT_EQ(Frame(last_fade - 1).palette[9], Colour(1, 1, 1));
  EXPECT_FALSE(AllBlack(Frame(last_fade - 1)));
  EXPECT_TRUE(AllBlack(Frame(last_fade)));
}

TEST_F(Capture, SoundLastsAsLongAsThePictureAndTheFirstNoteIsOnTime) {
  const Sound sound = ReadWav(*directory_ + "/show.wav");
  ASSERT_EQ(sound.rate, 48000);
  ASSERT_EQ(sound.channels, 2);
  const double end_seconds = double(frames_->back().end) / 1e12;
  EXPECT_EQ(sound.samples.size() / 2, size_t(end_seconds * 48000));

  // The note ramps up from the level the idle card gives out.
  const int16_t idle = sound.samples[0];
  const auto loud =
      std::find_if(sound.samples.begin(), sound.samples.end(), [idle](int16_t s) { return std::abs(s - idle) > 8; });
  ASSERT_NE(loud, sound.samples.end());
  // Within half a timer period.
  const double first_note = double((loud - sound.samples.begin()) / 2) / 48000;
  EXPECT_NEAR(first_note, kFirstNoteSeconds, 0.5 * 1193 / 1193182.0);
}

TEST_F(Capture, RunsAgainGiveTheSameBytesAndNoMusicTheSamePictures) {
  struct Case {
    std::vector<std::string> options;
    bool music;
  };
  for (const Case& c : {Case{{}, true}, Case{{"--no-music"}, false}}) {
    const WorkDirectory work(c.music ? "again" : "silent");
    const std::string& again = work.Path();
    WriteFile(again + "/kel-chip.mod", FirstNoteModule());
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--frames=frames", "--wav=show.wav"});
    const RunResult run = RunCapture(again, arguments);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<std::string> names = FilesIn(*directory_ + "/frames");
    ASSERT_EQ(FilesIn(again + "/frames"), names);
    for (const std::string& name : names)
      ASSERT_EQ(ReadFile(again + "/frames/" + name), ReadFile(*directory_ + "/frames/" + name)) << name;
    const std::vector<uint8_t> wav = ReadFile(again + "/show.wav");
    if (c.music) {
      EXPECT_EQ(wav, ReadFile(*directory_ + "/show.wav"));
    } else {
      const Sound silence = ReadWav(again + "/show.wav");
      EXPECT_EQ(silence.samples.size(), ReadWav(*directory_ + "/show.wav").samples.size());
      EXPECT_TRUE(std::all_of(silence.samples.begin(), silence.samples.end(), [](int16_t s) { return s == 0; }));
    }
  }
}

TEST(CaptureKey, AKeyEndsTheEffectAtItsFrame) {
  struct Case {
    const char* key_at;
    int effect_frames;
  };
  // A key waiting before the start still lets one frame through.
  for (const Case c : {Case{"0", 1}, Case{"250", 250}}) {
    const WorkDirectory work(std::string("key") + c.key_at);
    const std::string& directory = work.Path();
    const RunResult run = RunCapture(directory, {"--no-music", std::string("--key-at=") + c.key_at, "--frames=f"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<ListedFrame> frames = ReadListing(directory + "/f");
    const auto effect =
        std::count_if(frames.begin(), frames.end(), [](const ListedFrame& f) { return f.mode == "effect"; });
    EXPECT_EQ(effect, c.effect_frames + kHeld + kFade) << "key at " << c.key_at;
    const auto expected = ExpectedTimes(c.effect_frames);
    ASSERT_EQ(frames.size(), expected.size());
    EXPECT_NEAR(double(frames.back().end), expected.back().second, 1000);
  }
}

// What ffprobe says of a file: "key=value" lines for the streams and the format.
std::map<std::string, std::string> Probe(const std::string& path, const std::string& stream) {
  const std::string command = "ffprobe -v error -select_streams " + stream +
                              " -count_packets -show_entries "
                              "stream=codec_name,width,height,display_aspect_ratio,duration,nb_read_packets,"
                              "sample_rate:stream_tags=DURATION -of default=noprint_wrappers=1 '" +
                              path + "'";
  std::map<std::string, std::string> fields;
  FILE* pipe = popen(command.c_str(), "r");
  char line[512];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    text.erase(text.find_last_not_of("\r\n") + 1);
    const auto equals = text.find('=');
    if (equals != std::string::npos) fields[text.substr(0, equals)] = text.substr(equals + 1);
  }
  if (pipe) pclose(pipe);
  return fields;
}

// "00:00:08.123000000" or "8.123" as seconds.
double Seconds(const std::map<std::string, std::string>& fields) {
  const auto tag = fields.find("TAG:DURATION");
  if (tag != fields.end()) {
    int hours = 0, minutes = 0;
    double seconds = 0;
    std::sscanf(tag->second.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds);
    return hours * 3600 + minutes * 60 + seconds;
  }
  return std::stod(fields.at("duration"));
}

// The top-level boxes of an MP4 file, in order.
std::vector<std::string> Mp4Boxes(const std::vector<uint8_t>& file) {
  std::vector<std::string> boxes;
  for (size_t at = 0; at + 8 <= file.size();) {
    uint64_t size = uint64_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    boxes.emplace_back(file.begin() + at + 4, file.begin() + at + 8);
    if (size == 1 && at + 16 <= file.size()) {
      size = 0;
      for (int n = 0; n < 8; ++n) size = size << 8 | file[at + 8 + n];
    }
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// Frames a tool makes of the file at a constant 30 a second.
int FramesAt30(const std::string& path) {
  const std::string command = "ffmpeg -v error -i '" + path +
                              "' -vf fps=30 -an -c:v rawvideo -f nut - | ffprobe -v error -count_frames "
                              "-show_entries stream=nb_read_frames -of csv=p=0 -";
  FILE* pipe = popen(command.c_str(), "r");
  int frames = -1;
  if (pipe && std::fscanf(pipe, "%d", &frames) != 1) frames = -1;
  if (pipe) pclose(pipe);
  return frames;
}

std::string FormatTag(const std::string& path, const std::string& tag) {
  FILE* pipe =
      popen(("ffprobe -v error -show_entries format_tags=" + tag + " -of csv=p=0 '" + path + "'").c_str(), "r");
  char line[256] = {};
  if (pipe && !std::fgets(line, sizeof line, pipe)) line[0] = 0;
  if (pipe) pclose(pipe);
  std::string text(line);
  text.erase(text.find_last_not_of("\r\n") + 1);
  return text;
}

TEST(CaptureVideo, EveryContainerHoldsPictureAndSoundToTheEndOfTheShow) {
  constexpr int kEffectFrames = 30;
  const WorkDirectory work("video");
  const std::string& directory = work.Path();
  WriteFile(directory + "/kel-chip.mod", FirstNoteModule());
  const double length = ExpectedTimes(kEffectFrames).back().second / 1e12;
  struct Case {
    const char* file;
    const char* video_codec;
    const char* audio_codec;
    double video_slack;
    double audio_slack;  // AAC ends on a whole frame of 1024 samples, Opus on 960 and its pre-skip
  };
  for (const Case c :
       {Case{"show.mkv", "h264", "flac", 0.001, 0.001}, Case{"show.mp4", "h264", "aac", 0.001, 1024 / 48000.0},
        Case{"show.webm", "vp9", "opus", 0.001, 960 / 48000.0}}) {
    const RunResult run = RunCapture(directory, {"--size=320x240", "--key-at=30", c.file});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string path = directory + "/" + c.file;
    const std::vector<uint8_t> first = ReadFile(path);
    ASSERT_EQ(RunCapture(directory, {"--size=320x240", "--key-at=30", c.file}).status, 0);
    EXPECT_EQ(ReadFile(path), first) << c.file << " differs from one run to the next";
    const auto video = Probe(path, "v");
    EXPECT_EQ(video.at("codec_name"), c.video_codec) << c.file;
    EXPECT_EQ(video.at("width"), "320");
    EXPECT_EQ(video.at("height"), "240");
    EXPECT_EQ(video.at("display_aspect_ratio"), "4:3");
    // The closing text once more at the end, so that the stream lasts as long.
    EXPECT_EQ(video.at("nb_read_packets"), std::to_string(ExpectedTimes(kEffectFrames).size() + 1)) << c.file;
    // The video ends where the show does, the sound within a frame of it.
    EXPECT_NEAR(Seconds(video), length, c.video_slack) << c.file;
    const auto audio = Probe(path, "a");
    EXPECT_EQ(audio.at("codec_name"), c.audio_codec);
    EXPECT_EQ(audio.at("sample_rate"), "48000");
    EXPECT_NEAR(Seconds(audio), length, c.audio_slack) << c.file;
    EXPECT_LE(std::abs(Seconds(audio) - Seconds(video)), kEffectFrame / 1e12) << c.file;
    // A constant rate made of it keeps the closing text to the end.
    EXPECT_NEAR(FramesAt30(path), length * 30, 1) << c.file;
    EXPECT_EQ(FormatTag(path, "title"), "mireldan") << c.file;
    EXPECT_EQ(FormatTag(path, "comment"), "mireldan-capture " MIRELDAN_VERSION) << c.file;
  }
  // The MP4's index comes before its media, so that it plays as it loads.
  const std::vector<std::string> boxes = Mp4Boxes(ReadFile(directory + "/show.mp4"));
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov"), mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);
  // Variable frame rate at the real times: a text frame, then an effect frame.
  FILE* pipe = popen(("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" + directory +
                      "/show.mkv' | sort -n | sed -n '2p;56p'")
                         .c_str(),
                     "r");
  double text_pts = 0, effect_pts = 0;
  ASSERT_EQ(std::fscanf(pipe, "%lf %lf", &text_pts, &effect_pts), 2);
  pclose(pipe);
  EXPECT_NEAR(text_pts, kTextRetrace / 1e12, 0.001);
  EXPECT_NEAR(effect_pts, ExpectedTimes(kEffectFrames)[55].first / 1e12, 0.001);
}

TEST(CaptureErrors, AFailedOutputIsNamedOnOneLineAndLeavesNoFile) {
  struct Case {
    std::vector<std::string> arguments;
    rlim_t file_size_limit;
    int status;
  };
  const WorkDirectory work("errors");
  const std::string& directory = work.Path();
  std::filesystem::create_directories(directory + "/full/old");
  std::filesystem::create_directories(directory + "/a-directory.wav");
  const Case cases[] = {
      {{"missing/show.mkv"}, RLIM_INFINITY, 1},
      {{"--frames=full"}, RLIM_INFINITY, 1},
      {{"--wav=a-directory.wav"}, RLIM_INFINITY, 1},
      // The disk fills up during the show.
      {{"--no-music", "--wav=show.wav"}, 1 << 20, 1},
      {{"--no-music", "--size=64x48", "show.mkv"}, 1 << 18, 1},
      {{"--no-music", "--frames=frames"}, 1 << 13, 1},
      // The part asked for begins after the show has ended.
      {{"--no-music", "--key-at=1", "--from=100", "--wav=show.wav", "show.mkv"}, RLIM_INFINITY, 1},
      {{"--wav=show.raw"}, RLIM_INFINITY, 2},
      // Usage errors.
      {{}, RLIM_INFINITY, 2},
      {{"show.avi"}, RLIM_INFINITY, 2},
      {{"--size=321x240", "show.mkv"}, RLIM_INFINITY, 2},
      {{"--key-at=-1", "show.mkv"}, RLIM_INFINITY, 2},
      {{"--fps=0", "show.mkv"}, RLIM_INFINITY, 2},
      {{"--crf=52", "show.mkv"}, RLIM_INFINITY, 2},
      {{"--preset=quick", "show.mkv"}, RLIM_INFINITY, 2},
      {{"--lossless", "show.gif"}, RLIM_INFINITY, 2},
      {{"--loop", "show.mkv"}, RLIM_INFINITY, 2},
      {{"--fps=60", "show.gif"}, RLIM_INFINITY, 2},
      {{"--from=5", "--to=4", "show.mkv"}, RLIM_INFINITY, 2},
      {{"--to=5", "--seconds=4", "show.mkv"}, RLIM_INFINITY, 2},
      {{"--from=-1", "show.mkv"}, RLIM_INFINITY, 2},
      // Frames too large for the encoder within 1 GB.
      {{"--size=8192x8192", "show.webm"}, RLIM_INFINITY, 2},
      {{"--size=4096x4096", "--lossless", "show.mkv"}, RLIM_INFINITY, 2},
  };
  const std::vector<std::string> before = FilesIn(directory);
  for (const Case& c : cases) {
    const RunResult run = RunCapture(directory, c.arguments, c.file_size_limit);
    const std::string what = c.arguments.empty() ? "no arguments" : c.arguments.back();
    EXPECT_EQ(run.status, c.status) << what;
    EXPECT_EQ(run.errors.rfind("mireldan-capture: ", 0), 0u) << what << ": " << run.errors;
    if (c.status == 1) {
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_EQ(FilesIn(directory), before) << what;
  }
}

}  // namespace
}  // namespace mireldan
