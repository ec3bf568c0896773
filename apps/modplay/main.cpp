// modplay: the module player on its own. Plays modules through the emulated
// card in real time with a live view, renders them to WAV or FLAC, shows
// what the loader read, or writes the per-tick trace of a song.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "apps/modplay/end_signals.h"
#include "apps/modplay/live_player.h"
#include "apps/modplay/module_info.h"
#include "apps/modplay/terminal.h"
#include "engine/input_file.h"
#include "engine/machine.h"
#include "engine/module_check.h"
#include "engine/render.h"
#include "engine/song.h"
#include "engine/song_trace.h"
#include "engine/sound_file.h"
#include "platform/host/pending_path.h"

namespace {

using namespace mireldan;

constexpr int kFailure = 1;
constexpr int kUsageError = 2;
constexpr int kSignalBase = 128;

constexpr char kStandardOutput[] = "-";

constexpr char kDescription[] =
    "Play modules (4, 6 and 8 channels, 31 or 15 samples) through an emulated\n"
    "wavetable sound card, with a live view; or render one to a WAV or FLAC file.";
constexpr char kFooter[] =
    "Keys while playing: space pauses, the left and right arrows go to the\n"
    "previous and next song position, n to the next file, q quits.\n"
    "\n"
    "Modules loop forever; a song ends where it comes back to a row it has\n"
    "played. ULTRASND picks the emulated card's port, as on the PC.\n"
    "\n"
    "An output named '-' is standard output. An output is written under a\n"
    "temporary name and renamed when whole: a failed or stopped run leaves\n"
    "what was there before. It is never one of the run's input files, nor a\n"
    "directory, device, FIFO or socket.\n"
    "\n"
    "Examples:\n"
    "  modplay song.mod other.mod       play both, one after the other\n"
    "  modplay --render song.flac song.mod --loops 2\n"
    "  modplay --info song.mod\n"
    "\n"
    "Exit status: 0 when every file played, 1 when one could not, 2 for a\n"
    "command-line mistake.";

struct Options {
  std::vector<std::string> files;
  std::string render;
  int loops = 1;
  double seconds = 0;
  std::string rate = "48000";
  bool mono = false;
  bool info = false;
  std::string trace;
  std::string output;
  std::string replay = "tracker";
  int stereo = 70;
  double gain_db = 0;
  // The trace plays the seed replay unless asked otherwise.
  ReplaySettings Settings(bool tracing) const {
    const bool tracker = replay == "tracker" && !(tracing && replay_defaulted);
    // The seed replay keeps the card's own mix unless asked.
    return {tracker ? ReplayMode::kTracker : ReplayMode::kSeed, tracker || stereo_given ? stereo : 100, gain_db};
  }
  bool pattern = false;
  bool replay_defaulted = true;
  bool stereo_given = false;
};

const char* ReplayName(ReplayMode mode) { return mode == ReplayMode::kTracker ? "tracker" : "seed"; }

void Complain(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "modplay: %s: %s\n", file.c_str(), reason.c_str());
}

// A reason that names its file itself.
void Say(const std::string& reason) { std::fprintf(stderr, "modplay: %s\n", reason.c_str()); }

std::string CannotWrite(const std::string& file) {
  return "cannot write " + file + ": " + std::strerror(errno ? errno : EIO);
}

// Standard output written whole, or said why not (a full disk).
int FinishStandardOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  Say(CannotWrite("standard output"));
  return kFailure;
}

// The module ready to play, or nullopt after saying why not. With a
// machine, the module is loaded there and checked as loaded (the samples
// that fit in card memory); without, its header alone is checked and the
// caller's load checks the rest.
std::optional<std::vector<uint8_t>> TakeModule(const std::string& path, Machine* loaded, ReplayMode mode) {
  std::vector<uint8_t> module;
  ModuleCheck check = ReadModule(path, module);
  if (check.Plays()) check = loaded ? LoadCheckedModule(*loaded, module) : CheckModuleHeader(module, mode);
  if (check.Plays()) return module;
  Complain(path, check.reason);
  return std::nullopt;
}

