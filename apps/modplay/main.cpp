// modplay: the module player on its own. Plays modules through the emulated
// card in real time with a live view, renders them to WAV or FLAC, shows
// what the loader read, or writes the per-tick trace of a song.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "apps/modplay/end_signals.h"
#include "apps/modplay/live_player.h"
#include "apps/modplay/module_info.h"
#include "apps/modplay/playlist.h"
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
    "Play modules (1 to 32 channels, 31 or 15 samples) through an emulated\n"
    "wavetable sound card, with a live view; or render one to a WAV or FLAC file.";
constexpr char kFooter[] =
    "Keys while playing: space pauses, the left and right arrows go to the\n"
    "previous and next song position, the up and down arrows 10 seconds on\n"
    "and back, b and n to the previous and next file,\n"
    "+ and - turn the volume up and down, ] and [ widen and narrow the\n"
    "stereo, 1..9 and 0 mute or unmute channels 1 to 10, s and a digit hear\n"
    "that channel alone, u unmutes all, v shows the meters, the pattern or\n"
    "the samples, , and . page through the pattern's channels, q quits. The\n"
    "line above the keys says what a key changed.\n"
    "\n"
    "Modules loop forever; a song ends where it comes back to a row it has\n"
    "played. ULTRASND picks the emulated card's port, as on the PC.\n"
    "\n"
    "An output named '-' is standard output, written as the render goes.\n"
    "An output is written under a temporary name and renamed when whole: a\n"
    "failed or stopped run leaves what was there before. It is never one of\n"
    "the run's input files, nor a directory, FIFO, socket or device other\n"
    "than /dev/null, which takes a render to time it.\n"
    "\n"
    "Examples:\n"
    "  modplay song.mod other.mod       play both, one after the other\n"
    "  modplay --shuffle --repeat ~/mods/*.mod\n"
    "  modplay --render song.flac song.mod --loops 2\n"
    "  modplay --render wav/ -j 4 ~/mods/*.mod   a WAV each, four at a time\n"
    "  modplay --info song.mod\n"
    "\n"
    "Exit status: 0 when every file played, 1 when one could not, 2 for a\n"
    "command-line mistake.";

// The command line as main parsed it; the defaults stand for options not given. seconds 0 means
// not given, and jobs 0 that main has yet to put a number there. rate stays text because it may be
// 'native'.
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
  std::string format = "wav";
  int jobs = 0;
  std::string replay = "tracker";
  int stereo = 70;
  double gain_db = 0;
  // The trace plays the seed replay unless asked otherwise.
  ReplaySettings Settings(bool tracing) const {
    // A plain --trace gives the seed replay although the replay text is 'tracker', its default;
    // adding --replay tracker gives the tracker. Seed without --stereo gets a separation of 100,
    // not the default 70.
    const bool tracker = replay == "tracker" && !(tracing && replay_defaulted);
    // The seed replay keeps the card's own mix unless asked.
    return {tracker ? ReplayMode::kTracker : ReplayMode::kSeed, tracker || stereo_given ? stereo : 100, gain_db};
  }
  bool pattern = false;
  bool shuffle = false;
  bool repeat = false;
  // main sets these two after parsing, since a value equal to its default doesn't show whether it
  // was typed.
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
  // Call this before anything else changes errno. A stream can hold an error while errno is 0, and
  // strerror(0) would then give success as the reason, so EIO stands in.
  return "cannot write " + file + ": " + std::strerror(errno ? errno : EIO);
}

// Standard output written whole, or said why not (a full disk).
int FinishStandardOutput() {
  // The flush alone is not enough: an earlier write may have failed, and only the stream's error
  // flag remembers that.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  Say(CannotWrite("standard output"));
  return kFailure;
}

