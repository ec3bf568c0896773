// What a capture does with the files around it and with the signals it gets:
// it never writes over its module or one output over another, refuses a
// module that is no file without waiting for it, leaves nothing behind when
// stopped or killed, keeps running under nohup, and writes the sound to
// standard output when asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/capture/capture_run.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

std::vector<uint8_t> Tune() {
  return ModuleBuilder().Sample(1, {.words = 4000, .volume = 64}).Note(0, 0, 0, {.sample = 1, .period = 428}).Bytes();
}

TEST(CaptureOutputs, NeverOverTheModuleNorOneOutputOverAnother) {
  const WorkDirectory work("shared");
  const std::string& directory = work.Path();
  const std::vector<uint8_t> tune = Tune();
  WriteFile(directory + "/in.mod", tune);
  std::filesystem::create_hard_link(directory + "/in.mod", directory + "/hard.mkv");
  for (const char* name : {"o.gif", "o.mkv", "o.mp4", "o.webm", "o.wav"})
    std::filesystem::create_symlink("in.mod", directory + "/" + name);
  std::filesystem::create_symlink("later.wav", directory + "/later.mkv");
  struct Case {
    std::vector<std::string> arguments;
    std::string refusal;
  };
  const Case cases[] = {
      {{"--module=in.mod", "--wav=in.mod"}, "cannot write in.mod: it is the input file in.mod"},
      {{"--module=in.mod", "o.gif"}, "cannot write o.gif: it is the input file in.mod"},
      {{"--module=in.mod", "o.mkv"}, "cannot write o.mkv: it is the input file in.mod"},
      {{"--module=in.mod", "o.mp4"}, "cannot write o.mp4: it is the input file in.mod"},
      {{"--module=in.mod", "o.webm"}, "cannot write o.webm: it is the input file in.mod"},
      {{"--module=in.mod", "--wav=o.wav"}, "cannot write o.wav: it is the input file in.mod"},
      {{"--module=in.mod", "hard.mkv"}, "cannot write hard.mkv: it is the input file in.mod"},
      {{"--module=./in.mod", "--frames=in.mod"}, "cannot write in.mod: it is the input file ./in.mod"},
      {{"--wav=x.mkv", "x.mkv"}, "cannot write x.mkv: the output x.mkv is the same file"},
      {{"--frames=x", "--wav=x"}, "cannot write x: the output x is the same file"},
  };
  const std::vector<std::string> before = FilesIn(directory);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    // Refused before the show: a hung run is stopped.
    const RunResult run = RunCapture(directory, c.arguments, RunSetting{.timeout_s = 10});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, "mireldan-capture: " + c.refusal + "\n");
    EXPECT_EQ(FilesIn(directory), before);
    EXPECT_EQ(ReadFile(directory + "/in.mod"), tune);
  }
}

bool HasUnnamedFiles(const std::string& directory) {
  const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

TEST(CaptureModule, OneThatIsNoFileOrDoesNotOpenIsAnErrorBeforeTheShow) {
  const WorkDirectory work("module");
  const std::string& directory = work.Path();
  ASSERT_EQ(mkfifo((directory + "/fifo.mod").c_str(), 0644), 0);
  std::filesystem::create_directory(directory + "/folder.mod");
  struct Case {
    const char* module;
    const char* reason;
  };
  for (const Case& c : {Case{"fifo.mod", "it is a FIFO, not a file"}, Case{"folder.mod", "Is a directory"},
                        Case{"nosuch.mod", "No such file or directory"}}) {
    SCOPED_TRACE(c.module);
    const RunResult run =
        RunCapture(directory, {std::string("--module=") + c.module, "--wav=show.wav"}, RunSetting{.timeout_s = 10});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, std::string("mireldan-capture: ") + c.module + ": " + c.reason + "\n");
    EXPECT_FALSE(std::filesystem::exists(directory + "/show.wav"));
  }
  // kel-chip.mod as a FIFO where the intro looks for it: the show goes on
  // without music, as without the file.
  ASSERT_EQ(mkfifo((directory + "/kel-chip.mod").c_str(), 0644), 0);
  const RunResult run = RunCapture(directory, {"--key-at=1", "--wav=show.wav"}, RunSetting{.timeout_s = 60});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors,
            "mireldan-capture: no music: kel-chip.mod did not open (it is a FIFO, not a file); the show ran silent\n");
}

TEST(CaptureSignals, StoppedOrKilledLeavesNothingAndAHangUpIgnoredStaysIgnored) {
  const WorkDirectory work("signals");
  const std::string& directory = work.Path();
  WriteFile(directory + "/kel-chip.mod", Tune());
  const std::vector<std::string> arguments = {"--size=320x240", "--frames=frames", "--wav=show.wav", "show.mkv"};
  const std::vector<std::string> before = FilesIn(directory);
  struct Case {
    int signal;
    int status;
  };
  std::vector<Case> cases = {
      {SIGINT, 128 + SIGINT}, {SIGTERM, 128 + SIGTERM}, {SIGQUIT, 128 + SIGQUIT}, {SIGHUP, 128 + SIGHUP}};
  // A killed process cleans nothing up: only files without names leave
  // nothing behind (the frames' folder is not asked for here).
  const bool unnamed = HasUnnamedFiles(directory);
  if (unnamed) cases.push_back({SIGKILL, 128 + SIGKILL});
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    std::vector<std::string> asked = arguments;
    if (c.signal == SIGKILL) asked.erase(asked.begin() + 1);
    const RunResult run = RunCapture(directory, asked, RunSetting{.signal = c.signal, .signal_after_ms = 500});
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_EQ(FilesIn(directory), before);
  }
  if (!unnamed) std::printf("no files without names here: a killed capture not tried\n");

  // nohup: the hang-up is ignored and the capture ends whole.
  const RunResult run =
      RunCapture(directory, arguments, RunSetting{.hangup_ignored = true, .signal = SIGHUP, .signal_after_ms = 500});
  EXPECT_EQ(run.status, 0) << run.errors;
  for (const char* made : {"frames", "show.wav", "show.mkv"})
    EXPECT_TRUE(std::filesystem::exists(directory + "/" + made)) << made;
}

TEST(CaptureSound, ToStandardOutputAsTheFileWouldHoldIt) {
  const WorkDirectory work("stdout");
  const std::string& directory = work.Path();
  WriteFile(directory + "/kel-chip.mod", Tune());
  ASSERT_EQ(RunCapture(directory, {"--key-at=20", "--wav=show.wav"}).status, 0);
  const std::string out = directory + "/out";
  const RunResult run = RunCapture(directory, {"--key-at=20", "--wav=-"}, RunSetting{.stdout_path = out.c_str()});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_FALSE(std::filesystem::exists(directory + "/-"));
  const std::vector<uint8_t> file = ReadFile(directory + "/show.wav");
  EXPECT_GT(file.size(), 44u);
  EXPECT_EQ(ReadFile(out), file);
}

}  // namespace
}  // namespace mireldan
