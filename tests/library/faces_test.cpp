// One song under every face: the library, modplay and the capture take a
// module's length, its seeks, its refusals and its tick rate from the same
// rules, so what one says of a module the others say too.
#include <gtest/gtest.h>
#include <mireldan/player.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input_file.h"
#include "engine/machine.h"
#include "engine/module_check.h"
#include "engine/song.h"
#include "engine/song_trace.h"
#include "engine/song_watch.h"
#include "tests/player/module_builder.h"
#include "tests/support/corpus.h"
#include "tests/support/test_files.h"

namespace mireldan {
namespace {

constexpr int kRateHz = 48000;
// A tick at the fastest tempo in the corpus is 10 ms; two of them.
constexpr double kTwoTicksS = 0.02;

using Mode = ReplayOptions::Mode;

struct Ran {
  int status;
  std::string out, err;
};

std::string Dir() { return TestDir("faces", false); }

std::optional<std::vector<uint8_t>> Corpus(const std::string& name) {
  std::string reason;
  return ReadModuleFile((ModsDirectory() / name).string(), reason);
}

Ran RunProgram(const std::string& program, const std::string& arguments) {
  const std::string dir = Dir();
  const std::string command = "cd " + dir + " && SDL_AUDIODRIVER=dummy exec " + program + " " + arguments + " >" + dir +
                              "/out.txt 2>" + dir + "/err.txt </dev/null";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir + "/out.txt"), Slurp(dir + "/err.txt")};
}

std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = Dir() + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// The line of `text` that starts with `opening` goes on to say `words`.
bool Says(const std::string& text, const std::string& opening, const std::string& words) {
  const size_t at = text.find(opening);
  if (at == std::string::npos) return false;
  const std::string line = text.substr(at, text.find('\n', at) - at);
  return line.find(words, opening.size()) != std::string::npos;
}

// Seconds the library renders of one pass, to the frame it stops at.
double RenderedSeconds(const std::vector<uint8_t>& module, Mode mode) {
  ModulePlayer player(ModulePlayer::Output::kRender, kRateHz, {.mode = mode});
  EXPECT_EQ(player.LoadModule(module.data(), module.size()), LoadResult::kLoaded);
  player.SetLoopCount(1);
  player.StartMusic();
  std::vector<int16_t> piece(2 * 4800);
  uint64_t frames = 0;
  for (size_t got; (got = player.Render(piece.data(), 4800)) > 0 && frames < 3600ull * kRateHz;) frames += got;
  return static_cast<double>(frames) / kRateHz;
}

// Two positions; the first holds a pattern loop played four times in all by
// the tracker replay (E6x), which the seed replay does not know.
std::vector<uint8_t> LoopingSong() {
  ModuleBuilder builder;
  builder.Song(2, 0, {0, 1});
  builder.Sample(1, {.words = 500, .volume = 48, .loop_start = 0, .loop_length = 500});
  builder.Note(0, 0, 0, {1, 428, 0xF, 4});
  builder.Note(0, 8, 0, {1, 381, 0xE, 0x60});
  builder.Note(0, 15, 0, {0, 0, 0xE, 0x63});
  builder.Note(1, 0, 0, {1, 339, 0, 0});
  return builder.Bytes();
}

TEST(OneSong, CheckModuleGivesTheLengthThatPlays) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> modules = {{"looping song", LoopingSong()}};
  for (const char* name :
       {"ompttest_PatLoop-Break.mod", "ompttest_TempoChange.mod", "umod_jump_to_pattern.mod", "deb-tuxmath_game.mod"})
    if (const auto bytes = Corpus(name)) modules.emplace_back(name, *bytes);
  for (const auto& [name, bytes] : modules) {
    for (const Mode mode : {Mode::kSeed, Mode::kTracker}) {
      SCOPED_TRACE(name + (mode == Mode::kTracker ? " tracker" : " seed"));
      const ModulePlayer checker(ModulePlayer::Output::kRender, kRateHz, {.mode = mode});
      const ModuleInfo info = checker.CheckModule(bytes.data(), bytes.size());
      ASSERT_EQ(info.result, LoadResult::kLoaded) << info.message;
      EXPECT_NEAR(info.song_seconds, RenderedSeconds(bytes, mode), kTwoTicksS);
    }
  }
  // The loop plays in the tracker replay only: its length says so.
  const std::vector<uint8_t> song = LoopingSong();
  const ModuleInfo seed = ModulePlayer(ModulePlayer::Output::kRender, kRateHz).CheckModule(song.data(), song.size());
  const ModuleInfo tracker = ModulePlayer(ModulePlayer::Output::kRender, kRateHz, {.mode = Mode::kTracker})
                                 .CheckModule(song.data(), song.size());
  // Rows 8..15 of 4 ticks at 50 a second, three times more.
  EXPECT_NEAR(tracker.song_seconds - seed.song_seconds, 3 * 8 * 4 / 50.0, kTwoTicksS);
}