// The module ready to play, or nullopt after saying why not (`why`, when
// given, gets the reason too). With a machine, the module is loaded there
// and checked as loaded (the samples that fit in card memory); without, its
// header alone is checked and the caller's load checks the rest.
std::optional<std::vector<uint8_t>> TakeModule(const std::string& path, Machine* loaded, ReplayMode mode,
                                               std::string* why = nullptr) {
  std::vector<uint8_t> module;
  // Each check runs only when the one before passed, so the reason told is the first one met. mode
  // is used only for the header check; a machine is loaded without it.
  ModuleCheck check = ReadModule(path, module);
  if (check.Plays()) check = loaded ? LoadCheckedModule(*loaded, module) : CheckModuleHeader(module, mode);
  if (check.Plays()) return module;
  if (why) *why = check.reason;
  Complain(path, check.reason);
  return std::nullopt;
}

// Checks the output's name, loads the module, traces the song into memory and only then writes it.
// A refused name thus costs no work, and a refused module leaves the output untouched.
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
    // From here reason carries the outcome: empty means all went well so far. When File or fopen
    // fails, out is null, the write is skipped and the reason is said below.
    std::optional<PendingPath> pending = PendingPath::File(options.output, reason);
    std::FILE* out = pending ? std::fopen(pending->Temporary().c_str(), "w") : nullptr;
    if (pending && !out) reason = CannotWrite(options.output);
    if (out) {
      WriteTrace(trace, out);
      const bool written = !std::ferror(out);
      // Cleared so that an earlier write error isn't reported with a stale errno when fclose
      // itself succeeds; CannotWrite then says EIO. The error flag has to be read before fclose,
      // which ends the stream's life.
      errno = 0;
      if (std::fclose(out) != 0 || !written) reason = CannotWrite(options.output);
    }
    // Tested before Commit, so a stop during the write leaves the old output in place.
    if (const int stopped = EndSignal()) return kSignalBase + stopped;
    // Commit may fail too, hence the second look at reason. pending holds a value here only
    // because File gives a reason whenever it returns none.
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
    // A new machine for each file, so the state printed below comes from this module alone. A file
    // that is refused makes the status 1, but the rest are still shown.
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

// "[####    ]  50%".
std::string ProgressBar(int percent) {
  constexpr int kWidth = 40;
  // 50 fills 50 * 40 / 100 = 20 cells and leaves 20 blank. percent must lie in 0..100, or one of
  // the counts below turns negative and becomes a huge length; both callers clamp it.
  const int filled = percent * kWidth / 100;
  char text[16];
  std::snprintf(text, sizeof text, "] %3d%%", percent);
  return "[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + text;
}

// A progress bar on standard error while it is a terminal; an end signal
// stops the render.
class ProgressLine {
 public:
  explicit ProgressLine(const std::string& file) : file_(file), shown_(isatty(STDERR_FILENO)) { CatchEndSignals(); }
  bool Shown() const { return shown_; }
  // False ends the render. The signal is looked at whether or not the bar is shown.
  bool Update(double done) {
    if (shown_) Draw(done);
    return !EndSignal();
  }
  // The exit status for a stop, or 0.
  int Done() const {
    // Ends the bar's line, so that whatever is said next starts on a line of its own.
    if (drawn_ >= 0) std::fputc('\n', stderr);
    return EndSignal() ? kSignalBase + EndSignal() : 0;
  }

 private:
  void Draw(double done) {
    const int percent = static_cast<int>(std::clamp(done, 0.0, 1.0) * 100);
    if (percent == drawn_) return;
    drawn_ = percent;
    std::fprintf(stderr, "\r%s %s", file_.c_str(), ProgressBar(percent).c_str());
    std::fflush(stderr);
  }
  std::string file_;
  bool shown_;
  // -1 matches no percent, so 0% is drawn too, and it tells Done that there is no line to end.
  int drawn_ = -1;
};

// What became of one module's render: the reason it failed, or a note
// that is no failure; stopped when the progress said so (nothing is then
// left at the output).
struct RenderResult {
  std::string failure, note;
  bool stopped = false;
};

