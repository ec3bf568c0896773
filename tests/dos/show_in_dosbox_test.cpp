// MIRELDAN.EXE in DOSBox, headless: the exit status through a batch file,
// the BIOS clock before, after and half a second after (TICKS.COM), the text
// screen, cursor and keyboard buffer as SCRDUMP.COM finds them, whether a
// keyboard interrupt then comes through (KEYIRQ.COM), and DOSBox's sound output
// as raw 16-bit stereo from SDL's disk driver. The same batch also runs in
// DOSBox-X under node (tools/dos/dosbox-x/run.js), which has the 8086, the 286
// and a 386 that keeps the alignment check bit clear.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kAudioRate = 44100;  // frames a second, [mixer] rate below
constexpr int kSilenceBelow = 64;  // peak of a recording that holds no music

struct Case {
  const char* name;
  bool module;
  bool card;
  bool key_first;               // a key waits before the program starts: one effect frame
  const char* fault = nullptr;  // FAULTS.EXE in its place, FAULT set to this
  bool emulation_bit = false;   // CR0's EM set while the program runs
};

struct Result {
  int status = -1;
  std::array<std::string, 25> rows;
  int cursor_column = -1, cursor_row = -1;
  bool key_waiting = false;    // after the program
  uint32_t clock_ticks = 0;    // of the BIOS clock while the program ran
  uint32_t ticks_after = 0;    // in the half second after it
  bool key_answered = false;   // a key struck after the program came through
  std::vector<int16_t> audio;  // interleaved left, right
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// What both emulators are given besides the processor.
std::string Devices(bool card) {
  std::ostringstream c;
  c << "[mixer]\nrate=" << kAudioRate << "\n"
    << "[sblaster]\nsbtype=none\n"  // it would sit at 0x220 too
    // Not the player's default 0x220: music shows that ULTRASND, which
    // DOSBox sets, was read.
    << "[gus]\ngus=" << (card ? "true" : "false") << "\ngusbase=240\n"
    << "[speaker]\npcspeaker=false\n"
    << "[dos]\nems=false\n";
  return c.str();
}

std::string Config(bool card) {
  // The effect's frame needs about 80000 of the dynamic core's cycles a
  // millisecond to fit one refresh; this leaves room.
  return "[cpu]\ncore=dynamic\ncycles=fixed 120000\n" + Devices(card);
}

// DOSBox's own status is always 0; the batch file keeps the program's.
std::string Batch(const Case& setup) {
  std::string b = "@echo off\r\n";
  if (setup.fault) b += std::string("set FAULT=") + setup.fault + "\r\n";
  b += "TICKS\r\n";
  if (setup.key_first) b += "STUFFKEY\r\n";
  if (setup.emulation_bit) b += "FLIPEM\r\n";
  b += "MIRELDAN\r\nset RC=0\r\n";
  for (int n = 1; n < 256; ++n) b += "if errorlevel " + std::to_string(n) + " set RC=" + std::to_string(n) + "\r\n";
  if (setup.emulation_bit) b += "FLIPEM\r\n";
  b += "TICKS\r\nSCRDUMP\r\nTICKS\r\nKEYIRQ\r\necho %RC% > RC.TXT\r\n";
  return b;
}

// A folder with the program, the helpers, the module if asked for and the
// batch file.
fs::path Drive(const Case& setup, const std::string& batch) {
  std::string pattern = (fs::temp_directory_path() / "mireldan-dos-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  fs::copy_file(setup.fault ? FAULTS_EXE : MIRELDAN_EXE, dir / "MIRELDAN.EXE");
  fs::copy_file(KEYIRQ_COM, dir / "KEYIRQ.COM");
  fs::copy_file(FLIPEM_COM, dir / "FLIPEM.COM");
  fs::copy_file(SCRDUMP_COM, dir / "SCRDUMP.COM");
  fs::copy_file(STUFFKEY_COM, dir / "STUFFKEY.COM");
  fs::copy_file(TICKS_COM, dir / "TICKS.COM");
  if (setup.module) fs::copy_file(MODULE_FILE, dir / "kel-chip.mod");
  WriteFile(dir / "RUNTEST.BAT", batch);
  return dir;
}

// What the batch left in the folder, which is then removed.
Result ReadResult(const fs::path& dir) {
  Result result;
  std::istringstream(ReadFile(dir / "RC.TXT")) >> result.status;
  const std::string screen = ReadFile(dir / "SCREEN.BIN");
  if (screen.size() == 80 * 25 * 2 + 3) {
    for (int row = 0; row < 25; ++row) {
      std::string& text = result.rows[row];
      for (int column = 0; column < 80; ++column) text += screen[(row * 80 + column) * 2];
      text.erase(text.find_last_not_of(" \0", std::string::npos, 2) + 1);
    }
    result.cursor_column = static_cast<uint8_t>(screen[4000]);
    result.cursor_row = static_cast<uint8_t>(screen[4001]);
    result.key_waiting = screen[4002] == 1;
  }
  const std::string ticks = ReadFile(dir / "TICKS.BIN");
  if (ticks.size() == 12) {
    uint32_t before, after, later;
    std::memcpy(&before, ticks.data(), 4);
    std::memcpy(&after, ticks.data() + 4, 4);
    std::memcpy(&later, ticks.data() + 8, 4);
    result.clock_ticks = after - before;
    result.ticks_after = later - after;
  }
  result.key_answered = ReadFile(dir / "KEY.BIN") == std::string(1, '\1');
  const std::string audio = ReadFile(dir / "audio.raw");
  result.audio.resize(audio.size() / 2);
  std::memcpy(result.audio.data(), audio.data(), result.audio.size() * 2);
  fs::remove_all(dir);
  return result;
}

Result RunInDosBox(const Case& setup, int timeout_seconds) {
  const fs::path dir = Drive(setup, Batch(setup));
  WriteFile(dir / "dosbox.conf", Config(setup.card));

  const std::string d = dir.string();
  const std::string command = "cd '" + d + "' && HOME='" + d +
                              "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw "
                              "SDL_DISKAUDIODELAY=23 timeout -k 5 " +
                              std::to_string(timeout_seconds) +
                              " " DOSBOX " -conf dosbox.conf -noautoexec -c 'mount c " + d +
                              "' -c c: -c 'call RUNTEST.BAT' -c exit > dosbox.log 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(dir / "dosbox.log");
  return ReadResult(dir);
}

// DOSBox-X's processor: its model and fixed cycles, instructions a
// millisecond.
struct Model {
  const char* cputype;
  int cycles;
};

void PrintTo(const Model& model, std::ostream* out) { *out << model.cputype << " at " << model.cycles << " cycles"; }

// The batch in DOSBox-X, which reports the end by DONE.TXT. The runner's
// frame list and sound (a 16-bit mono WAV at the mixer's rate) go to
// `handed_over` as frames.tsv and sound.wav; the sound also becomes the
// result's, both channels alike. A batch that never ends, the processor
// stuck, fails by the timeout.
Result RunInDosBoxX(const Case& setup, Model model, int timeout_seconds, const fs::path& handed_over) {
  const fs::path dir = Drive(setup, Batch(setup) + "echo done > DONE.TXT\r\n");
  const fs::path conf = handed_over / "dosbox-x.conf";
  WriteFile(conf, "[cpu]\ncore=normal\ncputype=" + std::string(model.cputype) + "\ncycles=fixed " +
                      std::to_string(model.cycles) + "\n" + Devices(setup.card) +
                      "[autoexec]\nmount c .\nc:\ncall RUNTEST.BAT\n");
  const fs::path log = handed_over / "dosbox-x.log";
  const std::string command = "timeout -k 5 " + std::to_string(timeout_seconds + 30) + " " NODE " " DOSBOX_X_RUN " '" +
                              dir.string() + "' '" + conf.string() + "' " + std::to_string(timeout_seconds) + " '" +
                              (handed_over / "frames.tsv").string() + "' '" + (handed_over / "sound.wav").string() +
                              "' > '" + log.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(log);
  Result result = ReadResult(dir);
  const std::string wave = ReadFile(handed_over / "sound.wav");
  constexpr size_t kHeaderBytes = 44;  // as run.js writes it
  uint32_t rate = 0;
  if (wave.size() >= kHeaderBytes) std::memcpy(&rate, wave.data() + 24, 4);
  EXPECT_EQ(rate, static_cast<uint32_t>(kAudioRate));
  for (size_t at = kHeaderBytes; at + 2 <= wave.size(); at += 2) {
    int16_t sample;
    std::memcpy(&sample, wave.data() + at, 2);
    result.audio.insert(result.audio.end(), {sample, sample});
  }
  return result;
}

int Peak(const std::vector<int16_t>& audio, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, audio.size()); ++i) peak = std::max(peak, std::abs(int{audio[i]}));
  return peak;
}

