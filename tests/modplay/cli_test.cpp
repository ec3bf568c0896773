// The modplay program as a user meets it: its exit status and messages for
// good and bad input, and its rendered file as sox measures it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/player/module_builder.h"
#include "tests/support/test_files.h"

#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

namespace mireldan {
namespace {

// Runs the built modplay binary as a child process and judges it from outside, by its exit status,
// its two output streams and the files it leaves. Modplay starts it through a shell and returns an
// Outcome; the signal test spawns it directly, because it needs the process id while the program
// runs. Inputs are small modules built in memory, which Write puts in the running test's
// directory. Runs within a test share that directory and its out.txt and err.txt, so an Outcome
// holds copies of the text, taken before the next run overwrites them.
struct Outcome {
  int status;
  std::string out, err;
};

std::string Dir() { return TestDir("modplay_cli", false); }

// `shell` goes before the program in the same shell; `out` is where its
// standard output goes.
Outcome Modplay(const std::string& arguments, const std::string& shell = "", std::string out = "") {
  const std::string dir = Dir();
  if (out.empty()) out = dir + "/out.txt";
  // exec puts the program in the shell's place, so the status is its own, and limits or ignored
  // signals set by `shell` carry over to it. `shell` has to end with a semicolon if it holds
  // commands. Nothing is quoted: the shell splits `arguments` at spaces, so paths must hold none.
  // Input from /dev/null keeps the program from waiting on a terminal.
  const std::string command =
      shell + " exec " + std::string(MODPLAY_PATH) + " " + arguments + " >" + out + " 2>" + dir + "/err.txt </dev/null";
  const int status = std::system(command.c_str());
  // -1 stands for an end by a signal. With `out` given, out.txt is not written by this run, so
  // only the status and the error text tell about it.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir + "/out.txt"), Slurp(dir + "/err.txt")};
}

// `name` may include a subdirectory, which must exist already. The stream is a temporary, closed
// at the end of its statement, so the bytes are in the file before the path is returned.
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

// Rows of 31 ticks at 12.8 ticks a second through 128 positions of 64 rows:
// longer than the hour that cuts a song, so a render runs until stopped.
std::vector<uint8_t> LongSong() {
  ModuleBuilder builder;
  // All 128 positions play pattern 0, which keeps the file small: 128 x 64 x 31 = 253952 ticks, at
  // 12.8 a second about 19840 s, or five and a half hours.
  builder.Song(128, 0, std::vector<uint8_t>(128, 0));
  builder.Sample(1, {.words = 100, .volume = 40, .loop_start = 0, .loop_length = 100});
  // Effect 0xF has two meanings by its value: up to 31 it sets the ticks a row, from 32 the tempo,
  // where 32 x 2 / 5 = 12.8 ticks a second. A note cell holds one effect, so the second goes on
  // another channel.
  builder.Note(0, 0, 0, {1, 428, 0xF, 31});
  builder.Note(0, 0, 1, {0, 0, 0xF, 32});
  return builder.Bytes();
}

// The names in a directory, temporaries included.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  // A directory is listed in no set order; sorting lets two listings be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// Counts line ends, so a last line without one is not counted.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(ModplayCli, BadInputIsOneLineNamingTheFileAndOthersStillPlay) {
  ModuleBuilder wide("40CH", 40);  // more channels than the card has voices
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
      {Write("wide.mod", wide.Bytes()), "'40CH' names a layout this player does not read (40 channels)"},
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
        "--render x.wav --rate fast " + good, "--loops -1 " + good, "--loops 101 " + good, "--mono " + good,
        "--trace " + good + " " + good, "--render x.wav --loops 0 " + good, "--render x.wav --shuffle " + good,
        "--info --repeat " + good, "-j 2 --render x.wav " + good, "--format flac " + good,
        "--render " + Dir() + " " + good, "--render out/ -j 0 " + good, "--render out/ --format mp3 " + good}) {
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
  for (const char* option : {"--render", "--loops", "--seconds", "--rate", "--mono", "--info", "--trace", "--version",
                             "--shuffle", "--repeat"})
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
  // Only the first channel's columns are compared; the tab at the end requires more to follow.
  EXPECT_EQ(trace.out.rfind("order\tpattern\trow\ttick\tspeed\ttps\ts0\tp0\tf0\tv0\t", 0), 0u) << trace.out;
  EXPECT_EQ(Lines(trace.out), 1 + 4 * 3);  // the header, then 4 rows of 3 ticks
}