// The module from `path` rendered to `out`. `progress` is told the fraction
// done (measured when `measure`) and stops the render with false.
RenderResult RenderFile(const std::string& path, std::vector<uint8_t> module, const std::string& out,
                        const Options& options, int rate_hz, bool measure,
                        const std::function<bool(double)>& progress) {
  const RenderOptions render{options.loops, options.seconds, rate_hz, measure, options.Settings(false)};
  // rate_hz 0 is --rate native: the file takes the card's rate, worked out from the module's
  // header and rounded to whole Hz. This and the frame counts below read the module, so they must
  // come before it is moved into RenderSong.
  const int file_rate =
      rate_hz ? rate_hz : static_cast<int>(std::lround(ModuleCardRateHz(ReadModuleHeader(module, render.replay.mode))));
  const uint64_t max_frames = MaxRenderFrames(module, render, file_rate, PlainFrameLimit(out, options.mono));
  // Standard output is written as it comes: its header counts the frames
  // planned.
  const uint64_t stream_frames = out == kStandardOutput ? PlannedRenderFrames(module, render) : UINT64_MAX;
  RenderResult result;
  const std::unique_ptr<SoundFile> file =
      SoundFile::Create(out, file_rate, options.mono, max_frames, result.failure, stream_frames);
  if (!file) return result;
  // The second callback ends the render for two reasons kept apart: a stop asked for by progress
  // sets stopped, while a file that failed leaves it false, so that the code goes on to Close for
  // the reason.
  const RenderedSong song = RenderSong(
      std::move(module), render, [&](const gf1::StereoFrame* frames, size_t count) { file->Write(frames, count); },
      [&](double done) {
        result.stopped = !progress(done);
        return !result.stopped && !file->Failed();
      });
  // Close is what completes the output, so a stop, like the refusal below, goes without it.
  if (result.stopped) return result;
  if (!song.refusal.Plays()) {
    result.failure = path + ": " + song.refusal.reason;
  } else if (file->Close(result.failure)) {
    if (!song.complete) result.note = path + ": the song did not come back within an hour; cut there";
    // Both notes can apply and then share one line, joined by a semicolon; clipping alone puts the
    // path in front itself.
    if (song.clipped_samples)
      result.note += (result.note.empty() ? path + ": " : "; ") + std::to_string(song.clipped_samples) +
                     " samples clipped at full scale; a lower --gain keeps them";
  }
  return result;
}

// The order matters at both ends: ProgressLine comes first because its constructor catches the
// signals, and Done comes before the result is said because it ends the bar's line. A stop
// outranks a failure in the exit status.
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
  const RenderResult result = RenderFile(path, std::move(*module), options.render, options, rate_hz, progress.Shown(),
                                         [&](double done) { return progress.Update(done); });
  // A stopped render leaves no file behind.
  if (const int stopped = progress.Done()) return stopped;
  if (!result.failure.empty()) {
    Say(result.failure);
    return kFailure;
  }
  if (!result.note.empty()) Say(result.note);
  return 0;
}

// The file a module renders to under `dir`: its name with the module's
// extension (or the "mod." of an Amiga name) swapped for the sound file's.
std::string RenderedName(const std::string& dir, const std::string& path, const std::string& format) {
  // Under wav/ with format wav, mods/Song.MOD gives wav/Song.wav and MOD.Tune gives wav/Tune.wav.
  // The lowered copy serves only the comparison, so the name keeps its case. dir must end in a
  // slash, as main makes sure.
  const std::string name = std::filesystem::path(path).filename().string();
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const size_t dot = name.rfind('.');
  std::string stem = name;
  // A bare "mod." has nothing after the prefix and falls to the next branch, which gives "mod".
  // There, dot > 0 keeps a name such as .song whole, since its stem would be empty.
  if (lower.starts_with("mod.") && name.size() > 4) {
    stem = name.substr(4);
  } else if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
  }
  return dir + stem + "." + format;
}

// Many modules rendered, one file each under a directory, several at once:
// the modules are read here as the renders want them (so what this says
// never lands inside the progress line), rendered on threads of their own,
// and what became of each said as it ends. Status 1 when any failed.
class BatchRender {
 public:
  BatchRender(const Options& options, int rate_hz) : options_(options), rate_hz_(rate_hz) { CatchEndSignals(); }