// The closing text on a cleared 80 x 25 screen, cursor on the twelfth line.
void ExpectClosingText(const Result& r) {
  const std::array<std::string, 11> text = {
      "",
      "",
      "\"MIRELDAN\"",
      "A BiRTHDaY NiGHTrO... FROM a NEW group... maybe... ZiRBoLaNT?",
      "",
      "VOTE for us NOW!... yeah... RIGHT",
      "",
      "GREETINGS TO:",
      "QuorveliX and ZUB for letting us their machine",
      "as well as all the people in the place for help and",
      "and stuff like shouting, laughing, caughing etc ...",
  };
  for (int row = 0; row < 25; ++row) EXPECT_EQ(r.rows[row], row < 11 ? text[row] : "") << "row " << row;
  EXPECT_EQ(r.cursor_column, 0);
  EXPECT_EQ(r.cursor_row, 11);
}

// Music while the show runs; silence in the half second SCRDUMP waits after
// the program, so the card was reset at the end.
void ExpectMusicThenSilence(const Result& r) {
  const size_t tail = kAudioRate * 2 / 4;
  ASSERT_GT(r.audio.size(), 4 * tail);
  EXPECT_GT(Peak(r.audio, 0, r.audio.size() - tail), 1000);
  EXPECT_LT(Peak(r.audio, r.audio.size() - tail, r.audio.size()), kSilenceBelow);
}