// sox reads what was rendered: the song's 12 ticks of 2.5 / 125 s (20.004
// timer periods each) from its first row's sound, up to the period where the
// thirteenth falls due, the 241st; a rate and channels as asked.
TEST(ModplayCli, RenderedFileAsSoxSeesIt) {
  const std::string song = Write("render.mod", ShortSong());
  const double seconds = 241 * 1193.0 / 1193182;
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

// ShortSong's rows in 32 channels, a note in each, in the tracker replay
// (modplay's own): the card then runs all its 32 voices at 617400 / 32 =
// 19293.75 Hz, which the native render takes; the song lasts as long as
// ShortSong's at any rate. --info and --trace show the 32 channels; the seed
// replay refuses the layout by name.
TEST(ModplayCli, ThirtyTwoChannels) {
  ModuleBuilder builder("32CH", 32);
  builder.Sample(1, {.words = 100, .volume = 40, .loop_start = 0, .loop_length = 100});
  builder.Note(0, 0, 0, {1, 428, 0xF, 3});
  for (int c = 1; c < 32; ++c) builder.Note(0, 0, c, {1, 428, 0, 0});
  builder.Note(0, 3, 31, {0, 0, 0xD, 0});
  const std::string song = Write("wide.mod", builder.Bytes());
  const double seconds = 241 * 1193.0 / 1193182;
  for (const auto& [options, rate_hz] : {std::pair{"", 48000}, std::pair{"--rate native", 19294}}) {
    SCOPED_TRACE(options);
    const std::string out = Dir() + "/wide.wav";
    ASSERT_EQ(Modplay(std::string("--render ") + out + " " + options + " " + song).status, 0);
    const std::string dir = Dir();
    ASSERT_EQ(
        std::system(
            ("soxi -r " + out + " >" + dir + "/rate.txt && soxi -s " + out + " >" + dir + "/samples.txt").c_str()),
        0);
    EXPECT_EQ(std::stoi(Slurp(dir + "/rate.txt")), rate_hz);
    EXPECT_NEAR(std::stod(Slurp(dir + "/samples.txt")), seconds * rate_hz, 2.0);
    unlink(out.c_str());
  }
  const Outcome info = Modplay("--info " + song);
  EXPECT_EQ(info.status, 0);
  for (const char* line : {"signature:  32CH (31 samples)\n", "channels:   32\n"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;
  const Outcome trace = Modplay("--trace " + song + " --replay tracker");
  EXPECT_EQ(trace.status, 0);
  EXPECT_NE(trace.out.find("\ts31\tp31\tf31\tv31\n"), std::string::npos);
  EXPECT_EQ(Lines(trace.out), 1 + 4 * 3);
  const Outcome seed = Modplay("--replay seed --render " + Dir() + "/seed.wav " + song);
  EXPECT_NE(seed.status, 0);
  EXPECT_NE(seed.err.find("signature '32CH' names a layout this player does not read in the seed replay (32 "
                          "channels; the tracker replay reads it)"),
            std::string::npos)
      << seed.err;
}

// What a listener rendering meets when something goes wrong: a defined exit
// status, one line naming the file, and whatever was at an output path
// before left as it was, with no temporary beside it.
TEST(ModplayCli, OutputsThatCannotBeWrittenAreRefusedAndLeaveWhatWasThere) {
  const std::string dir = Dir() + "/files";
  // Links and FIFOs cannot be made over names left by an earlier run, so the directory starts
  // empty. It must exist before Write puts files in it.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  const std::string song = Write("files/song.wav", ShortSong());  // a module named like an output
  const std::string mod = Write("files/song.mod", ShortSong());
  std::vector<uint8_t> cut = ShortSong();
  cut.resize(1084 + 100);
  const std::string truncated = Write("files/truncated.mod", cut);
  // Both links are song.mod under another name, so comparing path texts would not reveal the input
  // file. A hard link does not even have a target to follow; only the file's identity shows it.
  std::filesystem::create_symlink(mod, dir + "/soft.wav");
  std::filesystem::create_hard_link(mod, dir + "/hard.wav");
  // Opening a FIFO normally waits for the other end, which nobody opens here, so a program that
  // simply opened it would hang.
  ASSERT_EQ(mkfifo((dir + "/fifo.wav").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo.mod").c_str(), 0644), 0);
  std::filesystem::create_directory(dir + "/folder.wav");
  const std::string earlier = dir + "/earlier.wav";
  const std::string kept = "what was there before";
  struct Case {
    std::string arguments;
    std::string shell;   // before the program
    std::string stdout;  // where its output goes, if not to a file
    int status;
    std::string message;
  };
  // Status 1 is for files, 2 for the command line. Ignoring XFSZ makes a write past the ulimit
  // fail with "File too large" instead of killing the program; 50 passes of 0.24 s are 12 s of
  // sound, far beyond 64 blocks. /dev/full opens normally and fails on writing, so those cases
  // need the write errors of standard output to be noticed.
  const Case cases[] = {
      {"--render " + song + " " + song, "", "", 1, "cannot write " + song + ": it is the input file " + song},
      {"--render " + dir + "/soft.wav " + mod, "", "", 1, "soft.wav: it is the input file"},
      {"--render " + dir + "/hard.wav " + mod, "", "", 1, "hard.wav: it is the input file"},
      {"--trace " + mod + " -o " + mod, "", "", 1, "cannot write " + mod + ": it is the input file"},
      {"--render " + dir + "/fifo.wav " + mod, "", "", 1, "fifo.wav: it is a FIFO"},
      {"--render " + dir + "/folder.wav " + mod, "", "", 1, "folder.wav: it is a directory"},
      {"--trace " + mod + " -o /dev/full", "", "", 1, "cannot write /dev/full: it is a device"},
      {"--render " + earlier + " " + truncated, "", "", 1, "ends within its header or the patterns"},
      {"--render " + earlier + " --loops 50 " + mod, "trap '' XFSZ; ulimit -f 64;", "", 1,
       "cannot write " + earlier + ": File too large"},
      {"--trace " + mod + " -o " + earlier, "trap '' XFSZ; ulimit -f 1;", "", 1, "cannot write " + earlier},
      {"--trace " + mod + " -o -", "", "/dev/full", 1, "cannot write standard output: No space left on device"},
      {"--info " + mod, "", "/dev/full", 1, "cannot write standard output: No space left on device"},
      {"--render " + earlier + " --seconds 1e17 " + mod, "", "", 2,
       "--seconds: seconds above 0 and at most 360000, not 1e17\n"},
      {"--render " + earlier + " --seconds 0 " + mod, "", "", 2,
       "--seconds: seconds above 0 and at most 360000, not 0\n"},
      {"--render " + earlier + " --seconds half " + mod, "", "", 2,
       "--seconds: seconds above 0 and at most 360000, not half\n"},
      {"--info /dev/zero", "", "", 1, "/dev/zero: it is a device, not a file"},
      {"--info " + dir + "/fifo.mod", "", "", 1, "fifo.mod: it is a FIFO, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::ofstream(earlier) << kept;
    // Taken after `earlier` is written afresh, so that file is in both listings and any other
    // difference comes from the run.
    const std::vector<std::string> before = Names(dir);
    const auto start = std::chrono::steady_clock::now();
    const Outcome run = Modplay(c.arguments, c.shell, c.stdout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "nothing blocks";
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Command line mistakes also print the hint to try --help, so the single line is required of
    // status 1 alone.
    if (c.status == 1) {
      EXPECT_EQ(Lines(run.err), 1) << run.err;
    }
    EXPECT_EQ(Slurp(earlier), kept);
    EXPECT_EQ(Names(dir), before) << "nothing new, no temporary";
    // Both were written from the same bytes, so each serves as the other's reference copy.
    EXPECT_EQ(Slurp(mod), Slurp(song)) << "the module as it was";
  }
}

// Every signal that ends a render ends it alike: status 128 + signal, and
// the earlier file at the output untouched; a render into a directory
// alike, with nothing left in the directory.
TEST(ModplayCli, ASignalStopsARenderAndLeavesTheEarlierFile) {
  const std::string dir = Dir();
  const std::string song = Write("long.mod", LongSong()), other = Write("other.mod", LongSong());
  const std::string out = dir + "/out.wav";
  std::filesystem::create_directories(dir + "/many");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, -SIGINT, -SIGTERM}) {
    SCOPED_TRACE(signal);
    std::ofstream(out) << "earlier";
    const std::vector<std::string> before = Names(dir);
    std::string program = MODPLAY_PATH, render = "--render", to = signal < 0 ? dir + "/many/" : out, from = song,
                also = other, loops = "--loops=5";
    std::vector<char*> argv = {program.data(), render.data(), to.data(), from.data(), nullptr};
    // Two modules of five hours each, at once.
    if (signal < 0) argv.insert(argv.end() - 1, {also.data(), loops.data()});
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, std::abs(signal));
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still rendering after the signal";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 128 + std::abs(signal));
    EXPECT_EQ(Slurp(out), "earlier");
    EXPECT_EQ(Names(dir), before);
    EXPECT_EQ(Names(dir + "/many"), std::vector<std::string>{});
  }
}

// Under nohup the hang-up is ignored from the start, and stays so: the
// render goes on to its end.
TEST(ModplayCli, AHangUpIgnoredFromTheStartLeavesTheRenderToFinish) {
  const std::string dir = Dir();
  const std::string song = Write("long.mod", LongSong());
  const std::string out = dir + "/out.wav";
  std::ofstream(out) << "earlier";
  std::string program = MODPLAY_PATH, render = "--render", to = out, from = song;
  std::vector<char*> argv = {program.data(), render.data(), to.data(), from.data(), nullptr};
  pid_t pid = 0;
  // As nohup starts it: the disposition is inherited.
  const auto earlier = std::signal(SIGHUP, SIG_IGN);
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  std::signal(SIGHUP, earlier);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGHUP);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Slurp(out).substr(0, 4), "RIFF");
}

// "-" is standard output, for a pipe: the same bytes as the file.
TEST(ModplayCli, RenderAndTraceToStandardOutput) {
  const std::string song = Write("song.mod", ShortSong());
  const std::string dir = Dir();
  ASSERT_EQ(Modplay("--render " + dir + "/file.wav " + song).status, 0);
  ASSERT_EQ(Modplay("--render - " + song, "", dir + "/piped.wav").status, 0);
  // The header is compared too, so the lengths it states must be the same on standard output as in
  // the file.
  EXPECT_EQ(Slurp(dir + "/piped.wav"), Slurp(dir + "/file.wav"));
  // Rules out two empty strings comparing equal, as the line count does for the trace below.
  EXPECT_EQ(Slurp(dir + "/piped.wav").substr(0, 4), "RIFF");
  ASSERT_EQ(Modplay("--trace " + song + " -o " + dir + "/file.txt").status, 0);
  ASSERT_EQ(Modplay("--trace " + song + " -o -", "", dir + "/piped.txt").status, 0);
  EXPECT_EQ(Slurp(dir + "/piped.txt"), Slurp(dir + "/file.txt"));
  EXPECT_EQ(Lines(Slurp(dir + "/piped.txt")), 1 + 4 * 3);
}

// The null device takes a render, written directly: nothing new anywhere,
// the device still the device. Any other device stays refused, through a
// link too.
TEST(ModplayCli, TheNullDeviceTakesARenderAndNoOtherDeviceDoes) {
  const std::string dir = Dir() + "/files";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  const std::string mod = Write("files/song.mod", ShortSong());
  std::filesystem::create_symlink("/dev/null", dir + "/null.wav");
  std::filesystem::create_symlink("/dev/zero", dir + "/zero.wav");
  std::filesystem::create_symlink("/dev/full", dir + "/full.flac");
  struct Case {
    std::string output;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"/dev/null", 0, ""},
      {dir + "/null.wav", 0, ""},
      {"/dev/null --mono --loops 3 --rate native", 0, ""},
      {"/dev/zero", 2, "'/dev/zero' does not end in .wav or .flac"},
      {"/dev/full", 2, "'/dev/full' does not end in .wav or .flac"},
      {dir + "/zero.wav", 1, "zero.wav: it is a device"},
      {dir + "/full.flac", 1, "full.flac: it is a device"},
  };
  const auto hidden_in_dev = [] {
    std::vector<std::string> names;
    for (const std::string& name : Names("/dev"))
      if (name.starts_with(".")) names.push_back(name);
    return names;
  };
  const std::vector<std::string> dev_before = hidden_in_dev();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::vector<std::string> before = Names(dir);
    const Outcome run = Modplay("--render " + c.output + " " + mod, "cd " + dir + " &&");
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(Names(dir), before) << "nothing new beside the module";
    EXPECT_EQ(hidden_in_dev(), dev_before) << "no temporary beside the device";
    struct stat null {};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode)) << "the null device is still a device";