// Where the song first plays `position`: its speed and tick rate at that
// row's first tick, played from the start.
struct Arrival {
  bool reached = false;
  uint16_t speed = 0, tick_rate_tenths = 0;
};
Arrival ArriveByPlaying(const std::vector<uint8_t>& module, ReplayMode mode, int position) {
  const auto machine = ModuleMachine({}, mode);
  if (!LoadCheckedModule(*machine, module).Plays()) return {};
  const SongTrace trace = TraceSong(*machine, kMaxSongPeriods);
  for (const TraceLine& line : trace.lines)
    if (line.order == position && line.row == 0 && line.tick == 0) return {true, line.speed, line.tick_rate_tenths};
  return {};
}

// Speed 3 at tempo 140 from the first row on.
std::vector<uint8_t> TempoSong() {
  ModuleBuilder builder;
  builder.Song(5, 0, {0, 1, 1, 1, 1});
  builder.Sample(1, {.words = 500, .volume = 48, .loop_start = 0, .loop_length = 500});
  builder.Note(0, 0, 0, {1, 428, 0xF, 3});
  builder.Note(0, 0, 1, {0, 0, 0xF, 140});
  builder.Note(1, 0, 0, {1, 339, 0, 0});
  return builder.Bytes();
}

// Sought straight after the start, before the first row has set anything,
// the song still lands with what it has when it gets there.
TEST(OneSong, ASeekLandsWithTheSpeedAndTempoOfArrival) {
  constexpr int kPosition = 3;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> modules = {{"tempo song", TempoSong()}};
  for (const std::string& name : CorpusModuleNames())
    if (auto bytes = Corpus(name); bytes && !name.empty()) modules.emplace_back(name, std::move(*bytes));
  int compared = 0;
  for (const auto& [name, bytes] : modules) {
    for (const Mode mode : {Mode::kSeed, Mode::kTracker}) {
      SCOPED_TRACE(name + (mode == Mode::kTracker ? " tracker" : " seed"));
      const Arrival natural =
          ArriveByPlaying(bytes, mode == Mode::kTracker ? ReplayMode::kTracker : ReplayMode::kSeed, kPosition);
      if (!natural.reached) continue;
      ModulePlayer player(ModulePlayer::Output::kRender, kRateHz, {.mode = mode});
      ASSERT_EQ(player.LoadModule(bytes.data(), bytes.size()), LoadResult::kLoaded);
      player.StartMusic();
      player.SeekPosition(kPosition);
      std::vector<int16_t> piece(2 * kRateHz / 1000);
      PlayerStatus status = player.Status();
      for (int ms = 0; ms < 2000 && !(status.position == kPosition && status.timer_periods > 0); ++ms) {
        player.Render(piece.data(), kRateHz / 1000);
        status = player.Status();
      }
      ASSERT_EQ(status.position, kPosition);
      EXPECT_EQ(status.speed, natural.speed);
      EXPECT_EQ(status.ticks_per_second_tenths, natural.tick_rate_tenths);
      ++compared;
    }
  }
  EXPECT_GE(compared, 2);
}

// The row playing at `seconds` when the song is played from the start, as
// its first tick left it.
struct TickThen {
  bool reached = false;
  uint16_t order = 0, row = 0, speed = 0, tick_rate_tenths = 0;
};
TickThen PlayTo(const std::vector<uint8_t>& module, ReplayMode mode, double seconds) {
  const auto machine = ModuleMachine({}, mode);
  if (!LoadCheckedModule(*machine, module).Plays()) return {};
  const SongTrace trace = TraceSong(*machine, kMaxSongPeriods);
  TickThen then;
  for (size_t i = 0; i < trace.lines.size() && trace.periods[i] * kPeriodSeconds <= seconds; ++i) {
    const TraceLine& line = trace.lines[i];
    if (line.tick == 0) then = {true, line.order, line.row, line.speed, line.tick_rate_tenths};
  }
  return then;
}

