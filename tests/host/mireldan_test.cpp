#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include "intro/closing_text.h"
#include "tests/host/show_run.h"
#include "tests/host/x_server.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

// Refresh rates from the video timing: the text mode's 28.322 MHz over 900 x
// 449 dots, the tuned effect mode's 25.175 MHz over 808 x 524.
constexpr double kTextHz = 28.322e6 / (900 * 449);
constexpr double kEffectHz = 25.175e6 / (808 * 524);
// The window opens after the scroll-away's 51 line feeds. Before them the show
// waits for one retrace, which in the text mode begins at scan line 412 of 449.
constexpr double kWindowAfterS = (412.0 / 449 + 51) / kTextHz;
// From a key: the rest of the frame it came in, the 301 held retraces, the 64
// fade steps; the frame's retrace comes between 0 and 1 frame after the key.
constexpr double kAfterKeyS = (1 + 301 + 64) / kEffectHz;
constexpr double kFrameS = 1 / kEffectHz;
// Leeway of the outside view (the key goes out before key_s is taken), and
// the time the program takes to exit once the text is out (closing its audio
// device and its renderer).
constexpr double kSlackS = 0.02, kExitS = 0.25;
// A closed window ends the show at once: the program is gone within this.
constexpr double kClosedExitS = 0.5;
// Under ThreadSanitizer the program runs several times slower: such a run
// checks what the show does and that its threads do not race, not when.
#ifdef __SANITIZE_THREAD__
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif

// What a show without its module says at the end, its one line on stderr.
constexpr char kNoModuleLine[] = "mireldan: no music: kel-chip.mod did not open; the show ran silent\n";

// The music's timer: the PC's 1193182 Hz over the player's 1193 counts.
constexpr double kTimerHz = 1193182.0 / 1193;

// One looped sample and a note on every fourth row: sound from the first row on.
std::vector<uint8_t> Song() {
  ModuleBuilder module;
  module.Sample(1, {.words = 1000, .loop_start = 0, .loop_length = 1000});
  for (int row = 0; row < 64; row += 4) module.Note(0, row, row / 4 % 4, {1, uint16_t(214 + 2 * row), 0, 0});
  return module.Bytes();
}

struct AudioReport {
  std::string device;
  unsigned long long underruns = ~0ull;
  unsigned long music_periods = 0;
};

// "mireldan: audio: DEVICE, N underruns, M music periods" among the errors.
AudioReport ReadAudioReport(const std::string& errors) {
  AudioReport report;
  const std::string head = "mireldan: audio: ";
  const size_t at = errors.find(head);
  if (at == std::string::npos) return report;
  const size_t device_end = errors.find(", ", at);
  if (device_end == std::string::npos) return report;
  report.device = errors.substr(at + head.size(), device_end - at - head.size());
  std::sscanf(errors.c_str() + device_end, ", %llu underruns, %lu music periods", &report.underruns,
              &report.music_periods);
  return report;
}

bool OnPath(const std::string& name) {
  const std::string command = "command -v " + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int n = 0; n < times; ++n) all += text;
  return all;
}

std::string ClosingLines(const std::string& line_end) {
  std::string all;
  for (std::string_view line : ClosingText) all += std::string(line) + line_end;
  return all;
}

ShowOutcome Launch(ShowScript script, XServer* x = nullptr) {
  if (x) script.display = x->Name();
  return RunShow(MIRELDAN_PROGRAM, script, x);
}

struct CommandLineCase {
  std::string argument;
  int status;
  std::string output, errors;
};

TEST(MireldanCommandLine, AnswersHelpAndVersionAndRefusesTheRest) {
  const std::string try_help = "Try 'mireldan --help' for more information.\n";
  for (const CommandLineCase& c : {
           CommandLineCase{"--version", 0, "mireldan " MIRELDAN_VERSION "\n", ""},
           CommandLineCase{"--bogus", 2, "", "mireldan: unrecognized option '--bogus'\n" + try_help},
           CommandLineCase{"-x", 2, "", "mireldan: invalid option -- 'x'\n" + try_help},
           CommandLineCase{"show", 2, "", "mireldan: extra operand 'show'\n" + try_help},
       }) {
    const ShowOutcome run = Launch({.arguments = {c.argument}, .attached = Attached::kPipes});
    EXPECT_EQ(run.exit_status, c.status) << c.argument;
    EXPECT_EQ(run.output, c.output) << c.argument;
    EXPECT_EQ(run.errors, c.errors) << c.argument;
  }
  const ShowOutcome help = Launch({.arguments = {"--help"}, .attached = Attached::kPipes});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.output.rfind("Usage: mireldan [OPTION]\n", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("--version"), std::string::npos);
  EXPECT_EQ(help.errors, "");
}

