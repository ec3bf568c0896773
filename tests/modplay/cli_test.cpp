// The modplay program as a user meets it: its exit status and messages for
// good and bad input, and its rendered file as sox measures it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

struct Outcome {
  int status;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A directory of the running test's own: ctest runs the tests side by side.
std::string Dir() {
  const std::string dir =
      testing::TempDir() + "/modplay_cli_" + testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(dir);
  return dir;
}

Outcome Modplay(const std::string& arguments) {
  const std::string dir = Dir();
  const std::string command =
      std::string(MODPLAY_PATH) + " " + arguments + " >" + dir + "/out.txt 2>" + dir + "/err.txt </dev/null";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir + "/out.txt"), Slurp(dir + "/err.txt")};
}

std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = Dir() + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// Four rows of a note at speed 3; the song is 4 x 3 ticks long.
std::vector<uint8_t> ShortSong() {
  ModuleBuilder builder;
  builder.Sample(1, {.words = 100, .volume = 40, .loop_start = 0, .loop_length = 100});
  builder.Note(0, 0, 0, {1, 428, 0xF, 3});
  builder.Note(0, 3, 0, {0, 0, 0xD, 0});  // break: row 0 comes back after row 3
  return builder.Bytes();
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(ModplayCli, BadInputIsOneLineNamingTheFileAndOthersStillPlay) {
  ModuleBuilder flt8("FLT8", 8);
  std::vector<uint8_t> truncated = ModuleBuilder().Bytes();
  truncated.resize(1084 + 100);  // the header, and part of the one pattern
  std::vector<uint8_t> text(2000, 'x');
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {Dir() + "/missing.mod", "No such file or directory"},
      {Dir(), "Is a directory"},
      {Write("empty.mod", {}), "empty file"},
      {Write("text.mod", text), "not a module"},
      {Write("truncated.mod", truncated), "ends within its header or the patterns"},
      {Write("flt8.mod", flt8.Bytes()), "'FLT8' names a layout"},
  };
  const std::string good = Write("good.mod", ShortSong());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome run = Modplay("--info " + c.path + " " + good);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("modplay: " + c.path + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("file:       " + good), std::string::npos) << "the good file after it is still shown";
  }
}

TEST(ModplayCli, CommandLineMistakesExitWithStatus2) {
  const std::string good = Write("good.mod", ShortSong());
  for (const std::string& arguments :
       {std::string(""), "--no-such-option " + good, "--render x.wav " + good + " " + good, "--render x.mp3 " + good,
        "--render x.wav --rate fast " + good, "--loops 0 " + good, "--mono " + good, "--trace " + good + " " + good}) {
    SCOPED_TRACE(arguments);
    const Outcome run = Modplay(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Try 'modplay --help'"), std::string::npos) << run.err;
  }
}

TEST(ModplayCli, HelpVersionAndInfo) {
  const Outcome help = Modplay("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Play modules", 0), 0u);
  for (const char* option : {"--render", "--loops", "--seconds", "--rate", "--mono", "--info", "--trace", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const Outcome version = Modplay("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "modplay " MIRELDAN_VERSION "\n");

  const Outcome info = Modplay("--info " + Write("info.mod", ShortSong()));
  EXPECT_EQ(info.status, 0);
  for (const char* line : {"title:      test song\n", "signature:  M.K. (31 samples)\n", "channels:   4\n",
                           "patterns:   1\n", "     200      0    200  40   +0\n"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;
}

TEST(ModplayCli, TraceKeepsItsColumns) {
  const Outcome trace = Modplay("--trace " + Write("trace.mod", ShortSong()));
  EXPECT_EQ(trace.status, 0);
  EXPECT_EQ(trace.out.rfind("order\tpattern\trow\ttick\tspeed\ttps\ts0\tp0\tf0\tv0\t", 0), 0u) << trace.out;
  EXPECT_EQ(Lines(trace.out), 1 + 4 * 3);  // the header, then 4 rows of 3 ticks
}

// sox reads what was rendered: 21 timer periods before the first tick, then
// 12 ticks of 20 periods; a rate and channels as asked.
TEST(ModplayCli, RenderedFileAsSoxSeesIt) {
  const std::string song = Write("render.mod", ShortSong());
  const double seconds = (21 + 12 * 20) * 1193.0 / 1193182;
  struct Case {
    const char* name;
    const char* options;
    int rate_hz, channels;
  };
  for (const Case& c : {Case{"r.wav", "", 48000, 2}, Case{"r.flac", "--mono --rate 44100", 44100, 1},
                        Case{"n.wav", "--rate native", 30870, 2}}) {
    SCOPED_TRACE(c.name);
    const std::string out = Dir() + "/" + c.name;
    ASSERT_EQ(Modplay(std::string("--render ") + out + " " + c.options + " " + song).status, 0);
    const std::string dir = Dir();
    ASSERT_EQ(std::system(("soxi -r " + out + " >" + dir + "/rate.txt && soxi -c " + out + " >" + dir +
                           "/channels.txt && soxi -s " + out + " >" + dir + "/samples.txt")
                              .c_str()),
              0);
    EXPECT_EQ(std::stoi(Slurp(dir + "/rate.txt")), c.rate_hz);
    EXPECT_EQ(std::stoi(Slurp(dir + "/channels.txt")), c.channels);
    EXPECT_NEAR(std::stod(Slurp(dir + "/samples.txt")), seconds * c.rate_hz, 2.0);
    unlink(out.c_str());
  }
}

}  // namespace
}  // namespace mireldan