// A seek by seconds lands on the tick playing then, within a tick of the
// time asked, with the speed and tempo the song has there: sought before
// the first tick, the first tick is the one sought.
TEST(OneSong, ASeekBySecondsLandsOnTheTickPlayingThen) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> modules = {{"tempo song", TempoSong()}};
  for (const std::string& name : CorpusModuleNames())
    if (auto bytes = Corpus(name); bytes && !name.empty()) modules.emplace_back(name, std::move(*bytes));
  int compared = 0;
  for (const auto& [name, module] : modules) {
    const std::vector<uint8_t>* bytes = &module;
    for (const ReplayMode mode : {ReplayMode::kSeed, ReplayMode::kTracker}) {
      SCOPED_TRACE(name + (mode == ReplayMode::kTracker ? " tracker" : " seed"));
      const auto machine = UnheardMachine(mode);
      if (!LoadCheckedModule(*machine, *bytes).Plays()) continue;
      const SongPlan plan = PlanSong(*bytes, 1, mode);
      const double asked = plan.PassSeconds() * 0.4;
      const TickThen natural = PlayTo(*bytes, mode, asked);
      ASSERT_TRUE(natural.reached);
      SongWatch song(*machine, plan, 1);
      machine->player().StartMusic();
      song.SeekSeconds(asked);
      machine->Play(
          [&](const PlayerState& state) {
            const TraceLine line = TakeTraceLine(state);
            EXPECT_EQ(line.order, natural.order);
            EXPECT_EQ(line.row, natural.row);
            EXPECT_EQ(line.speed, natural.speed);
            EXPECT_EQ(line.tick_rate_tenths, natural.tick_rate_tenths);
            // Within the tick that plays at the time asked.
            const PlannedTick landed = plan.TickAt(static_cast<uint32_t>(asked / kPeriodSeconds));
            const auto next = std::upper_bound(plan.ticks.begin(), plan.ticks.end(), landed.period);
            const uint32_t tick = next == plan.ticks.end() ? plan.PassLength() - landed.period : *next - landed.period;
            EXPECT_NEAR(song.ElapsedPeriods() * kPeriodSeconds, asked, tick * kPeriodSeconds);
            return false;
          },
          kMaxSongPeriods);
      ++compared;
    }
  }
  EXPECT_GE(compared, 2);
}

// 126 BPM is 50.4 ticks a second: the status and the trace say so alike.
// The tick that reads the F7E still runs at the tempo before (125), as in
// ProTracker: the trace's second line is the first at 126.
TEST(OneSong, StatusAndTraceGiveOneTickRate) {
  ModuleBuilder builder;
  builder.Sample(1, {.words = 500, .volume = 48, .loop_start = 0, .loop_length = 500});
  builder.Note(0, 0, 0, {1, 428, 0xF, 126});
  const std::vector<uint8_t> song = builder.Bytes();
  ModulePlayer player(ModulePlayer::Output::kRender, kRateHz, {.mode = Mode::kTracker});
  ASSERT_EQ(player.LoadModule(song.data(), song.size()), LoadResult::kLoaded);
  player.StartMusic();
  std::vector<int16_t> piece(2 * kRateHz / 10);
  player.Render(piece.data(), kRateHz / 10);
  EXPECT_EQ(player.Status().ticks_per_second_tenths, 504);
  EXPECT_EQ(player.Status().ticks_per_second, 50);
  const Ran trace = RunProgram(MODPLAY_PATH, "--replay tracker --trace " + Write("tempo.mod", song));
  ASSERT_EQ(trace.status, 0) << trace.err;
  std::istringstream lines(trace.out);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, first);
  std::vector<std::string> fields;
  for (std::istringstream cells(first); std::getline(cells, fields.emplace_back(), '\t');) {
  }
  ASSERT_GT(fields.size(), 6u);
  EXPECT_EQ(fields[5], "50.4") << first;
}