// Without a display the program says so in one line and leaves the terminal
// as it was: no scroll-away, no settings changed.
// The libraries SDL tries say nothing of their own, also where they would
// (no runtime directory outside a desktop session).
TEST(MireldanWithoutDisplay, NamesTheCaptureProgramAndLeavesTheTerminalAlone) {
  for (const bool runtime_directory : {true, false}) {
    const ShowOutcome run = Launch({.attached = Attached::kTerminal, .runtime_directory = runtime_directory});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output.rfind("mireldan: no display available (", 0), 0u) << run.output;
    const std::string tail = "); mireldan-capture renders the show to a video file without one\r\n";
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_TRUE(run.terminal_restored);
  }
}

class MireldanWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    ASSERT_TRUE(x_.Ok()) << "Xvfb did not start";
  }
  XServer x_;
};

struct KeyedCase {
  const char* name;
  Attached attached;
  KeyFrom key;
};

void PrintTo(const KeyedCase& c, std::ostream* out) { *out << c.name; }

class MireldanKeyed : public MireldanWindow, public ::testing::WithParamInterface<KeyedCase> {};

TEST_P(MireldanKeyed, RunsTheShowAtTheVideoTimingAndEndsWithTheClosingText) {
  const KeyedCase& c = GetParam();
  const ShowOutcome run = Launch({.attached = c.attached, .key = c.key}, &x_);
  ASSERT_EQ(run.exit_status, 0) << run.output << run.errors;
  std::printf("window after %.3f s (expected %.3f s), closed %.3f s and ended %.3f s after the key (expected %.3f s)\n",
              run.window_mapped_s, kWindowAfterS, run.window_unmapped_s - run.key_s, run.end_s - run.key_s, kAfterKeyS);
  EXPECT_EQ(run.window_title, "mireldan");
  ASSERT_GE(run.key_s, 0);
  EXPECT_LE(run.window_unmapped_s, run.end_s);
  if (kTimed) {
    EXPECT_NEAR(run.window_mapped_s, kWindowAfterS, 0.15);
    // The effect ends at the first retrace after the key, and the text mode set
    // closes the window 365 retraces later. A closed window is gone at once,
    // and with it the rest of the show: no hold or fade for nobody to see.
    const double closed = run.window_unmapped_s - run.key_s, ended = run.end_s - run.key_s;
    if (c.key == KeyFrom::kWindowClose || c.key == KeyFrom::kWindowDestroyed) {
      EXPECT_GE(closed, 0);
      EXPECT_LT(closed, kFrameS);
      EXPECT_LT(ended, kClosedExitS);
    } else {
      EXPECT_GE(closed, kAfterKeyS - kFrameS - kSlackS);
      EXPECT_LE(closed, kAfterKeyS + kSlackS);
      EXPECT_GE(ended, kAfterKeyS - kFrameS - kSlackS);
      EXPECT_LE(ended, kAfterKeyS + kExitS);
    }
  }

  if (c.attached == Attached::kPipes) {
    // Not a terminal: bare line feeds, no escape codes.
    EXPECT_EQ(run.output, Repeat("\n", 51) + ClosingLines("\n"));
    EXPECT_EQ(run.errors, kNoModuleLine);
    return;
  }
  // The scroll-away, then the closing text on a cleared screen.
  const std::string typed = c.key == KeyFrom::kTypedAhead ? "x" : "";
  // The terminal is stderr too: the line that says why the show was silent.
  std::string silent = kNoModuleLine;
  silent.insert(silent.size() - 1, "\r");
  EXPECT_EQ(run.output, typed + Repeat("\r\n", 51) + "\x1b[2J\x1b[H" + ClosingLines("\r\n") + silent);
  EXPECT_TRUE(run.terminal_restored);
  const bool typed_on_terminal = c.key == KeyFrom::kTerminal || c.key == KeyFrom::kTypedAhead;
  EXPECT_EQ(run.left_for_shell, typed_on_terminal ? "x" : "");
}

INSTANTIATE_TEST_SUITE_P(Keys, MireldanKeyed,
                         ::testing::Values(KeyedCase{"WindowKey", Attached::kTerminal, KeyFrom::kWindowKey},
                                           KeyedCase{"WindowClosed", Attached::kTerminal, KeyFrom::kWindowClose},
                                           KeyedCase{"WindowDestroyed", Attached::kTerminal, KeyFrom::kWindowDestroyed},
                                           KeyedCase{"TerminalKey", Attached::kTerminal, KeyFrom::kTerminal},
                                           KeyedCase{"TypedAhead", Attached::kTerminal, KeyFrom::kTypedAhead},
                                           KeyedCase{"WindowKeyWithoutTerminal", Attached::kPipes,
                                                     KeyFrom::kWindowKey}),
                         [](const auto& param) { return std::string(param.param.name); });