  // Checks the output names, starts the workers, feeds them modules, waits for the last render and
  // reports. Work prints nothing itself but leaves its texts in said_ for this thread, so drawn_
  // needs no lock.
  int Run() {
    const std::string& dir = options_.render;
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error) && !std::filesystem::create_directory(dir, error)) {
      Say("cannot write " + dir + ": " + (error ? error.message() : "it is not a directory"));
      return kFailure;
    }
    RunFiles files;
    // All inputs are registered before the first output, so that an output can be held against
    // modules later in the list too.
    for (const std::string& path : options_.files) files.Input(path);
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const std::string& path : options_.files) {
      const std::string out = RenderedName(dir, path, options_.format);
      if (const std::string reason = files.Output(out); !reason.empty()) {
        Report(reason);
        ++failed_;
      } else {
        jobs.emplace_back(path, out);
      }
    }
    // Outputs refused above are in failed_ but not in here, as no render will ever finish them.
    total_ = jobs.size();
    // 3 jobs with -j 8 start 3 threads. With no jobs there are no threads and nothing to wait for.
    const int workers = static_cast<int>(std::min<size_t>(jobs.size(), options_.jobs));
    // Sized once, before the threads start: atomics can't be moved, so the vector could not grow
    // later.
    in_flight_ = std::vector<std::atomic<double>>(workers);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (int w = 0; w < workers; ++w) threads.emplace_back([this, w] { Work(w); });
    for (const auto& [path, out] : jobs) {
      if (EndSignal()) break;
      Clear();
      std::optional<std::vector<uint8_t>> module = TakeModule(path, nullptr, options_.Settings(false).mode);
      // Taken only after the file is read, so that reading doesn't hold up the workers.
      std::unique_lock hold(lock_);
      if (!module) {
        ++failed_;
        // No worker will see this module, so it is counted here; otherwise finished_ would never
        // reach total_ and the last wait would go on.
        ++finished_;
        continue;
      }
      while (queue_.size() >= static_cast<size_t>(workers) && !EndSignal()) Wait(hold);
      // Unless a signal breaks it off, the wait above holds the queue to one module per worker:
      // with 4 workers up to 4 wait, 4 render and 1 is in hand, however long the list.
      queue_.push_back({path, out, std::move(*module)});
      changed_.notify_all();
    }
    {
      std::unique_lock hold(lock_);
      // Tells the workers that no more will come. They still render what is queued and return once
      // it is empty.
      closed_ = true;
      changed_.notify_all();
      while (finished_ < total_ && !EndSignal()) Wait(hold);
      // After a signal the queued modules are dropped, so a worker has only its current render to
      // leave, which its progress callback stops.
      if (EndSignal()) queue_.clear();
    }
    for (std::thread& thread : threads) thread.join();
    // The last renders' texts can still be here, because the wait ends as soon as finished_
    // reaches total_. After the joins no lock is needed.
    for (const std::string& text : said_) Report(text);
    Clear();
    if (const int stopped = EndSignal()) return kSignalBase + stopped;
    if (failed_)
      Say(dir + ": " + std::to_string(failed_) + " of " + std::to_string(options_.files.size()) +
          " files not rendered");
    return failed_ ? kFailure : 0;
  }

 private:
  struct Job {
    std::string path, out;
    std::vector<uint8_t> module;
  };

  // The life of one worker. slot is its own place in in_flight_, which no other worker writes. The
  // lock is held to take a job and to record a result, not while rendering.
  void Work(int slot) {
    while (true) {
      Job job;
      {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return !queue_.empty() || closed_; });
        // The wait is over and the queue empty, so it must be closed: this worker is done.
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        // There is room in the queue again, which Run may be waiting for.
        changed_.notify_all();
      }
      const RenderResult result =
          RenderFile(job.path, std::move(job.module), job.out, options_, rate_hz_, shown_, [&](double done) {
            // Atomic because Wait reads it from another thread; progress thus needs no lock.
            in_flight_[slot] = done;
            return !EndSignal();
          });
      // Set back before finished_ goes up. The other way round, Wait could count this file twice,
      // once as finished and once as a full fraction.
      in_flight_[slot] = 0;
      const std::lock_guard hold(lock_);
      if (!result.failure.empty()) {
        said_.push_back(result.failure);
        ++failed_;
      } else if (!result.note.empty()) {
        said_.push_back(result.note);
      }
      ++finished_;
      changed_.notify_all();
    }
  }

  // A tenth of a second at most: what the renders said, and the progress.
  void Wait(std::unique_lock<std::mutex>& hold) {
    // Gives the lock up while asleep and has it back on return. The time limit matters: the signal
    // handler and the changing fractions notify nobody, so this is how Run comes to see both.
    changed_.wait_for(hold, std::chrono::milliseconds(100));
    for (const std::string& text : said_) Report(text);
    said_.clear();
    if (!shown_ || !total_) return;
    // With 3 of 8 files finished and two half rendered, done is 3 + 0.5 + 0.5 = 4 and the line
    // says 50%.
    double done = static_cast<double>(finished_);
    for (const std::atomic<double>& fraction : in_flight_) done += fraction;
    const int percent = static_cast<int>(std::clamp(done / static_cast<double>(total_), 0.0, 1.0) * 100);
    std::fprintf(stderr, "\r%s %s  %zu of %zu files", options_.render.c_str(), ProgressBar(percent).c_str(), finished_,
                 total_);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Report(const std::string& text) {
    Clear();
    Say(text);
  }
  void Clear() {
    // Goes back to the line's start and erases to its end. Testing drawn_ keeps the escape
    // sequence out of a standard error that shows no bar, such as a log file.
    if (drawn_) std::fputs("\r\x1b[K", stderr);
    drawn_ = false;
  }

  const Options& options_;
  int rate_hz_;
  bool shown_ = isatty(STDERR_FILENO);
  bool drawn_ = false;
  // Guards queue_, closed_, finished_, failed_ and said_ while the workers run. total_ is set
  // before they start and not changed after.
  std::mutex lock_;
  // Serves both directions, jobs for the workers and room or results for Run, so it is signalled
  // with notify_all: notify_one could wake a waiter that has no use for the change.
  std::condition_variable changed_;
  std::deque<Job> queue_;
  bool closed_ = false;
  size_t total_ = 0, finished_ = 0;
  int failed_ = 0;
  std::vector<std::string> said_;
  std::vector<std::atomic<double>> in_flight_;
};