// The show's retraces: the first after the music starts and the 51 of the
// scroll-away at the text mode's 70.087 Hz, then `effect_frames` frames, the
// 301 of the hold and the 64 of the fade at the tuned 59.4603 Hz.
double ShowSeconds(int effect_frames) { return 52 / 70.087 + (effect_frames + 301 + 64) / 59.4603; }

// The BIOS clock (1193182 / 65536 ticks a second) kept running through the
// show: the handler passed every 55th period on. Loading and the tables may
// add up to a second.
void ExpectClockKeptTime(const Result& r, double seconds) {
  constexpr double kTicksPerSecond = 1193182.0 / 65536;
  EXPECT_GE(r.clock_ticks, static_cast<uint32_t>(seconds * kTicksPerSecond) - 1);
  EXPECT_LE(r.clock_ticks, static_cast<uint32_t>((seconds + 1) * kTicksPerSecond));
}

// The PC as it was: the clock runs (SCRDUMP waits 9 of its ticks) and the
// keyboard's answer comes through as IRQ 1, so no IRQ was left in service.
void ExpectMachineAnswers(const Result& r) {
  EXPECT_GE(r.ticks_after, 7u) << "the BIOS clock stands after the program";
  EXPECT_TRUE(r.key_answered) << "the keyboard's interrupt did not come through after the program";
}

class ShortShow : public testing::TestWithParam<Case> {};

TEST_P(ShortShow, EndsWithStatusZeroAndTheClosingText) {
  const Case& setup = GetParam();
  if (setup.module && !fs::exists(MODULE_FILE)) GTEST_SKIP() << MODULE_FILE << " is not there";
  const Result r = RunInDosBox(setup, 60);
  EXPECT_EQ(r.status, 0);
  ExpectClosingText(r);
  EXPECT_TRUE(r.key_waiting) << "the key that ended the effect was taken";
  ExpectClockKeptTime(r, ShowSeconds(1));
  ExpectMachineAnswers(r);
  if (setup.module && setup.card)
    ExpectMusicThenSilence(r);
  else
    EXPECT_LT(Peak(r.audio, 0, r.audio.size()), kSilenceBelow);
}