// The window made 1280 x 720 a moment before the key: the picture is 960 x 720
// in the middle (a 320 x 200 pixel is 3 wide and 3.6 high), black bars left and
// right, and no colours but the DAC's (sharp pixels, no blending).
TEST_F(MireldanWindow, ShowsThePictureAtFourToThreeBetweenBlackBars) {
  const ShowOutcome run = Launch(
      {.attached = Attached::kPipes, .key = KeyFrom::kWindowKey, .key_after_window_s = 1.0, .grab_wide_window = true},
      &x_);
  ASSERT_EQ(run.exit_status, 0);
  const Image& image = run.wide_window;
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 720);
  int left = image.width, right = -1, top = image.height, bottom = -1;
  std::set<uint32_t> colours;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const Rgb p = image.At(x, y);
      if (x >= 160 && x < 1120) colours.insert(uint32_t(p.red) << 16 | p.green << 8 | p.blue);
      if (p == Rgb{0, 0, 0}) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  EXPECT_EQ(left, 160);
  EXPECT_EQ(right, 1119);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 719);
  EXPECT_GT(colours.size(), 16u);  // the plasma's shades, not a picture of 16 colours
  EXPECT_LE(colours.size(), 256u);
}

// The music runs from before the first retrace, at the show's time zero (seen
// from outside: the window's opening less the scroll-away), to the text mode
// set that closes the window.
double MusicSeconds(const ShowOutcome& run) { return run.window_unmapped_s - (run.window_mapped_s - kWindowAfterS); }

// Without a device the card and the timer run on a thread at the clock's pace:
// the handler is served at the timer's rate all through, in silence.
TEST_F(MireldanWindow, WithoutAnAudioDeviceTheMusicRunsSilentlyInRealTime) {
  const ShowOutcome run = Launch({.attached = Attached::kPipes,
                                  .key = KeyFrom::kWindowKey,
                                  .module = Song(),
                                  .audio = AudioOut::kNone,
                                  .report_audio = true},
                                 &x_);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const AudioReport report = ReadAudioReport(run.errors);
  std::printf("music for %.3f s: %s", MusicSeconds(run), run.errors.c_str());
  EXPECT_EQ(report.device, "none (silent)") << run.errors;
  const double expected = MusicSeconds(run) * kTimerHz;
  if (kTimed) {
    EXPECT_NEAR(report.music_periods, expected, expected / 100);
  }
  EXPECT_EQ(run.output, Repeat("\n", 51) + ClosingLines("\n"));
}

// The card's output goes to the device, with the handler's periods at their
// frames: the music sounds from its first row to StopMusic, as long in the
// device's samples as the periods served last at the timer's rate (less the
// first tick and its five periods before the first note), and no buffer is
// filled late. SDL's disk driver sleeps a buffer's time after each
// one it writes, so its time falls a little behind the clock's.
void ExpectTheMusicOnTheDevice(const ShowOutcome& run) {
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const AudioReport report = ReadAudioReport(run.errors);
  const auto loud = [](int16_t v) { return v != 0; };
  const auto first = std::find_if(run.audio.begin(), run.audio.end(), loud);
  const auto last = std::find_if(run.audio.rbegin(), run.audio.rend(), loud).base();
  ASSERT_LT(first, last);
  const double sounding_s = double(last - first) / 2 / 48000;
  std::printf("music for %.3f s, sounding for %.3f s of the device's: %s", MusicSeconds(run), sounding_s,
              run.errors.c_str());
  ASSERT_EQ(report.device, "disk at 48000 Hz") << run.errors;
  EXPECT_EQ(report.underruns, 0u);
  EXPECT_NEAR(sounding_s, report.music_periods / kTimerHz, 0.05);
  EXPECT_GT(double(std::count_if(first, last, loud)) / double(last - first), 0.9);
  const double expected = MusicSeconds(run) * kTimerHz;
  if (kTimed) {
    EXPECT_NEAR(report.music_periods, expected, expected * 0.05);
  }
  EXPECT_EQ(run.output, Repeat("\n", 51) + ClosingLines("\n"));
}

ShowScript MusicOnTheDisk() {
  return {.attached = Attached::kPipes,
          .key = KeyFrom::kWindowKey,
          .module = Song(),
          .audio = AudioOut::kDisk,
          .report_audio = true};
}