// Each bad input meets the same verdict in the same words through every
// face: the library from a file and from memory, modplay's --info,
// --render, --trace and play, and the capture's --module.
TEST(OneSong, EveryFaceRefusesInTheSameWords) {
  ModuleBuilder good;
  good.Sample(1, {.words = 500, .volume = 48, .loop_start = 0, .loop_length = 500});
  good.Note(0, 0, 0, {1, 428, 0, 0});
  const std::vector<uint8_t> module = good.Bytes();
  ModuleBuilder large;  // 17 samples of 128 KiB: more than the card's 1 MiB
  for (int n = 1; n <= 17; ++n) large.Sample(n, {.words = 65535, .volume = 48});
  large.Note(0, 0, 0, {17, 428, 0, 0});
  ModuleBuilder wide("40CH", 40);  // more channels than the card has voices
  wide.Note(0, 0, 0, {1, 428, 0, 0});
  std::string text;
  while (text.size() < 3000) text += "Just some words in a file, no module. ";
  std::vector<uint8_t> noise(5000);
  uint32_t seed = 12345;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  std::vector<uint8_t> padded = module;
  padded.resize((size_t{9} << 20), 0);

  const struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    LoadResult result;
    const char* words;
  } cases[] = {
      {"empty", {}, LoadResult::kFileTooShort, "empty file"},
      {"text", {text.begin(), text.end()}, LoadResult::kNotAModule, "not a module"},
      {"noise", noise, LoadResult::kNotAModule, "not a module"},
      {"header cut",
       {module.begin(), module.begin() + 300},
       LoadResult::kFileTooShort,
       "too short for a module header"},
      {"patterns cut",
       {module.begin(), module.begin() + 1200},
       LoadResult::kFileTooShort,
       "it ends within its header or the patterns its song plays"},
      {"40CH", wide.Bytes(), LoadResult::kUnknownLayout,
       "'40CH' names a layout this player does not read (40 channels)"},
      {"too large for the card", large.Bytes(), LoadResult::kSamplesDidNotFit, "did not fit in card memory"},
      {"over 8 MiB", padded, LoadResult::kNotAModule, "larger than 8 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("bad.mod", c.bytes);
    ModulePlayer player(ModulePlayer::Output::kRender, kRateHz);
    const ModuleInfo info = player.CheckModule(path);
    EXPECT_EQ(info.result, c.result);
    EXPECT_NE(info.message.find(c.words), std::string::npos) << info.message;
    EXPECT_EQ(player.LoadModule(path), c.result);
    EXPECT_NE(player.LoadMessage().find(c.words), std::string::npos) << player.LoadMessage();
    EXPECT_EQ(player.LoadModule(c.bytes.data(), c.bytes.size()), c.result);
    EXPECT_NE(player.LoadMessage().find(c.words), std::string::npos) << player.LoadMessage();
    for (const std::string arguments : {"--info ", "--render out.wav ", "--trace ", ""}) {
      const Ran ran = RunProgram(MODPLAY_PATH, arguments + path);
      EXPECT_EQ(ran.status, 1) << arguments;
      EXPECT_TRUE(Says(ran.err, "modplay: " + path + ": ", c.words)) << arguments << ran.err;
    }
    const Ran capture = RunProgram(CAPTURE_PATH, "--module=" + path + " --wav=show.wav");
    EXPECT_TRUE(Says(capture.err, "no music: the player refused " + path + ": ", c.words)) << capture.err;
  }
}

// The layout trackers write for more than 64 patterns plays in the tracker
// replay wherever the tracker replay is asked for.
TEST(OneSong, ManyPatternModulesPlayInEveryFace) {
  ModuleBuilder builder("M!K!");
  builder.Sample(1, {.words = 500, .volume = 48, .loop_start = 0, .loop_length = 500});
  builder.Note(0, 0, 0, {1, 428, 0xF, 1});
  builder.Note(0, 3, 0, {0, 0, 0xD, 0});
  const std::vector<uint8_t> song = builder.Bytes();
  const std::string path = Write("many.mod", song);
  ModulePlayer player(ModulePlayer::Output::kRender, kRateHz, {.mode = Mode::kTracker});
  EXPECT_EQ(player.CheckModule(path).result, LoadResult::kLoaded);
  EXPECT_EQ(player.LoadModule(path), LoadResult::kLoaded);
  const Ran info = RunProgram(MODPLAY_PATH, "--info " + path);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("signature:  M!K! (31 samples)"), std::string::npos) << info.out;
  for (const std::string arguments : {"--render out.wav ", "--replay tracker --trace ", "--loops 1 "}) {
    const Ran ran = RunProgram(MODPLAY_PATH, arguments + path);
    EXPECT_EQ(ran.status, 0) << arguments << ran.err;
    EXPECT_EQ(ran.err.find(path + ":"), std::string::npos) << arguments << ran.err;
  }
}

}  // namespace
}  // namespace mireldan