INSTANTIATE_TEST_SUITE_P(Dos, ShortShow,
                         testing::Values(Case{"CardAndModule", true, true, true},
                                         Case{"ModuleWithoutCard", true, false, true},
                                         Case{"NeitherCardNorModule", false, false, true}),
                         [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

// An invalid instruction in the foreground effect, and in the timer handler
// before and after it ends the interrupt, about 2 s into the music: the
// message on a text screen, status 255, the clock and keyboard answering and
// the card silent after the program.
class Fault : public testing::TestWithParam<Case> {};

TEST_P(Fault, EndsWithTheMessageAndStatus255AndLeavesThePcAsItWas) {
  if (!fs::exists(MODULE_FILE)) GTEST_SKIP() << MODULE_FILE << " is not there";
  const Result r = RunInDosBox(GetParam(), 60);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.rows[0], "Processor exception 0x06");
  ExpectMachineAnswers(r);
  ExpectMusicThenSilence(r);
}

INSTANTIATE_TEST_SUITE_P(Dos, Fault,
                         testing::Values(Case{"InTheEffect", true, true, false, "effect"},
                                         Case{"InTheTimerBeforeItsEndOfInterrupt", true, true, false, "before"},
                                         Case{"InTheTimerAfterItsEndOfInterrupt", true, true, false, "after"}),
                         [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

// A BIOS that found no co-processor sets CR0's emulation bit, and then the
// probe's first co-processor instruction would trap.
TEST(Processor, EmulationBitSetStopsWithTheCoProcessorMessage) {
  const Result r = RunInDosBox({"EmulationBit", true, true, false, nullptr, true}, 60);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(std::find(r.rows.begin(), r.rows.end(), "Numeric co-processor required"), r.rows.end());
  EXPECT_LE(r.clock_ticks, 2u);
  ExpectMachineAnswers(r);
}

// All 3600 frames at the tuned 59.46 Hz, each in one refresh: the music
// lasts the show but for the module's silent start (57 s at the BIOS's
// 70 Hz, 127 s if every frame took two refreshes).
TEST(WholeShow, PlaysMusicThroughTheTunedEffectAndEndsCleanly) {
  if (!fs::exists(MODULE_FILE)) GTEST_SKIP() << MODULE_FILE << " is not there";
  const Result r = RunInDosBox({"Whole", true, true, false}, 150);
  EXPECT_EQ(r.status, 0);
  ExpectClosingText(r);
  EXPECT_FALSE(r.key_waiting);
  ExpectClockKeptTime(r, ShowSeconds(3600));
  ExpectMusicThenSilence(r);
  const auto loud = [](int16_t v) { return std::abs(int{v}) >= kSilenceBelow; };
  const size_t first = static_cast<size_t>(std::find_if(r.audio.begin(), r.audio.end(), loud) - r.audio.begin());
  const size_t last = static_cast<size_t>(r.audio.rend() - std::find_if(r.audio.rbegin(), r.audio.rend(), loud));
  const double seconds = static_cast<double>(last - first) / (2 * kAudioRate);
  EXPECT_GT(seconds, ShowSeconds(3600) - 1.5);
  EXPECT_LT(seconds, ShowSeconds(3600) + 0.5);
}

// A folder for what DOSBox-X handed over, removed at the end of the test.
class DosBoxX : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "mireldan-dosbox-x-XXXXXX").string();
    handed_over_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(handed_over_); }
  fs::path handed_over_;
};

// The processors before the 486, each told apart by its flags: the message
// and status 255 at once, and DOS goes on (the batch's programs after it
// run, the clock and the keyboard answer). A check assembled with a 386's
// jump would trap on the 286 and run POP CS on the 8086, and the batch would
// never end.
class Refusal : public DosBoxX, public testing::WithParamInterface<Model> {};

TEST_P(Refusal, NeedsA486OrBetterStatus255AndDosGoesOn) {
  const Result r = RunInDosBoxX({"Refused", false, true, false}, GetParam(), 20, handed_over_);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(std::find(r.rows.begin(), r.rows.end(), "Needs a 486 or better processor"), r.rows.end());
  EXPECT_LE(r.clock_ticks, 2u);
  ExpectMachineAnswers(r);
  EXPECT_LT(Peak(r.audio, 0, r.audio.size()), kSilenceBelow);
}

INSTANTIATE_TEST_SUITE_P(DosBoxX, Refusal,
                         testing::Values(Model{"8086", 10000}, Model{"286", 10000}, Model{"386", 10000}),
                         [](const testing::TestParamInfo<Model>& p) { return std::string("On") + p.param.cputype; });

// The whole show on DOSBox-X's 486 at a 486DX2-66's cycles: status 0, the
// closing text, the clock, the music and the card silent at the end as in
// DOSBox, and then every effect-mode frame it handed over equal to the host
// capture's, in order, and the note onsets with the host's.
TEST_F(DosBoxX, WholeShowOnA486MatchesTheHostCapture) {
  if (!fs::exists(MODULE_FILE)) GTEST_SKIP() << MODULE_FILE << " is not there";
  const Result r = RunInDosBoxX({"Whole", true, true, false}, {"486", 26800}, 150, handed_over_);
  EXPECT_EQ(r.status, 0);
  ExpectClosingText(r);
  EXPECT_FALSE(r.key_waiting);
  ExpectClockKeptTime(r, ShowSeconds(3600));
  ExpectMusicThenSilence(r);
  const std::string command = AGAINST_HOST " '" + (handed_over_ / "frames.tsv").string() + "' '" +
                              (handed_over_ / "sound.wav").string() + "' " HOST_BUILD;
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