#if defined(__linux__)
    EXPECT_EQ(major(null.st_rdev), 1u);
    EXPECT_EQ(minor(null.st_rdev), 3u);
#endif
  }
}

// A shell command in which modplay `arguments` may write no byte to any file
// (ulimit -f 0): its standard output is the command's, and its standard
// error (with what the arguments send to 3) goes through a pipe to `err`.
std::string Unwritten(const std::string& arguments, const std::string& err) {
  return "( (trap '' XFSZ; ulimit -f 0; " + std::string(MODPLAY_PATH) + " " + arguments + ") 3>&1 2>&3 >&4 | cat >" +
         err + ") 4>&1";
}

// Standard output goes out as the frames are made: into a pipe, with no
// byte of any file allowed to the program (ulimit -f 0), it is the file
// render's WAV.
TEST(ModplayCli, StandardOutputStreamsWithNothingOnDisk) {
  const std::string dir = Dir();
  const std::string song = Write("song.mod", ShortSong());
  for (const std::string options : {"", "--mono --rate native", "--seconds 0.1 --rate 44100", "--loops 3 --replay seed",
                                    "--seconds 9 --stereo 0 --gain -6"}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(Modplay("--render " + dir + "/file.wav " + options + " " + song).status, 0);
    const std::string command = Unwritten("--render - " + options + " " + song + "; echo $? >&3", dir + "/err.txt") +
                                " | cat >" + dir + "/piped.wav";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Slurp(dir + "/err.txt"), "0\n") << "the status, and no message";
    EXPECT_TRUE(Slurp(dir + "/piped.wav") == Slurp(dir + "/file.wav")) << "the bytes of the file render";
  }
}