int Trace(const Options& options) {
  CatchEndSignals();
  RunFiles files;
  files.Input(options.trace);
  const bool to_stdout = options.output.empty() || options.output == kStandardOutput;
  if (!to_stdout) {
    if (const std::string reason = files.Output(options.output); !reason.empty()) {
      Say(reason);
      return kFailure;
    }
  }
  const auto player = ModuleMachine({}, options.Settings(true).mode);
  const std::optional<std::vector<uint8_t>> module = TakeModule(options.trace, player.get(), player->Replay().mode);
  if (!module) return kFailure;
  const SongTrace trace = TraceSong(*player, kMaxSongPeriods);
  if (const int stopped = EndSignal()) return kSignalBase + stopped;
  if (to_stdout) {
    WriteTrace(trace, stdout);
    if (const int failed = FinishStandardOutput()) return failed;
  } else {
    std::string reason;
    std::optional<PendingPath> pending = PendingPath::File(options.output, reason);
    std::FILE* out = pending ? std::fopen(pending->Temporary().c_str(), "w") : nullptr;
    if (pending && !out) reason = CannotWrite(options.output);
    if (out) {
      WriteTrace(trace, out);
      const bool written = !std::ferror(out);
      errno = 0;
      if (std::fclose(out) != 0 || !written) reason = CannotWrite(options.output);
    }
    if (const int stopped = EndSignal()) return kSignalBase + stopped;
    if (reason.empty()) pending->Commit(reason);
    if (!reason.empty()) {
      Say(reason);
      return kFailure;
    }
  }
  if (!trace.complete) std::fputs("modplay: the song did not come back within an hour; trace cut there\n", stderr);
  return 0;
}

int Info(const Options& options) {
  int status = 0;
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& path = options.files[i];
    const ReplayMode mode = options.Settings(false).mode;
    const auto player = ModuleMachine({}, mode);
    const std::optional<std::vector<uint8_t>> module = TakeModule(path, player.get(), mode);
    if (!module) {
      status = kFailure;
      continue;
    }
    if (i) std::fputc('\n', stdout);
    std::printf("replay:     %s\n", ReplayName(mode));
    WriteModuleInfo(path, ReadModuleHeader(*module, mode), player->State(), PlanSong(*module, 1, mode).PassLength(),
                    stdout);
  }
  if (const int failed = FinishStandardOutput()) return failed;
  return status;
}

// A progress bar on standard error while it is a terminal; an end signal
// stops the render.
class ProgressLine {
 public:
  explicit ProgressLine(const std::string& file) : file_(file), shown_(isatty(STDERR_FILENO)) { CatchEndSignals(); }
  bool Shown() const { return shown_; }
  bool Update(double done) {
    if (shown_) Draw(done);
    return !EndSignal();
  }
  // The exit status for a stop, or 0.
  int Done() const {
    if (drawn_ >= 0) std::fputc('\n', stderr);
    return EndSignal() ? kSignalBase + EndSignal() : 0;
  }

 private:
  static constexpr int kWidth = 40;
  void Draw(double done) {
    const int percent = static_cast<int>(std::clamp(done, 0.0, 1.0) * 100);
    if (percent == drawn_) return;
    drawn_ = percent;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", file_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent);
    std::fflush(stderr);
  }
  std::string file_;
  bool shown_;
  int drawn_ = -1;
};

int Render(const Options& options, int rate_hz) {
  const std::string& path = options.files.front();
  ProgressLine progress(options.render);
  RunFiles files;
  files.Input(path);
  if (options.render != kStandardOutput) {
    if (const std::string reason = files.Output(options.render); !reason.empty()) {
      Say(reason);
      return kFailure;
    }
  }
  // The render loads the module itself: a load through the card's ports is not cheap.
  std::optional<std::vector<uint8_t>> module = TakeModule(path, nullptr, options.Settings(false).mode);
  if (!module) return kFailure;
  const RenderOptions render{options.loops, options.seconds, rate_hz, progress.Shown(), options.Settings(false)};
  const int file_rate = rate_hz ? rate_hz : static_cast<int>(std::lround(UnheardMachine()->Card().OutputRateHz()));
  const uint64_t max_frames =
      MaxRenderFrames(*module, render, file_rate, PlainFrameLimit(options.render, options.mono));
  std::string reason;
  const std::unique_ptr<SoundFile> file =
      SoundFile::Create(options.render, file_rate, options.mono, max_frames, reason);
  if (!file) {
    Say(reason);
    return kFailure;
  }
  const RenderedSong song = RenderSong(
      std::move(*module), render, [&](const gf1::StereoFrame* frames, size_t count) { file->Write(frames, count); },
      [&](double done) { return progress.Update(done); });
  // A stopped render leaves no file behind.
  if (const int stopped = progress.Done()) return stopped;
  if (!song.refusal.Plays()) {
    Complain(path, song.refusal.reason);
    return kFailure;
  }
  if (!file->Close(reason)) {
    Say(reason);
    return kFailure;
  }
  if (!song.complete) Complain(path, "the song did not come back within an hour; cut there");
  return 0;
}

