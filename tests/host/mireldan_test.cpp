#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "intro/closing_text.h"
#include "tests/host/show_run.h"
#include "tests/host/x_server.h"

namespace mireldan {
namespace {

// Refresh rates from the video timing: the text mode's 28.322 MHz over 900 x
// 449 dots, the tuned effect mode's 25.175 MHz over 808 x 524.
constexpr double kTextHz = 28.322e6 / (900 * 449);
constexpr double kEffectHz = 25.175e6 / (808 * 524);
// The window opens after the scroll-away's 51 line feeds.
constexpr double kWindowAfterS = 51 / kTextHz;
// From a key: the frame that sees it, the 301 held retraces, the 64 fade steps.
constexpr double kAfterKeyS = (1 + 301 + 64) / kEffectHz;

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
TEST(MireldanWithoutDisplay, NamesTheCaptureProgramAndLeavesTheTerminalAlone) {
  const ShowOutcome run = Launch({.attached = Attached::kTerminal});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output.rfind("mireldan: no display available (", 0), 0u) << run.output;
  const std::string tail = "); mireldan-capture renders the show to a video file without one\r\n";
  ASSERT_GE(run.output.size(), tail.size());
  EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1);
  EXPECT_TRUE(run.terminal_restored);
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

class MireldanKeyed : public MireldanWindow, public ::testing::WithParamInterface<KeyedCase> {};

TEST_P(MireldanKeyed, RunsTheShowAtTheVideoTimingAndEndsWithTheClosingText) {
  const KeyedCase& c = GetParam();
  const ShowOutcome run = Launch({.attached = c.attached, .key = c.key}, &x_);
  ASSERT_EQ(run.exit_status, 0) << run.output << run.errors;
  std::printf("window after %.3f s (expected %.3f s), end %.3f s after the key (expected %.3f s)\n",
              run.window_mapped_s, kWindowAfterS, run.end_s - run.key_s, kAfterKeyS);
  EXPECT_EQ(run.window_title, "mireldan");
  EXPECT_NEAR(run.window_mapped_s, kWindowAfterS, 0.15);
  ASSERT_GE(run.key_s, 0);
  EXPECT_NEAR(run.end_s - run.key_s, kAfterKeyS, 0.1);
  // The window closes at the text mode set, just before the end.
  EXPECT_GE(run.window_unmapped_s, run.key_s);
  EXPECT_LE(run.window_unmapped_s, run.end_s);
  if (c.key == KeyFrom::kWindowClose) EXPECT_LT(run.window_unmapped_s - run.key_s, 0.1);
  else EXPECT_GT(run.window_unmapped_s - run.key_s, kAfterKeyS - 0.1);

  if (c.attached == Attached::kPipes) {
    // Not a terminal: bare line feeds, no escape codes.
    EXPECT_EQ(run.output, Repeat("\n", 51) + ClosingLines("\n"));
    EXPECT_EQ(run.errors, "");
    return;
  }
  // The scroll-away, then the closing text on a cleared screen.
  const std::string typed = c.key == KeyFrom::kTypedAhead ? "x" : "";
  EXPECT_EQ(run.output, typed + Repeat("\r\n", 51) + "\x1b[2J\x1b[H" + ClosingLines("\r\n"));
  EXPECT_TRUE(run.terminal_restored);
  const bool typed_on_terminal = c.key == KeyFrom::kTerminal || c.key == KeyFrom::kTypedAhead;
  EXPECT_EQ(run.left_for_shell, typed_on_terminal ? "x" : "");
}

INSTANTIATE_TEST_SUITE_P(Keys, MireldanKeyed,
                         ::testing::Values(KeyedCase{"WindowKey", Attached::kTerminal, KeyFrom::kWindowKey},
                                           KeyedCase{"WindowClosed", Attached::kTerminal, KeyFrom::kWindowClose},
                                           KeyedCase{"TerminalKey", Attached::kTerminal, KeyFrom::kTerminal},
                                           KeyedCase{"TypedAhead", Attached::kTerminal, KeyFrom::kTypedAhead},
                                           KeyedCase{"WindowKeyWithoutTerminal", Attached::kPipes,
                                                     KeyFrom::kWindowKey}),
                         [](const auto& param) { return std::string(param.param.name); });

// The window made 1280 x 720 a moment before the key: the picture is 960 x 720
// in the middle (a 320 x 200 pixel is 3 wide and 3.6 high), black bars left and
// right, and no colours but the DAC's (sharp pixels, no blending).
TEST_F(MireldanWindow, ShowsThePictureAtFourToThreeBetweenBlackBars) {
  const ShowOutcome run = Launch({.attached = Attached::kPipes, .key = KeyFrom::kWindowKey, .grab_wide_window = true},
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

// The whole show without a key: the scroll-away at the text mode's rate, then
// 3600 effect frames, the 301 held and the 64 fading at the tuned rate.
TEST_F(MireldanWindow, SlowWholeShowLastsItsFrames) {
  const ShowOutcome run = Launch({.attached = Attached::kTerminal}, &x_);
  ASSERT_EQ(run.exit_status, 0);
  const double expected_s = 52 / kTextHz + (3600 + 301 + 64) / kEffectHz;
  EXPECT_NEAR(run.end_s, expected_s, expected_s / 100);
  EXPECT_NEAR(run.window_mapped_s, kWindowAfterS, 0.15);
  EXPECT_EQ(run.output, Repeat("\r\n", 51) + "\x1b[2J\x1b[H" + ClosingLines("\r\n"));
  std::printf("whole show: window after %.3f s, end after %.3f s (expected %.3f s)\n", run.window_mapped_s,
              run.end_s, expected_s);
}

}  // namespace
}  // namespace mireldan