// The header comes first, counting what the render will make: an hour of a
// song longer than that, 3600 s x 48000 Hz x 2 channels x 2 bytes, while
// the render has far to go (it waits on the full pipe). A reader that goes
// away ends the render.
TEST(ModplayCli, AStreamsHeaderComesFirstAndCountsTheWholeRender) {
  const std::string dir = Dir();
  const std::string song = Write("long.mod", LongSong());
  const std::string command = Unwritten("--render - --seconds 3600 " + song + "; echo $? >&3", dir + "/err.txt");
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  uint8_t header[44] = {};
  ASSERT_EQ(std::fread(header, 1, sizeof header, pipe), sizeof header);
  const auto word = [&](int at) {
    return uint32_t{header[at]} | uint32_t{header[at + 1]} << 8 | uint32_t{header[at + 2]} << 16 |
           uint32_t{header[at + 3]} << 24;
  };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), 4), "RIFF");
  EXPECT_EQ(word(40), 691200000u) << "the data's bytes";
  EXPECT_EQ(word(4), 691200000u + 36) << "the RIFF chunk's";
  const auto start = std::chrono::steady_clock::now();
  pclose(pipe);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the render stops";
  EXPECT_EQ(Slurp(dir + "/err.txt"), "modplay: cannot write standard output: Broken pipe\n1\n");
}