int Play(const Options& options) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> modules;
  int status = 0;
  for (const std::string& path : options.files) {
    const auto player = ModuleMachine({}, options.Settings(false).mode);
    if (std::optional<std::vector<uint8_t>> module = TakeModule(path, player.get(), player->Replay().mode))
      modules.emplace_back(path, std::move(*module));
    else
      status = kFailure;
  }
  if (modules.empty()) return status;
  LivePlayer live(options.loops, options.Settings(false), options.pattern);
  Terminal terminal;
  for (size_t i = 0; i < modules.size(); ++i) {
    const LivePlayer::Outcome outcome = live.Play(modules[i].first, modules[i].second, static_cast<int>(i + 1),
                                                  static_cast<int>(modules.size()), terminal);
    if (outcome == LivePlayer::Outcome::kQuit) break;
    if (outcome == LivePlayer::Outcome::kSignal) return kSignalBase + terminal.EndSignal();
  }
  return status;
}

// 0 for the card's own rate, -1 for a rate that is none.
int ParseRate(const std::string& rate) {
  if (rate == "native") return 0;
  char* end = nullptr;
  const long hz = std::strtol(rate.c_str(), &end, 10);
  return *end == '\0' && hz >= 8000 && hz <= 192000 ? static_cast<int>(hz) : -1;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "modplay: %s\nTry 'modplay --help' for more information.\n", message.c_str());
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(kDescription, "modplay");
  app.footer(kFooter);
  app.set_version_flag("-V,--version", "modplay " MIRELDAN_VERSION);
  Options options;
  app.add_option("FILE", options.files, "the modules to play")->type_name("");
  app.add_option("-r,--render", options.render, "render FILE to OUT instead of playing it; .wav, .flac, or - (WAV)")
      ->option_text("OUT");
  app.add_option("-l,--loops", options.loops, "play each song through N times (default 1)")
      ->option_text("N")
      ->check(CLI::Range(1, kMaxPasses));
  app.add_option("-s,--seconds", options.seconds, "end after S seconds, if the song has not ended")
      ->option_text("S")
      ->check(CLI::Validator(
          [](const std::string& text) {
            double seconds = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            const bool number = error == std::errc{} && end == text.data() + text.size();
            return number && seconds > 0 && seconds <= kMaxRenderSeconds
                       ? ""
                       : "seconds above 0 and at most " + std::to_string(kMaxRenderSeconds) + ", not " + text;
          },
          ""));
  app.add_option("--rate", options.rate, "rendered sample rate in Hz (default 48000), or 'native' for the card's own")
      ->option_text("HZ");
  app.add_flag("--mono", options.mono, "render one channel, left and right mixed");
  app.add_flag("-i,--info", options.info, "show what the loader read from each FILE, play nothing");
  app.add_option("-t,--trace", options.trace, "write the player's state after every tick of one pass of FILE")
      ->option_text("FILE");
  app.add_option("-o,--output", options.output, "the trace goes there instead of to standard output (-)")
      ->option_text("OUTPUT");
  app.add_option("--replay", options.replay,
                 "how rows and effects are played: 'tracker' as the classic trackers do (the default), or 'seed' as "
                 "the intro plays its song (the default of --trace)")
      ->option_text("MODE")
      ->check(CLI::IsMember({"seed", "tracker"}));
  app.add_option("--stereo", options.stereo,
                 "stereo separation in percent: 0 mono, 100 the hard pans (default 70; the card's own mix for seed)")
      ->option_text("PERCENT")
      ->check(CLI::Range(0, 100));
  app.add_flag("--pattern", options.pattern, "show the pattern while playing instead of the meters (key v switches)");
  app.add_option("--gain", options.gain_db, "gain in dB on the output (default 0)")
      ->option_text("DB")
      ->check(CLI::Range(-40.0, 24.0));
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& success) {
    return app.exit(success);
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }

  options.replay_defaulted = app.count("--replay") == 0;
  options.stereo_given = app.count("--stereo") != 0;
  const int rate_hz = ParseRate(options.rate);
  if (rate_hz < 0) return UsageError("--rate: '" + options.rate + "' is neither 8000..192000 nor 'native'");
  const bool rendering = !options.render.empty();
  if (!options.trace.empty()) {
    if (!options.files.empty()) return UsageError("extra operand '" + options.files.front() + "'");
    return Trace(options);
  }
  if (!options.output.empty()) return UsageError("--output goes with --trace");
  if (options.files.empty()) return UsageError("no FILE given");
  if (rendering && options.files.size() > 1) return UsageError("--render takes one FILE");
  if (rendering && !KnownSoundFileType(options.render))
    return UsageError("--render: '" + options.render + "' does not end in .wav or .flac");
  if (!rendering && (options.mono || options.seconds > 0 || app.count("--rate")))
    return UsageError("--rate, --mono and --seconds go with --render");
  if (options.info) return Info(options);
  if (rendering) return Render(options, rate_hz);
  return Play(options);
}