TEST_F(MireldanWindow, PlaysTheMusicThroughTheAudioDevice) { ExpectTheMusicOnTheDevice(Launch(MusicOnTheDisk(), &x_)); }

// The module is read once, at the start: removed, and other bytes put in its
// place during the effect, it plays on to the end as it was.
TEST_F(MireldanWindow, TheModuleReplacedDuringTheShowPlaysOnAsLoaded) {
  ShowScript script = MusicOnTheDisk();
  script.replace_module = true;
  const ShowOutcome run = Launch(script, &x_);
  EXPECT_FALSE(run.module_open_at_key);
  ExpectTheMusicOnTheDevice(run);
}

// The whole show without a key: the scroll-away at the text mode's rate, then
// 3600 effect frames, the 301 held and the 64 fading at the tuned rate, with
// the music on the device all through and never a buffer late.
TEST_F(MireldanWindow, SlowWholeShowLastsItsFrames) {
  const ShowOutcome run =
      Launch({.attached = Attached::kPipes, .module = Song(), .audio = AudioOut::kDisk, .report_audio = true}, &x_);
  ASSERT_EQ(run.exit_status, 0);
  const double expected_s = kWindowAfterS + (3600 + 301 + 64) / kEffectHz;
  EXPECT_NEAR(run.end_s, expected_s, expected_s / 100);
  EXPECT_NEAR(run.window_mapped_s, kWindowAfterS, 0.15);
  EXPECT_EQ(run.output, Repeat("\n", 51) + ClosingLines("\n"));
  const AudioReport report = ReadAudioReport(run.errors);
  EXPECT_EQ(report.device, "disk at 48000 Hz") << run.errors;
  EXPECT_EQ(report.underruns, 0u);
  std::printf("whole show: window after %.3f s, end after %.3f s (expected %.3f s), %s\n", run.window_mapped_s,
              run.end_s, expected_s, run.errors.c_str());
}

// A display named but not there is no display either.
TEST(MireldanWithoutDisplay, AnUnreachableDisplayIsNoDisplay) {
  const ShowOutcome run = Launch({.attached = Attached::kPipes, .display = ":4093"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors.rfind("mireldan: no display available (", 0), 0u) << run.errors;
  const std::string tail = "); mireldan-capture renders the show to a video file without one\n";
  ASSERT_GE(run.errors.size(), tail.size());
  EXPECT_EQ(run.errors.substr(run.errors.size() - tail.size()), tail);
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
}

// Without a device the show is the same, and one line on stderr at the end
// says why there was no sound.
TEST_F(MireldanWindow, WithoutAnAudioDeviceOneLineSaysSo) {
  for (const AudioOut audio : {AudioOut::kNone, AudioOut::kNoServer}) {
    const ShowOutcome run =
        Launch({.attached = Attached::kPipes, .key = KeyFrom::kWindowKey, .module = Song(), .audio = audio}, &x_);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.output, Repeat("\n", 51) + ClosingLines("\n"));
    EXPECT_EQ(run.errors.rfind("mireldan: no audio device (", 0), 0u) << run.errors;
    const std::string tail = "); the music played in silence\n";
    ASSERT_GE(run.errors.size(), tail.size());
    EXPECT_EQ(run.errors.substr(run.errors.size() - tail.size()), tail);
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  }
}

// A module missing or refused: the show as ever, exit 0, and one line at the
// end that says why it was silent.
TEST_F(MireldanWindow, WithoutMusicOneLineSaysWhy) {
  struct Case {
    std::vector<uint8_t> module;
    std::string line;
  };
  std::vector<uint8_t> cut_short = Song();
  cut_short.resize(cut_short.size() / 2);
  for (const Case& c : {Case{{}, kNoModuleLine}, Case{cut_short,
                                                      "mireldan: no music: the player refused kel-chip.mod: it ends "
                                                      "within its header or the patterns its song plays; the "
                                                      "show ran silent\n"}}) {
    const ShowOutcome run = Launch({.attached = Attached::kPipes, .key = KeyFrom::kWindowKey, .module = c.module}, &x_);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.output, Repeat("\n", 51) + ClosingLines("\n"));
    EXPECT_EQ(run.errors, c.line);
  }
}