int Play(const Options& options) {
  LivePlayer live(options.loops, options.Settings(false), options.pattern);
  Terminal terminal;
  const PlaylistResult result = PlayFiles(
      options.files, {.shuffle = options.shuffle, .repeat = options.repeat},
      [&](const std::string& path, std::string& reason) {
        // The check loads the module into a machine of its own, so LivePlayer::Play can count on
        // one that loads and the live machine is left alone.
        const auto player = ModuleMachine({}, options.Settings(false).mode);
        return TakeModule(path, player.get(), player->Replay().mode, &reason);
      },
      live, terminal);
  if (result.signal) return kSignalBase + result.signal;
  if (options.files.size() > 1 || options.repeat) std::fputs(Summary(result, options.files.size()).c_str(), stdout);
  return result.skipped.empty() ? 0 : kFailure;
}

// 0 for the card's own rate, -1 for a rate that is none.
int ParseRate(const std::string& rate) {
  if (rate == "native") return 0;
  char* end = nullptr;
  const long hz = std::strtol(rate.c_str(), &end, 10);
  // "48000x" stops at the x and is refused. An empty text converts to 0 and a number too big to
  // the end of long's range, and the limits turn both away.
  return *end == '\0' && hz >= 8000 && hz <= 192000 ? static_cast<int>(hz) : -1;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "modplay: %s\nTry 'modplay --help' for more information.\n", message.c_str());
  return kUsageError;
}

}  // namespace