// --render DIR/: a file each under DIR, named from the module, made if it
// is missing; an output that would be an input or another module's output
// is refused and the rest still render; the exit status says one failed.
TEST(ModplayCli, ADirectoryTakesAFileForEachModule) {
  const std::string dir = Dir() + "/batch";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/in/other");
  const std::string a = Write("batch/in/a.mod", ShortSong()), amiga = Write("batch/in/mod.tune", ShortSong()),
                    plain = Write("batch/in/plain", ShortSong()), twin = Write("batch/in/other/a.mod", ShortSong());
  const std::string inside = Write("batch/out/song.wav", ShortSong());  // a module where its output would go
  Write("batch/notadir", {});
  struct Case {
    std::string arguments;
    int status;
    std::vector<std::string> made;  // under out/, sorted
    std::string message;
  };
  const Case cases[] = {
      {"--render " + dir + "/out/ " + a + " " + amiga + " " + plain, 0, {"a.wav", "plain.wav", "tune.wav"}, ""},
      {"--render " + dir + "/out/ --format flac -j 1 " + a, 0, {"a.flac"}, ""},
      {"--render " + dir + "/out/ " + a + " " + twin,
       1,
       {"a.wav"},
       "cannot write " + dir + "/out/a.wav: the output " + dir + "/out/a.wav is the same file"},
      {"--render " + dir + "/out/ " + inside + " " + a, 1, {"a.wav", "song.wav"}, "it is the input file " + inside},
      {"--render " + dir + "/out/ " + dir + "/in/none.mod " + a, 1, {"a.wav"}, "none.mod: No such file"},
      {"--render " + dir + "/notadir/ " + a, 1, {}, "cannot write " + dir + "/notadir/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::filesystem::remove_all(dir + "/out");
    std::filesystem::create_directory(dir + "/out");
    if (c.arguments.find(inside) != std::string::npos) Write("batch/out/song.wav", ShortSong());
    const Outcome run = Modplay(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(Names(dir + "/out"), c.made) << "those and no temporary";
    for (const std::string& name : c.made) {
      const std::string made = Slurp(dir + "/out/" + name);
      EXPECT_EQ(made.substr(0, 4), name == "song.wav" ? "test" : name.ends_with(".flac") ? "fLaC" : "RIFF") << name;
    }
  }
  ASSERT_EQ(Modplay("--render " + dir + "/single.wav " + a).status, 0);
  ASSERT_EQ(Modplay("--render " + dir + "/made/ " + a + " " + plain).status, 0);
  EXPECT_EQ(Names(dir + "/made"), (std::vector<std::string>{"a.wav", "plain.wav"})) << "a missing directory is made";
  EXPECT_TRUE(Slurp(dir + "/made/a.wav") == Slurp(dir + "/single.wav")) << "the bytes of the single render";
}

}  // namespace
}  // namespace mireldan