// What a command prints, run against the display.
std::string Output(const std::string& display, const std::string& command) {
  FILE* pipe = popen(("DISPLAY=" + display + " " + command).c_str(), "r");
  std::string text;
  char chunk[256];
  for (size_t got; pipe && (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
  if (pipe) pclose(pipe);
  return text;
}

// The window's picture once it is width wide, within two seconds.
Image GrabAtWidth(XServer& x, Window window, int width) {
  Image image;
  for (int tries = 0; tries < 40 && image.width != width; ++tries) {
    usleep(50000);
    image = x.Grab(window);
  }
  // A frame or two more, drawn at that size.
  usleep(100000);
  return x.Grab(window);
}

// The smallest rectangle that holds every pixel not black: left, top, right, bottom.
std::array<int, 4> LitRectangle(const Image& image) {
  std::array<int, 4> lit = {image.width, image.height, -1, -1};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.At(x, y) != Rgb{0, 0, 0})
        lit = {std::min(lit[0], x), std::min(lit[1], y), std::max(lit[2], x), std::max(lit[3], y)};
  return lit;
}

// Under a window manager, F11 makes the window fill the 1920 x 1080 screen with
// the picture at 4:3 (1440 x 1080) between black bars, and Alt+Enter brings it
// back; neither is a key for the show, the space after them is.
TEST(MireldanFullscreen, F11AndAltEnterToggleItAtFourToThree) {
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("openbox")) GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
  XServer x("1920x1080x24", "openbox");
  ASSERT_TRUE(x.Ok()) << "Xvfb or openbox did not start";
  const std::string home = ::testing::TempDir() + "mireldan-fullscreen";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(home.c_str()) != 0) _exit(127);
    setenv("DISPLAY", x.Name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    if (!freopen("out", "w", stdout) || !freopen("err", "w", stderr)) _exit(127);
    execl(MIRELDAN_PROGRAM, MIRELDAN_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string id;
  for (int tries = 0; tries < 100 && id.empty(); ++tries) {
    usleep(50000);
    id = Output(x.Name(), "xdotool search --onlyvisible --name '^mireldan$' 2>/dev/null");
  }
  ASSERT_FALSE(id.empty()) << "no window";
  id.erase(id.find('\n'));
  const Window window = std::stoul(id);
  EXPECT_EQ(x.Grab(window).width, 960);

  Output(x.Name(), "xdotool key --window " + id + " F11");
  const Image full = GrabAtWidth(x, window, 1920);
  ASSERT_EQ(full.width, 1920);
  ASSERT_EQ(full.height, 1080);
  EXPECT_EQ(LitRectangle(full), (std::array<int, 4>{240, 0, 1679, 1079}));

  Output(x.Name(), "xdotool key --window " + id + " alt+Return");
  const Image back = GrabAtWidth(x, window, 960);
  EXPECT_EQ(back.width, 960);
  EXPECT_EQ(back.height, 720);

  Output(x.Name(), "xdotool key --window " + id + " space");
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream out(home + "/out");
  const std::string output{std::istreambuf_iterator<char>(out), {}};
  EXPECT_EQ(output, Repeat("\n", 51) + ClosingLines("\n"));
  std::filesystem::remove_all(home);
}

struct SignalCase {
  const char* name;
  int signal;  // SIGINT comes as ^C typed on the terminal
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class MireldanSignalled : public MireldanWindow, public ::testing::WithParamInterface<SignalCase> {};

// A signal during the effect ends the program by that signal, at once, with
// the terminal as it was before the start and the screen as the scroll-away
// left it: the cursor at the start of the bottom line, no mode left set.
TEST_P(MireldanSignalled, EndsAtOnceWithTheTerminalAsItWas) {
  const SignalCase& c = GetParam();
  const ShowOutcome run = Launch({.attached = Attached::kTerminal, .module = Song(), .signal = c.signal}, &x_);
  EXPECT_EQ(run.end_signal, c.signal) << "exit status " << run.exit_status;
  ASSERT_GE(run.key_s, 0);
  EXPECT_LT(run.end_s - run.key_s, 0.5);
  EXPECT_TRUE(run.terminal_as_before);
  EXPECT_EQ(run.output, Repeat("\r\n", 51));
  EXPECT_EQ(run.left_for_shell, "");
}

// Under nohup a hang-up is ignored from the start and stays ignored, the
// terminal taken or not: the show goes on to its closing text.
TEST_F(MireldanWindow, AHangUpIgnoredFromTheStartStaysIgnored) {
  const ShowOutcome run = Launch(
      {.attached = Attached::kTerminal, .key = KeyFrom::kWindowKey, .signal = SIGHUP, .hangup_ignored = true}, &x_);
  EXPECT_EQ(run.end_signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  const std::string closing = ClosingLines("\r\n");
  ASSERT_GE(run.output.size(), closing.size()) << run.output;
  EXPECT_NE(run.output.find(closing), std::string::npos) << run.output;
  EXPECT_TRUE(run.terminal_restored);
}

INSTANTIATE_TEST_SUITE_P(Signals, MireldanSignalled,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace mireldan