// Parses, checks which options go together, then hands over to one mode, tried in this order:
// trace, info, batch render, single render, play. Bad combinations are refused before a module is
// read.
int main(int argc, char** argv) {
  CLI::App app(kDescription, "modplay");
  app.footer(kFooter);
  app.set_version_flag("-V,--version", "modplay " MIRELDAN_VERSION);
  Options options;
  app.add_option("FILE", options.files, "the modules to play")->type_name("");
  app.add_option("-r,--render", options.render, "render FILE to OUT instead of playing it; .wav, .flac, or - (WAV)")
      ->option_text("OUT");
  app.add_option("-l,--loops", options.loops,
                 "play each song through N times (default 1); 0 repeats it until the next file")
      ->option_text("N")
      ->check(CLI::Range(0, kMaxPasses));
  app.add_option("-s,--seconds", options.seconds, "end after S seconds, if the song has not ended")
      ->option_text("S")
      ->check(CLI::Validator(
          [](const std::string& text) {
            // from_chars must take the whole text, so "10s" is refused. It also reads inf and nan
            // as numbers, which the comparisons turn away. An empty string tells CLI11 that the
            // value is fine.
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
  app.add_option("-j,--jobs", options.jobs,
                 "with --render DIR/: how many modules render at once (default: the processors)")
      ->option_text("N")
      ->check(CLI::Range(1, 1024));
  app.add_option("--format", options.format, "with --render DIR/: 'wav' (the default) or 'flac'")
      ->option_text("TYPE")
      ->check(CLI::IsMember({"wav", "flac"}));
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
  app.add_flag("--shuffle", options.shuffle, "play the files in a random order, a new one each time round");
  app.add_flag("--repeat", options.repeat, "start the list again after the last file");
  app.add_flag("--pattern", options.pattern, "show the pattern while playing instead of the meters (key v switches)");
  // The same limits as for the volume keys in LivePlayer, so the keys start from a gain within
  // their range.
  app.add_option("--gain", options.gain_db, "gain in dB on the output (default 0)")
      ->option_text("DB")
      ->check(CLI::Range(kMinGainDb, kMaxGainDb));
  // Success, which --help and --version throw, derives from ParseError and so has to be caught
  // first. Other errors go to UsageError, for status 2 in place of the library's own codes.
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
  // --trace names its own file, so a FILE beside it is one too many. This comes before the test
  // for no FILE, which a trace would fail.
  if (!options.trace.empty()) {
    if (!options.files.empty()) return UsageError("extra operand '" + options.files.front() + "'");
    return Trace(options);
  }
  if (!options.output.empty()) return UsageError("--output goes with --trace");
  if (options.files.empty()) return UsageError("no FILE given");
  // The slash at the end decides, not whether the directory exists: --render wav/ is a batch even
  // for one FILE.
  const bool batch = rendering && options.render.ends_with('/');
  if ((app.count("--jobs") || app.count("--format")) && !batch)
    return UsageError("--jobs and --format go with --render DIR/");
  if (rendering && !batch && options.files.size() > 1) return UsageError("--render takes one FILE, or DIR/ for many");
  if (rendering && !batch && !KnownSoundFileType(options.render))
    return UsageError("--render: '" + options.render + "' does not end in .wav or .flac" +
                      (std::filesystem::is_directory(options.render) ? "; DIR/ renders each FILE into DIR" : ""));
  // rate has a default, so only the count tells that --rate was given; seconds is above 0 only
  // when given, as its validator refuses 0.
  if (!rendering && (options.mono || options.seconds > 0 || app.count("--rate")))
    return UsageError("--rate, --mono and --seconds go with --render");
  if ((rendering || options.info) && (options.shuffle || options.repeat))
    return UsageError("--shuffle and --repeat go with playing");
  if (rendering && options.loops == 0) return UsageError("--loops 0 (until the next file) goes with playing");
  if (options.info) return Info(options);
  if (batch) {
    // 0 means -j was not given, as its range starts at 1. The batch takes this as the upper limit
    // of its threads.
    if (!options.jobs) options.jobs = UsableProcessors();
    return BatchRender(options, rate_hz).Run();
  }
  if (rendering) return Render(options, rate_hz);
  return Play(options);
}
