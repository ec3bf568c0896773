// modplay playing in a terminal, as a person at a shell meets it (a tmux
// pane, audio paced without a device): the keys come back after Ctrl-Z and
// fg without Enter, every signal that ends it leaves the terminal's settings
// as they were, a window shorter than the view never scrolls, and a missing
// audio device is said before the first song.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/player/module_builder.h"
#include "tests/support/test_files.h"

namespace mireldan {
namespace {

using namespace std::chrono_literals;

std::string Dir() { return TestDir("modplay_terminal", true); }

// Longer than any test: 128 positions of 64 rows of 31 ticks at 12.8 a second.
std::string LongSong(const std::string& dir) {
  ModuleBuilder builder;
  builder.Song(128, 0, std::vector<uint8_t>(128, 0));
  builder.Sample(1, {.words = 100, .volume = 40, .loop_start = 0, .loop_length = 100});
  builder.Note(0, 0, 0, {1, 428, 0xF, 31});
  builder.Note(0, 0, 1, {0, 0, 0xF, 32});
  const std::vector<uint8_t> bytes = builder.Bytes();
  const std::string path = dir + "/long.mod";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// Four rows at speed 3: a quarter of a second.
std::string ShortSong(const std::string& path) {
  ModuleBuilder builder;
  builder.Sample(1, {.words = 100, .volume = 40, .loop_start = 0, .loop_length = 100});
  builder.Note(0, 0, 0, {1, 428, 0xF, 3});
  builder.Note(0, 3, 0, {0, 0, 0xD, 0});
  const std::vector<uint8_t> bytes = builder.Bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// The files in the order of modplay's "Playing FILE..." lines.
std::vector<std::string> PlayedOrder(const std::string& text) {
  std::vector<std::string> files;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Playing ")) files.push_back(line.substr(8, line.find(':') - 8));
  return files;
}

// A sanitizer build's settings (its suppressions among them) reach the
// program in the pane too.
std::string SanitizerSettings() {
  std::string settings;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) settings += std::string(" ") + name + "=" + value;
  return settings;
}

// A shell in a tmux pane of its own server.
class Pane {
 public:
  // A server of its own for each pane: one just killed may still hold its
  // socket while the next starts.
  Pane(int columns, int rows)
      : server_("modplay_test_" + std::to_string(getpid()) + "_" + std::to_string(panes_made_++)) {
    ok_ = Tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
               " 'env -i PATH=/usr/bin:/bin TERM=xterm LANG=C.UTF-8 SDL_AUDIODRIVER=dummy" + SanitizerSettings() +
               " bash --norc --noprofile'");
  }
  ~Pane() { Tmux("kill-server"); }
  bool Ok() const { return ok_; }
  bool Type(const std::string& keys) { return Tmux("send-keys -t t " + keys); }
  std::string Screen() {
    const std::string path = testing::TempDir() + "/" + server_ + ".screen";
    Tmux("capture-pane -p -t t > " + path);
    return Slurp(path);
  }

 private:
  bool Tmux(const std::string& command) {
    return std::system(("tmux -L " + server_ + " " + command + " 2>/dev/null").c_str()) == 0;
  }
  static inline int panes_made_ = 0;
  std::string server_;
  bool ok_ = false;
};

// The contents of `path` once it has some, or "" after the deadline.
std::string AwaitFile(const std::string& path, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    const std::string text = Slurp(path);
    if (!text.empty()) return text;
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

// Whether the process has been put in the background of its terminal (its
// group no longer the terminal's foreground group) before the deadline.
bool AwaitBackground(pid_t pid, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    // After the command's name: state, parent, group, session, terminal, its foreground group.
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, terminal = 0, foreground = 0;
    if (fields >> state >> parent >> group >> session >> terminal >> foreground && foreground != group) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A second after modplay has drawn its view (it plans the song first, which
// takes a while in a sanitizer build), as a person would see it playing; or
// false after the deadline.
bool AwaitView(Pane& pane, std::chrono::seconds deadline = 30s) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (pane.Screen().find("channels") != std::string::npos) {
      std::this_thread::sleep_for(1s);
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  }
  // The command typed at the shell: a script that keeps the terminal's
  // settings before and after and modplay's exit status. (A list typed at
  // the shell would go on to its next command when Ctrl-Z stops modplay.)
  std::string Run(const std::string& dir, const std::string& arguments, const std::string& environment = "") {
    std::ofstream(dir + "/run.sh") << "echo $$ > " << dir << "/shell\n"
                                   << "stty -g > " << dir << "/before\n"
                                   << environment << " " << MODPLAY_PATH << " " << arguments << "\n"
                                   << "echo $? > " << dir << "/status\n"
                                   << "stty -g > " << dir << "/after\n";
    return "'bash " + dir + "/run.sh' Enter";
  }
};

TEST_F(TerminalTest, KeysComeBackAfterStopAndContinue) {
  // Ctrl-Z reaches the script and modplay at once; the shell sees the
  // script stop and takes the terminal back, sometimes before modplay's
  // handler has run. The second case makes that order certain: the script
  // stops first, the shell says so, and only then modplay gets its stop.
  for (const bool shell_first : {false, true}) {
    SCOPED_TRACE(shell_first ? "the shell has the terminal back first" : "Ctrl-Z");
    const std::string dir = Dir();
    Pane pane(100, 30);
    ASSERT_TRUE(pane.Ok());
    ASSERT_TRUE(pane.Type(Run(dir, LongSong(dir))));
    ASSERT_TRUE(AwaitView(pane)) << pane.Screen();
    if (shell_first) {
      const std::string shell = AwaitFile(dir + "/shell", 5s);
      const pid_t script = std::stoi(shell);
      const pid_t modplay =
          std::stoi(Slurp("/proc/" + std::to_string(script) + "/task/" + std::to_string(script) + "/children"));
      kill(script, SIGSTOP);
      // modplay goes on drawing over what the shell says; its terminal's
      // foreground group tells when the shell has taken it back.
      ASSERT_TRUE(AwaitBackground(modplay, 5s)) << pane.Screen();
      kill(modplay, SIGTSTP);
    } else {
      pane.Type("C-z");
    }
    std::this_thread::sleep_for(500ms);
    pane.Type("fg Enter");
    std::this_thread::sleep_for(1000ms);
    pane.Type("q");  // no Enter
    EXPECT_EQ(AwaitFile(dir + "/status", 10s), "0\n") << pane.Screen();
    EXPECT_EQ(AwaitFile(dir + "/after", 5s), Slurp(dir + "/before"));
  }
}

TEST_F(TerminalTest, EverySignalThatEndsItLeavesTheTerminalAsItWas) {
  struct Case {
    const char* keys;
    const char* status;
  };
  for (const Case& c : {Case{"C-c", "130\n"}, Case{"'C-\\'", "131\n"}}) {
    SCOPED_TRACE(c.keys);
    const std::string dir = Dir();
    Pane pane(100, 30);
    ASSERT_TRUE(pane.Ok());
    ASSERT_TRUE(pane.Type(Run(dir, LongSong(dir))));
    ASSERT_TRUE(AwaitView(pane)) << pane.Screen();
    pane.Type(c.keys);
    EXPECT_EQ(AwaitFile(dir + "/status", 10s), c.status) << pane.Screen();
    EXPECT_EQ(AwaitFile(dir + "/after", 5s), Slurp(dir + "/before"));
  }
}

TEST_F(TerminalTest, AShortWindowGetsAShortViewThatNeverScrolls) {
  const std::string dir = Dir();
  const std::string song = LongSong(dir);
  Pane pane(100, 6);
  ASSERT_TRUE(pane.Ok());
  ASSERT_TRUE(pane.Type(Run(dir, song)));
  ASSERT_TRUE(AwaitView(pane)) << pane.Screen();
  std::this_thread::sleep_for(1000ms);  // some fifty redraws in all
  const std::string screen = pane.Screen();
  pane.Type("q");
  EXPECT_EQ(AwaitFile(dir + "/status", 10s), "0\n");
  // The heading once: each redraw lands where the last one began.
  const std::string heading = song + "  \"test song\"";
  size_t headings = 0;
  for (size_t at = screen.find(heading); at != std::string::npos; at = screen.find(heading, at + 1)) ++headings;
  EXPECT_EQ(headings, 1u) << screen;
  EXPECT_NE(screen.find("channels"), std::string::npos) << screen;
}

TEST_F(TerminalTest, NoAudioDeviceIsSaidBeforeTheFirstSong) {
  const std::string dir = Dir();
  std::ofstream(dir + "/short.mod", std::ios::binary);
  ModuleBuilder builder;
  builder.Note(0, 0, 0, {0, 0, 0xF, 1});
  builder.Note(0, 1, 0, {0, 0, 0xD, 0});
  const std::vector<uint8_t> bytes = builder.Bytes();
  std::ofstream(dir + "/short.mod", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string command = "SDL_AUDIODRIVER=no-such-driver " + std::string(MODPLAY_PATH) + " " + dir +
                              "/short.mod " + dir + "/short.mod >" + dir + "/both.txt 2>&1 </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string both = Slurp(dir + "/both.txt");
  const size_t note = both.find("modplay: no audio device");
  ASSERT_NE(note, std::string::npos) << both;
  EXPECT_LT(note, both.find("Playing ")) << both;
  EXPECT_EQ(both.find("no audio device", note + 10), std::string::npos) << "said once";
}

// Without a terminal each file says "Playing" as it starts; the summary
// at the end counts the files played and names each one passed over with
// its reason, and the exit status says one was.
TEST(Playlist, FilesPlayInOrderAndTheSummaryNamesThoseSkipped) {
  const std::string dir = Dir();
  const std::string a = ShortSong(dir + "/a.mod"), b = ShortSong(dir + "/b.mod");
  std::ofstream(dir + "/bad.mod") << std::string(2000, 'x');
  const std::string command = "SDL_AUDIODRIVER=dummy " + std::string(MODPLAY_PATH) + " " + a + " " + dir + "/bad.mod " +
                              b + " " + dir + "/missing.mod " + a + " >" + dir + "/out.txt 2>" + dir +
                              "/err.txt </dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string out = Slurp(dir + "/out.txt");
  EXPECT_EQ(PlayedOrder(out), (std::vector<std::string>{a, b, a})) << out;
  const std::string summary = "Played 3 of 5 files; skipped 2:\n  " + dir + "/bad.mod: not a module";
  EXPECT_NE(out.find(summary), std::string::npos) << out;
  EXPECT_NE(out.find("\n  " + dir + "/missing.mod: No such file or directory\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 1), "\n");
}

// Shuffled, every file plays once, in an order that is not always the one
// given (8 files: the given order once in 40320 runs).
TEST(Playlist, ShufflePlaysEachFileOnceInAnotherOrder) {
  const std::string dir = Dir();
  std::vector<std::string> files;
  std::string arguments;
  for (char name = 'a'; name < 'i'; ++name) {
    files.push_back(ShortSong(dir + "/" + name + ".mod"));
    arguments += " " + files.back();
  }
  bool reordered = false;
  for (int run = 0; run < 3 && !reordered; ++run) {
    const std::string command = "SDL_AUDIODRIVER=dummy " + std::string(MODPLAY_PATH) + " --shuffle" + arguments + " >" +
                                dir + "/out.txt 2>/dev/null </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> played = PlayedOrder(Slurp(dir + "/out.txt"));
    reordered = played != files;
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, files) << "each once";
    EXPECT_NE(Slurp(dir + "/out.txt").find("Played 8 of 8 files.\n"), std::string::npos);
  }
  EXPECT_TRUE(reordered);
}

// --repeat goes round the list again; --loops 0 keeps a song playing until
// another is asked for. Both run until stopped; a list of files that are
// all refused does not go round at all.
TEST(Playlist, RepeatAndLoopsZeroPlayOnUntilStopped) {
  const std::string dir = Dir();
  const std::string a = ShortSong(dir + "/a.mod"), b = ShortSong(dir + "/b.mod");
  struct Case {
    std::string arguments;
    std::vector<std::string> starts;  // the first files played, within 6 s
    int status;
  };
  const Case cases[] = {
      {"--repeat " + a + " " + b, {a, b, a, b}, 128 + SIGTERM},
      {"--loops 0 " + a + " " + b, {a}, 128 + SIGTERM},
      {"--repeat " + dir + "/none.mod " + dir + "/other.mod", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string command = "SDL_AUDIODRIVER=dummy timeout --preserve-status 6 " + std::string(MODPLAY_PATH) + " " +
                                c.arguments + " >" + dir + "/out.txt 2>/dev/null </dev/null";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    std::vector<std::string> played = PlayedOrder(Slurp(dir + "/out.txt"));
    if (c.starts.size() > 1) {
      ASSERT_GE(played.size(), c.starts.size()) << Slurp(dir + "/out.txt");
      played.resize(c.starts.size());
    }
    EXPECT_EQ(played, c.starts) << Slurp(dir + "/out.txt");
  }
}

// Two looped notes that last: channel 1 (on the left) at volume 64,
// channel 2 (on the right) at 16.
std::string TwoNotes(const std::string& path) {
  ModuleBuilder builder;
  builder.Song(128, 0, std::vector<uint8_t>(128, 0));
  builder.Sample(1, {.words = 100, .volume = 64, .loop_start = 0, .loop_length = 100});
  builder.Note(0, 0, 0, {1, 428, 0xF, 31});
  builder.Note(0, 0, 1, {1, 428, 0xC, 16});
  builder.Note(0, 1, 0, {0, 0, 0xF, 32});
  const std::vector<uint8_t> bytes = builder.Bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// What SDL's disk driver wrote: the device's 16-bit stereo frames as it
// took them, at 48000 Hz.
struct DiskAudio {
  static constexpr size_t kFramesPerSecond = 48000;
  explicit DiskAudio(std::string file) : path(std::move(file)) {}
  size_t Frames() const {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    return error ? 0 : bytes / 4;
  }
  std::vector<int16_t> Samples(size_t from, size_t to) const {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from * 4));
    std::vector<int16_t> samples((to - from) * 2);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    samples.resize(static_cast<size_t>(in.gcount()) / 2);
    return samples;
  }
  // The peak of each side over the frames.
  static std::pair<int, int> Peaks(const std::vector<int16_t>& samples) {
    int left = 0, right = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
      left = std::max(left, std::abs(int{samples[i]}));
      right = std::max(right, std::abs(int{samples[i + 1]}));
    }
    return {left, right};
  }
  std::string path;
};

// The line of the view for channel `number`'s meter.
std::string MeterLine(const std::string& screen, int number) {
  std::istringstream lines(screen);
  const std::string start = (number < 10 ? "  " : " ") + std::to_string(number) + " ";
  std::string found;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(start)) found = line;
  return found;
}

// Each key says what it changed in the status line, and the sound and the
// meters change with it: the volume down by 3 steps of 2 dB halves the
// level, the stereo narrowed to 0 % makes both sides the same, a muted
// channel's voice is silent in the meters, one soloed leaves the others
// muted. Half a second of the device's frames before a key and from a
// quarter of a second after it are compared.
TEST_F(TerminalTest, KeysChangeTheSoundAndTheStatusLineSaysHow) {
  const std::string dir = Dir();
  const std::string song = TwoNotes(dir + "/two.mod");
  const DiskAudio disk(dir + "/audio.raw");
  Pane pane(100, 40);
  ASSERT_TRUE(pane.Ok());
  ASSERT_TRUE(pane.Type(Run(dir, song, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + disk.path)));
  ASSERT_TRUE(AwaitView(pane)) << pane.Screen();
  // The keys, what the status line says, and the sound before and after.
  struct Step {
    std::string keys;
    std::string status;
    std::function<void(std::pair<int, int> before, std::pair<int, int> after, const std::vector<int16_t>& heard,
                       const std::string& screen)>
        check;
  };
  const Step steps[] = {
      {"- - -", "volume -6 dB",
       [](auto before, auto after, const auto&, const auto&) {
         EXPECT_GT(before.first, before.second) << "channel 1 on the left, louder";
         EXPECT_NEAR(after.first, before.first / 2.0, before.first * 0.03);
         EXPECT_NEAR(after.second, before.second / 2.0, before.second * 0.03 + 1);
       }},
      {"[ [ [ [ [ [ [", "stereo 0%",
       [](auto before, auto, const auto& heard, const auto&) {
         EXPECT_NE(before.first, before.second);
         size_t different = 0;
         for (size_t i = 0; i + 1 < heard.size(); i += 2) different += heard[i] != heard[i + 1];
         EXPECT_EQ(different, 0u) << "both sides the same";
       }},
      {"1", "channel 1 muted",
       [](auto before, auto after, const auto&, const auto& screen) {
         EXPECT_NE(MeterLine(screen, 1).find("-inf dB  muted"), std::string::npos) << screen;
         EXPECT_EQ(MeterLine(screen, 2).find("inf"), std::string::npos) << screen;
         EXPECT_LT(after.first, before.first / 2) << "channel 2 alone is quieter";
         EXPECT_GT(after.first, 0);
       }},
      {"s 1", "channel 1 alone",
       [](auto, auto after, const auto&, const auto& screen) {
         EXPECT_EQ(MeterLine(screen, 1).find("inf"), std::string::npos) << screen;
         EXPECT_NE(MeterLine(screen, 2).find("-inf dB  muted"), std::string::npos) << screen;
         EXPECT_GT(after.first, 0);
       }},
      {"u", "all channels on",
       [](auto, auto, const auto&, const auto& screen) {
         EXPECT_EQ(screen.find("muted"), std::string::npos) << screen;
       }},
      {"9", "channel 9: this module has 4", [](auto, auto, const auto&, const auto&) {}},
      {"v v", "",
       [](auto, auto, const auto&, const auto& screen) {
         EXPECT_NE(screen.find("  #  name"), std::string::npos) << screen;
         EXPECT_NE(screen.find("\n  1                            200      0    200  64   +0\n"), std::string::npos)
             << screen;
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    const size_t pressed = disk.Frames();
    ASSERT_GT(pressed, DiskAudio::kFramesPerSecond / 2) << "the device takes frames";
    const auto before = DiskAudio::Peaks(disk.Samples(pressed - DiskAudio::kFramesPerSecond / 2, pressed));
    pane.Type(step.keys);
    // Three quarters of a second of frames since the keys, however slowly
    // a sanitizer build makes them.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (disk.Frames() < pressed + DiskAudio::kFramesPerSecond * 3 / 4 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    const std::string screen = pane.Screen();
    if (!step.status.empty()) {
      EXPECT_NE(screen.find("\n" + step.status + "\n"), std::string::npos) << screen;
    }
    const std::vector<int16_t> heard = disk.Samples(pressed + DiskAudio::kFramesPerSecond / 4, disk.Frames());
    ASSERT_GT(heard.size(), DiskAudio::kFramesPerSecond / 4);
    step.check(before, DiskAudio::Peaks(heard), heard, screen);
  }
  pane.Type("q");
  EXPECT_EQ(AwaitFile(dir + "/status", 10s), "0\n") << pane.Screen();
}

// b and n go to the previous and the next file; back from the first is the
// first again, or with --repeat the last.
TEST_F(TerminalTest, PreviousAndNextFileKeys) {
  struct Case {
    std::string options;
    std::vector<std::pair<std::string, std::string>> keys;  // and the file then playing
  };
  const Case cases[] = {
      {"", {{"n", "(2 of 3)"}, {"n", "(3 of 3)"}, {"b", "(2 of 3)"}, {"b", "(1 of 3)"}, {"b", "(1 of 3)"}}},
      {"--repeat", {{"b", "(3 of 3)"}, {"n", "(1 of 3)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string dir = Dir();
    const std::string song = LongSong(dir);
    Pane pane(100, 100);
    ASSERT_TRUE(pane.Ok());
    ASSERT_TRUE(pane.Type(Run(dir, c.options + " " + song + " " + song + " " + song)));
    ASSERT_TRUE(AwaitView(pane)) << pane.Screen();
    // Each file's view is drawn below the last one, in a pane tall enough
    // for all of them: the views so far, and the file the last one shows.
    const auto views = [&pane] {
      const std::string screen = pane.Screen();
      std::vector<std::string> files;
      for (size_t at = screen.find(" of 3)"); at != std::string::npos; at = screen.find(" of 3)", at + 1))
        files.push_back(screen.substr(screen.rfind('(', at), at + 6 - screen.rfind('(', at)));
      return files;
    };
    for (const auto& [key, playing] : c.keys) {
      SCOPED_TRACE(key + " then " + playing);
      const size_t before = views().size();
      pane.Type(key);
      // The next song is planned first, which takes a while in a sanitizer build.
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (views().size() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
      const std::vector<std::string> shown = views();
      ASSERT_EQ(shown.size(), before + 1) << pane.Screen();
      EXPECT_EQ(shown.back(), playing) << pane.Screen();
    }
    pane.Type("q");
    EXPECT_EQ(AwaitFile(dir + "/status", 10s), "0\n") << pane.Screen();
  }
}

// Rows of two ticks at 50 a second through 32 positions: 81.92 s, a row
// every 40 ms, so that a seek by time lands within a row of where it asks.
std::string FineSong(const std::string& dir) {
  const std::string path = dir + "/fine.mod";
  ModuleBuilder builder;
  std::vector<uint8_t> orders(32);
  for (size_t i = 0; i < orders.size(); ++i) orders[i] = static_cast<uint8_t>(i % 2);
  builder.Song(32, 0, orders);
  builder.Sample(1, {.words = 100, .volume = 40, .loop_start = 0, .loop_length = 100});
  builder.Note(0, 0, 0, {1, 428, 0xF, 2});
  builder.Note(1, 0, 0, {1, 381, 0, 0});
  const std::vector<uint8_t> bytes = builder.Bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// The time the view shows, in seconds, or -1.
double ShownTime(const std::string& screen) {
  const size_t at = screen.rfind("time ");
  int minutes = 0;
  double seconds = -1;
  if (at == std::string::npos || std::sscanf(screen.c_str() + at, "time %d:%lf", &minutes, &seconds) != 2) return -1;
  return minutes * 60 + seconds;
}

// Paused, so that the time holds still: each arrow moves it by 10 s, to
// the row playing then; past the song's end the next file plays.
TEST_F(TerminalTest, UpAndDownSeekTenSeconds) {
  const std::string dir = Dir();
  Pane pane(100, 40);
  ASSERT_TRUE(pane.Ok());
  ASSERT_TRUE(pane.Type(Run(dir, FineSong(dir))));
  ASSERT_TRUE(AwaitView(pane)) << pane.Screen();
  pane.Type("Space");
  std::this_thread::sleep_for(300ms);
  double shown = ShownTime(pane.Screen());
  ASSERT_GE(shown, 0) << pane.Screen();
  for (const auto& [key, step] : {std::pair{"Up", 10.0}, {"Up", 10.0}, {"Down", -10.0}, {"Up", 10.0}}) {
    SCOPED_TRACE(key);
    const double asked = shown + step;
    pane.Type(key);
    std::this_thread::sleep_for(300ms);
    shown = ShownTime(pane.Screen());
    // A row is 40 ms; the view shows tenths, both times read off it.
    EXPECT_NEAR(shown, asked, 0.04 + 2 * 0.05 + 1e-9) << pane.Screen();
    EXPECT_NE(pane.Screen().find("paused"), std::string::npos) << pane.Screen();
  }
  pane.Type("q");
  EXPECT_EQ(AwaitFile(dir + "/status", 10s), "0\n") << pane.Screen();
}

// A song of 32 channels in a terminal of 80 columns and 25 lines: the
// meters stand two to a line (1 beside 17, 16 beside 32), the whole view on
// the screen without a line wrapped; 0 mutes channel 10; the pattern view
// shows the columns that fit and , and . move them a page at a time.
TEST_F(TerminalTest, ThirtyTwoChannelsFitTheTerminal) {
  const std::string dir = Dir();
  ModuleBuilder builder("32CH", 32);
  builder.Song(128, 0, std::vector<uint8_t>(128, 0));
  builder.Sample(1, {.words = 100, .volume = 40, .loop_start = 0, .loop_length = 100});
  for (int c = 0; c < 32; ++c) builder.Note(0, 0, c, {1, 428, 0, 0});
  builder.Note(0, 0, 0, {1, 428, 0xF, 31});
  builder.Note(0, 0, 1, {1, 428, 0xF, 32});
  const std::vector<uint8_t> bytes = builder.Bytes();
  const std::string song = dir + "/wide.mod";
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Pane pane(80, 25);
  ASSERT_TRUE(pane.Ok());
  ASSERT_TRUE(pane.Type(Run(dir, song)));
  ASSERT_TRUE(AwaitView(pane)) << pane.Screen();
  pane.Type("0");
  std::this_thread::sleep_for(500ms);
  std::string screen = pane.Screen();
  EXPECT_NE(screen.find("32 channels"), std::string::npos) << screen;
  EXPECT_NE(screen.find("q quit"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nchannel 10 muted\n"), std::string::npos) << screen;
  for (const auto& [left, right] : {std::pair{1, " 17 "}, std::pair{10, " 26 "}, std::pair{16, " 32 "}})
    EXPECT_NE(MeterLine(screen, left).find(right, 30), std::string::npos) << left << " beside" << right << "in\n"
                                                                          << screen;
  EXPECT_NE(MeterLine(screen, 10).find("muted"), std::string::npos) << screen;
  // A wrapped line would start a screen line with the rest of a meter.
  EXPECT_EQ(MeterLine(screen, 17), "") << screen;

  pane.Type("v");
  std::this_thread::sleep_for(500ms);
  screen = pane.Screen();
  // The pattern's rows fill the terminal: 25 lines less the cursor's, the
  // three of the heading, the channels', the status and the two of help
  // leave 17, so the help ends on the 24th line.
  std::istringstream screen_lines(screen);
  int help_line = 0, number = 0;
  for (std::string line; std::getline(screen_lines, line);)
    if (++number, line.find("u unmute all") != std::string::npos) help_line = number;
  EXPECT_EQ(help_line, 24) << screen;
  const std::pair<const char*, const char*> pages[] = {{"", "\nchannels 1-6 of 32   ,/. more\n"},
                                                       {".", "\nchannels 7-12 of 32   ,/. more\n"},
                                                       {". . . . . .", "\nchannels 27-32 of 32   ,/. more\n"},
                                                       {", , , , , , ,", "\nchannels 1-6 of 32   ,/. more\n"}};
  for (const auto& [keys, heading] : pages) {
    if (*keys) pane.Type(keys);
    std::this_thread::sleep_for(500ms);
    screen = pane.Screen();
    EXPECT_NE(screen.find(heading), std::string::npos) << keys << "\n" << screen;
  }
  pane.Type("q");
  EXPECT_EQ(AwaitFile(dir + "/status", 10s), "0\n") << pane.Screen();
}

// A sample list longer than the terminal is shown a page at a time, ,
// and . moving it, the column heading and the help always on the screen:
// in 25 lines, 16 samples fit below the heading, the page's line and the
// column heading.
TEST_F(TerminalTest, TheSampleListPagesInAShortTerminal) {
  const std::string dir = Dir();
  ModuleBuilder builder("M.K.", 4);
  builder.Song(128, 0, std::vector<uint8_t>(128, 0));
  for (uint8_t n = 1; n <= 31; ++n) builder.Sample(n, {.words = static_cast<uint16_t>(100 + n), .volume = 40});
  builder.Note(0, 0, 0, {1, 428, 0xF, 31});
  const std::vector<uint8_t> bytes = builder.Bytes();
  const std::string song = dir + "/samples.mod";
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Pane pane(80, 25);
  ASSERT_TRUE(pane.Ok());
  ASSERT_TRUE(pane.Type(Run(dir, song)));
  ASSERT_TRUE(AwaitView(pane)) << pane.Screen();
  pane.Type("v v");
  struct Page {
    const char* keys;
    const char* heading;
    int first, last;  // the samples shown
  };
  for (const Page& page :
       {Page{"", "\nlines 1-16 of 31   ,/. more\n", 1, 16}, Page{".", "\nlines 16-31 of 31   ,/. more\n", 16, 31},
        Page{". .", "\nlines 16-31 of 31   ,/. more\n", 16, 31},
        Page{", ,", "\nlines 1-16 of 31   ,/. more\n", 1, 16}}) {
    SCOPED_TRACE(page.keys);
    if (*page.keys) pane.Type(page.keys);
    std::this_thread::sleep_for(500ms);
    const std::string screen = pane.Screen();
    EXPECT_NE(screen.find(page.heading), std::string::npos) << screen;
    EXPECT_NE(screen.find("\n  #  name"), std::string::npos) << screen;
    EXPECT_NE(screen.find("u unmute all"), std::string::npos) << screen;
    for (int n : {page.first - 1, page.first, page.last, page.last + 1}) {
      char line_start[16];
      std::snprintf(line_start, sizeof line_start, "\n %2d  ", n);
      EXPECT_EQ(screen.find(line_start) != std::string::npos, n >= page.first && n <= page.last) << n << "\n" << screen;
    }
  }
  pane.Type("q");
  EXPECT_EQ(AwaitFile(dir + "/status", 10s), "0\n") << pane.Screen();
}

}  // namespace
}  // namespace mireldan
