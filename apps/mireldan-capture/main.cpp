// mireldan-capture: the whole show in virtual time, as a camera in front of
// the PC and a recorder on the card's output would have caught it.
#include <getopt.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/module_check.h"
#include "engine/music_file.h"
#include "engine/show_machine.h"
#include "engine/sound_file.h"
#include "intro/intro.h"
#include "platform/capture/audio_track.h"
#include "platform/capture/frame_directory.h"
#include "platform/capture/frame_recorder.h"
#include "platform/capture/moving_picture.h"
#include "platform/capture/progress_bar.h"
#include "platform/capture/text_raster.h"
#include "platform/capture/text_screen.h"
#include "platform/host/heap_memory.h"
#include "platform/host/in_memory_files.h"
#include "platform/host/pending_path.h"
#include "platform/host/posix_files.h"

namespace mireldan {
namespace {

// Exit statuses for scripts: 2 for a command line or file choice refused before the show, 1 for an
// input or output that failed. Capture can also return the intro's own status, or 128 plus a
// signal's number.
constexpr int kUsageError = 2;
constexpr int kOutputError = 1;
// How long the closing text stays in the picture after the program has ended.
constexpr Picoseconds kClosingHold = 3 * kPicosecondsPerSecond;
// What the PC's screen held when the program was started.
constexpr char kPrompt[] = "C:\\>";
constexpr char kCommand[] = "mireldan";
constexpr char kDefaultModule[] = "kel-chip.mod";
// As a --wav name this selects the held-back form of SoundOutput, and SharedOutput passes over it
// because it names no file to compare.
constexpr char kStandardOutput[] = "-";
// A GIF's delays are hundredths of a second, and browsers stretch those under two.
constexpr uint32_t kGifRate = 50, kGifMaxRate = 50;
constexpr int kGifWidth = 320, kGifHeight = 240;
// Far more than the show lasts, for a WAV's header.
constexpr uint64_t kMostSoundFrames = uint64_t{3600} * AudioTrack::kRateHz;
// At 10^12 picoseconds a second this limit is 3.6 * 10^15, so --from and --seconds added together
// stay far inside 64 bits.
constexpr double kMostSeconds = 3600;

constexpr char kHelp[] =
    "Usage: mireldan-capture [OPTION]... [OUT.mkv|OUT.mp4|OUT.webm|OUT.gif]\n"
    "Run the intro in virtual time, faster than real time and the same on every run, and\n"
    "record it: the screen as a camera would see it, the sound card's output at 48 kHz.\n"
    "OUT.mkv holds H.264 and FLAC, OUT.mp4 H.264 and AAC (index first, for the web),\n"
    "OUT.webm VP9 and Opus, OUT.gif the pictures exactly, each with its own colours.\n"
    "\n"
    "      --size=WxH     video frame size, even numbers (default 1440x1080, for a GIF\n"
    "                     320x240); the picture is 4:3 with square pixels, black bars\n"
    "                     where the size is not 4:3; to stay within 1 GB of memory a\n"
    "                     WebM takes up to 12 million pixels, a lossless MKV 5.5 and a\n"
    "                     lossless MP4 46\n"
    "      --fps=N        a constant N frames a second, each the picture on the screen\n"
    "                     at its time (default: the screen's own times, 70 and 59.5 Hz;\n"
    "                     for a GIF 50, and at most 50)\n"
    "      --from=SECONDS record from this time of the show on (default 0)\n"
    "      --to=SECONDS   record up to this time of the show (default: its end)\n"
    "      --seconds=N    record N seconds from --from\n"
    "      --crf=N        video quality from 0 to 51, lower is better (default 18)\n"
    "      --preset=NAME  H.264 speed against size (default veryfast)\n"
    "      --lossless     exact pictures in RGB: FFV1 in .mkv, H.264 in .mp4\n"
    "      --loop         a GIF that plays over and over\n"
    "      --frames=DIR   every frame as an indexed PNG in DIR, listed in DIR/frames.tsv\n"
    "      --wav=FILE     the sound card's output alone, as 16-bit 48 kHz WAV (FLAC for\n"
    "                     FILE.flac; - for standard output)\n"
    "      --key-at=N     a key is pressed at effect frame N (0: before the start)\n"
    "      --module=FILE  the music (default: kel-chip.mod in the current directory)\n"
    "      --no-music     run as if the module file were missing\n"
    "      --help         display this help and exit\n"
    "      --version      output version information and exit\n"
    "\n"
    "ULTRASND picks the sound card's base port. Outputs appear under their names only\n"
    "when complete, never over the module or over each other. A show without music\n"
    "says why on stderr at the end.\n";

// Filled by ParseCommandLine and read-only in Capture. An empty video, frames or wav means that
// output was not asked for.
struct Options {
  std::string video, frames, wav, module = kDefaultModule;
  // Tells a module the user named from the default one: a named module that does not open stops
  // the run, while the default goes on to a silent show.
  bool module_named = false;
  VideoSettings settings;
  // Set by --size, so that the GIF's smaller default can be applied after parsing without
  // overriding a size the user gave, in whatever order the options came.
  bool sized = false;
  // Empty means no key at all, which differs from 0, a key pressed before the start.
  std::optional<uint32_t> key_at;
  bool no_music = false;
  // The part of the show recorded; `to` 0 for its end.
  Picoseconds from = 0, to = 0;
  // Kept apart from `to` until the whole line is parsed, since --from may come after --seconds.
  std::optional<Picoseconds> seconds;
};

// `format` is handed to fprintf with `what` as its one argument, so it must hold exactly one %s.
// Fixed messages go in as `what` with "%s" as the format. The status is returned so that a caller
// can report and leave in one statement.
int UsageError(const char* format, const char* what) {
  std::fprintf(stderr, "mireldan-capture: ");
  std::fprintf(stderr, format, what);
  std::fputs("\nTry 'mireldan-capture --help' for more information.\n", stderr);
  return kUsageError;
}

bool ParseSize(const char* text, VideoSettings& size) {
  int width, height, used = 0;
  // %n does not count towards sscanf's result; it stores how many characters were read, so
  // anything left over shows. "640x480p" yields two numbers and used = 7, and text[7] is 'p', so
  // it is refused.
  if (std::sscanf(text, "%dx%d%n", &width, &height, &used) != 2 || text[used] != 0) return false;
  // `size` is written after both checks have passed, so a refused text leaves the earlier settings
  // as they were.
  if (width < 16 || height < 16 || width > 8192 || height > 8192 || width % 2 || height % 2) return false;
  size.width = width;
  size.height = height;
  return true;
}

// Seconds with a fraction, to the microsecond.
bool ParseSeconds(const char* text, Picoseconds& when) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a stale value from an
  // earlier call would refuse a good number.
  errno = 0;
  const double value = std::strtod(text, &end);
  if (!*text || *end || errno || !std::isfinite(value) || value < 0 || value > kMostSeconds) return false;
  // Rounds to whole microseconds first and scales in integers after: "1.5" becomes 1500000, then
  // 1.5 * 10^12 picoseconds. Anything under half a microsecond becomes 0, which --to and --seconds
  // refuse.
  when = static_cast<Picoseconds>(std::llround(value * 1e6)) * (kPicosecondsPerSecond / 1000000);
  return true;
}

bool ParseCount(const char* text, uint32_t& count) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  // The range is checked before the value is narrowed, so 4294967296 is refused and does not wrap
  // to 0. The sign test is there because strtoul accepts a minus and wraps the result.
  if (!*text || *end || errno || value > UINT32_MAX || *text == '-') return false;
  count = static_cast<uint32_t>(value);
  return true;
}

// -1 to go on, otherwise the exit status.
int ParseCommandLine(int argc, char** argv, Options& options) {
  enum {
    // Starts above every character code, so the long options cannot collide with 'h', 'V' or the
    // ':' and '?' that getopt_long itself returns.
    kSize = 256,
    kFrames,
    kWav,
    kKeyAt,
    kNoMusic,
    kModule,
    kFps,
    kCrf,
    kPreset,
    kLossless,
    kFrom,
    kTo,
    kSeconds,
    kLoop
  };
  constexpr option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {"size", required_argument, nullptr, kSize},
                                 {"frames", required_argument, nullptr, kFrames},
                                 {"wav", required_argument, nullptr, kWav},
                                 {"key-at", required_argument, nullptr, kKeyAt},
                                 {"no-music", no_argument, nullptr, kNoMusic},
                                 {"module", required_argument, nullptr, kModule},
                                 {"fps", required_argument, nullptr, kFps},
                                 {"crf", required_argument, nullptr, kCrf},
                                 {"preset", required_argument, nullptr, kPreset},
                                 {"lossless", no_argument, nullptr, kLossless},
                                 {"from", required_argument, nullptr, kFrom},
                                 {"to", required_argument, nullptr, kTo},
                                 {"seconds", required_argument, nullptr, kSeconds},
                                 {"loop", no_argument, nullptr, kLoop},
                                 {}};
  // Silences getopt's own messages; the ':' and default cases below report through UsageError
  // instead.
  opterr = 0;
  for (;;) {
    // The leading colon makes a missing argument come back as ':' and not as '?', which lets the
    // two mistakes have different messages. No short options are declared: 'h' and 'V' are just
    // return values of the long ones.
    const int option = getopt_long(argc, argv, ":", kOptions, nullptr);
    switch (option) {
      // This break leaves the switch and reaches the break after it, which ends the loop. The
      // option cases must therefore `continue` or return; one that fell out of the switch would
      // end parsing early.
      case -1:
        break;
      case 'h':
        std::fputs(kHelp, stdout);
        return 0;
      case 'V':
        std::puts("mireldan-capture " MIRELDAN_VERSION);
        return 0;
      case kSize:
        if (!ParseSize(optarg, options.settings)) return UsageError("invalid size '%s' (even WxH, 16 to 8192)", optarg);
        options.sized = true;
        continue;
      case kFps:
        // Zero is refused because a rate of 0 is read further down as no --fps given.
        if (!ParseCount(optarg, options.settings.rate) || options.settings.rate < 1 || options.settings.rate > 1000)
          return UsageError("invalid frame rate '%s' (1 to 1000)", optarg);
        continue;
      case kCrf: {
        uint32_t quality;
        if (!ParseCount(optarg, quality) || quality > 51) return UsageError("invalid quality '%s' (0 to 51)", optarg);
        options.settings.quality = static_cast<int>(quality);
        continue;
      }
      case kPreset:
        if (!VideoFile::KnownPreset(optarg)) return UsageError("unknown preset '%s' (ultrafast to placebo)", optarg);
        options.settings.preset = optarg;
        continue;
      case kLossless:
        options.settings.lossless = true;
        continue;
      case kLoop:
        options.settings.loop = true;
        continue;
      case kModule:
        options.module = optarg;
        options.module_named = true;
        continue;
      case kFrom:
        if (!ParseSeconds(optarg, options.from)) return UsageError("invalid time '%s' (0 to 3600 seconds)", optarg);
        continue;
      case kTo:
        // Zero is refused because a `to` of 0 stands for the end of the show; let through, --to=0
        // would record everything.
        if (!ParseSeconds(optarg, options.to) || !options.to)
          return UsageError("invalid time '%s' (0 to 3600 seconds)", optarg);
        continue;
      case kSeconds: {
        Picoseconds length;
        if (!ParseSeconds(optarg, length) || !length)
          return UsageError("invalid length '%s' (0 to 3600 seconds)", optarg);
        options.seconds = length;
        continue;
      }
      case kFrames:
        options.frames = optarg;
        continue;
      case kWav:
        options.wav = optarg;
        continue;
      case kKeyAt: {
        uint32_t frame;
        if (!ParseCount(optarg, frame)) return UsageError("invalid frame number '%s'", optarg);
        options.key_at = frame;
        continue;
      }
      case kNoMusic:
        options.no_music = true;
        continue;
      case ':':
        // getopt has already stepped past the option, so the word before optind is the one to
        // name.
        return UsageError("option '%s' requires an argument", argv[optind - 1]);
      default:
        return UsageError("unrecognized option '%s'", argv[optind - 1]);
    }
    break;
  }
  if (optind < argc) options.video = argv[optind++];
  if (optind < argc) return UsageError("extra operand '%s'", argv[optind]);
  if (options.video.empty() && options.frames.empty() && options.wav.empty())
    return UsageError("%s", "missing output: OUT.mkv, OUT.mp4, OUT.webm, OUT.gif, --frames or --wav");
  if (!options.video.empty() && !MovingPicture::KnownName(options.video))
    return UsageError("'%s': the video's name must end in .mkv, .mp4, .webm or .gif", options.video.c_str());
  if (options.settings.lossless && (options.video.empty() || MovingPicture::IsGif(options.video) ||
                                    VideoFile::ContainerOf(options.video) == VideoFile::Container::kWebm))
    return UsageError("%s", "--lossless needs OUT.mkv or OUT.mp4");
  if (const std::string refusal = VideoFile::SizeRefusal(options.video, options.settings); !refusal.empty())
    return UsageError("%s", refusal.c_str());
  // From here on `to` alone holds the end: --from=10 --seconds=5 gives 15 s. The conflict is
  // tested first, while `to` can still have come only from --to.
  if (options.seconds && options.to) return UsageError("%s", "--to and --seconds: one or the other");
  if (options.seconds) options.to = options.from + *options.seconds;
  if (options.to && options.to <= options.from) return UsageError("%s", "--to must come after --from");
  if (options.settings.loop && !MovingPicture::IsGif(options.video)) return UsageError("%s", "--loop needs OUT.gif");
  // The GIF defaults wait until the output's name and all options are known. The rate limit is
  // tested after the default is filled in, so it covers a rate from either source.
  if (MovingPicture::IsGif(options.video)) {
    if (!options.sized) options.settings.width = kGifWidth, options.settings.height = kGifHeight;
    if (!options.settings.rate) options.settings.rate = kGifRate;
    if (options.settings.rate > kGifMaxRate)
      return UsageError("%s", "a GIF's frame rate is at most 50: browsers stretch shorter delays");
  }
  options.settings.software = "mireldan-capture " MIRELDAN_VERSION;
  return -1;
}

// The player's PC in virtual time, with the VGA on its bus and the intro's
// services beside it.
struct Machine {
  Machine(bool no_music, const std::string& module)
      : disk(module, MIRELDAN_DATA_DIR), files(no_music ? static_cast<Files&>(no_module) : disk) {}

  // Members are built in the order they are declared, so `disk` and `no_module` must come before
  // `files`, which is bound to one of them for the machine's whole life.
  MusicFile disk;
  // Nothing is ever added to it, so with --no-music the show looks for its module among no files.
  InMemoryFiles no_module;
  Files& files;
  // The card sits where ULTRASND points, as its jumper would. Its output goes
  // to the audio track below, which is made before the clock first moves.
  ShowMachine show{{.sink = [this](const gf1::StereoFrame* frames, size_t count) { track.Take(frames, count); },
                    .files = &files,
                    .card_from_environment = true},
                   &recorder};
  // This and `clock` are references into `show`, so they must stay below it and above the track
  // and recorder, which are built from them.
  mireldan::Machine& pc = show.pc;
  VirtualClock& clock = pc.Virtual();
  AudioTrack track{pc.Card()};
  TextScreen text;
  TextRaster raster;
  FrameRecorder recorder{clock, text, raster};
  RecordedDisplay display{show.vga, recorder};
  HeapMemory memory;
  IntroState state;
};

// Set by SIGINT, SIGTERM, SIGQUIT or SIGHUP: the show runs on to its end
// with nothing recorded, and no output is kept. A SIGHUP ignored when the
// program started (nohup) stays ignored.
volatile std::sig_atomic_t stopped_by = 0;
// Does no more than store a flag, as little else is allowed in a signal handler. The first signal
// is kept, so SIGINT followed by SIGTERM still ends with status 130.
void Stop(int signal) {
  if (!stopped_by) stopped_by = signal;
}

void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = &Stop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
    struct sigaction before {};
    // A null new action just reads the present one, so an ignored SIGHUP can be noticed before
    // anything is replaced.
    sigaction(signal, nullptr, &before);
    if (signal == SIGHUP && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  // A file grown past its limit then fails to write, and is cleaned up.
  std::signal(SIGXFSZ, SIG_IGN);
}

// The sound file behind --wav, as a sink. On standard output the header,
// written first, counts the frames: the show's sound (a few megabytes) is
// held until its length is known.
class SoundOutput final : public AudioSink {
 public:
  explicit SoundOutput(std::unique_ptr<SoundFile> file) : file_(std::move(file)) {}
  SoundOutput() = default;  // standard output
  void TakeAudio(const gf1::StereoFrame* frames, size_t count) override {
    if (file_)
      file_->Write(frames, count);
    else
      held_.insert(held_.end(), frames, frames + count);
  }
  // With a named file this closes what was opened before the show. On standard output the file is
  // first created here, once held_.size() is the true length, so a failure to create it also
  // surfaces at this point.
  bool Close(std::string& error) {
    if (!file_) {
      file_ = SoundFile::Create(kStandardOutput, AudioTrack::kRateHz, false, held_.size(), error, held_.size());
      if (!file_) return false;
      file_->Write(held_.data(), held_.size());
    }
    return file_->Close(error);
  }

 private:
  std::unique_ptr<SoundFile> file_;
  // Stays empty when there is a file to write to; otherwise it grows with the sound recorded.
  std::vector<gf1::StereoFrame> held_;
};

// Hands frames and sound on to the outputs until a signal stops the capture,
// and draws the progress. Only the part of the show from `from` to `to` goes
// on, its times counted from `from`.
class Outputs final : public FrameSink, public AudioSink {
 public:
  // A `to` of 0 becomes the largest time and sample number, so the range tests below need no
  // separate case for an open end.
  Outputs(uint64_t total, Picoseconds from, Picoseconds to)
      : bar_(total),
        from_(from),
        to_(to ? to : kNever),
        first_sample_(SampleAt(from)),
        end_sample_(to ? SampleAt(to) : UINT64_MAX) {}
  // Sinks are kept as bare pointers and not owned; they must live for as long as frames and sound
  // arrive.
  void Add(FrameSink& sink) { frames_.push_back(&sink); }
  void Add(AudioSink& sink) { sound_.push_back(&sink); }

  void Take(const ShownFrame& frame) override {
    // The bar and the show's end are brought up to date before the range test, so frames outside
    // the part, or after a signal, still move the progress and ShowEnd still gives the true end.
    bar_.Update(++count_);
    show_end_ = frame.end;
    if (stopped_by || frame.end <= from_ || frame.start >= to_) return;
    ShownFrame part = frame;
    // A frame across an edge is cut, not dropped. With `from` at 10 s, one lasting from 9.99 to
    // 10.01 s goes on as 0 to 0.01 s.
    part.start = std::max(frame.start, from_) - from_;
    part.end = std::min(frame.end, to_) - from_;
    // The first picture taken is new to the outputs, whatever came before.
    part.repeat = frame.repeat && taken_;
    taken_ = true;
    for (FrameSink* sink : frames_) sink->Take(part);
  }
  void TakeAudio(const gf1::StereoFrame* frames, size_t count) override {
    // The position is a running count of the samples received, so it must advance even for blocks
    // that are not passed on. With `from` at 10 s the first sample wanted is 480000; a block of
    // 512 starting at 479900 skips 100 and hands on 412.
    const uint64_t first = sample_, end = sample_ + count;
    sample_ = end;
    if (stopped_by) return;
    const uint64_t from = std::max(first, first_sample_), to = std::min(end, end_sample_);
    if (from >= to) return;
    for (AudioSink* sink : sound_) sink->TakeAudio(frames + (from - first), to - from);
  }
  void Done() { bar_.Done(); }
  // Whether any of the show fell in the part asked for; when it is over.
  bool Taken() const { return taken_; }
  Picoseconds ShowEnd() const { return show_end_; }

 private:
  static constexpr Picoseconds kNever = ~Picoseconds{0};
  static uint64_t SampleAt(Picoseconds when) {
    // Adding half a second's worth before dividing rounds to the nearest sample: 1.00001 s is
    // 48000.48 samples, giving 48000. The product needs 128 bits, as 3600 s in picoseconds times
    // 48000 is about 1.7 * 10^20, beyond 64.
    return static_cast<uint64_t>((Uint128{when} * AudioTrack::kRateHz + kPicosecondsPerSecond / 2) /
                                 kPicosecondsPerSecond);
  }

  std::vector<FrameSink*> frames_;
  std::vector<AudioSink*> sound_;
  ProgressBar bar_;
  uint64_t count_ = 0;
  Picoseconds from_, to_;
  uint64_t first_sample_, end_sample_, sample_ = 0;
  Picoseconds show_end_ = 0;
  bool taken_ = false;
};

// Frames the show should give: the prompt twice, the scroll-away, the effect,
// the hold, the fade and the closing text.
uint64_t ExpectedFrames(const Options& options) {
  // The key's frame is clamped, so 0 still counts one effect frame and a number past kFrameBudget
  // counts no more than a run without a key. The sum feeds just the progress bar.
  const uint32_t effect = options.key_at ? std::clamp<uint32_t>(*options.key_at, 1, kFrameBudget) : kFrameBudget;
  return 2 + kScrollAwayLines + effect + kHoldRetraces + 64 + 1;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "mireldan-capture: %s\n", error.c_str());
  return kOutputError;
}

// "" when no output is the module or another output (links included).
std::string SharedOutput(const Options& options) {
  RunFiles files;
  // The module is entered first so that each output is compared with it, and it is entered even
  // with --no-music, so it cannot be overwritten then either.
  files.Input(options.module);
  for (const std::string* output : {&options.video, &options.frames, &options.wav}) {
    if (output->empty() || *output == kStandardOutput) continue;
    if (std::string reason = files.Output(*output); !reason.empty()) return reason;
  }
  return "";
}

// Refuses bad file choices before anything is opened, opens the outputs, wires them to a fresh
// machine, runs the intro and then closes each output. Every return before the closing drops the
// writers unclosed.
int Capture(const Options& options) {
  std::string error;
  if (const std::string shared = SharedOutput(options); !shared.empty()) {
    std::fprintf(stderr, "mireldan-capture: %s\n", shared.c_str());
    return kUsageError;
  }
  if (!options.wav.empty() && !KnownSoundFileType(options.wav))
    return UsageError("'%s': the sound's name must end in .wav or .flac, or be -", options.wav.c_str());
  // A module named that does not open (missing, or no file) is an error
  // before the show; what it holds is the player's to judge, as for
  // kel-chip.mod.
  if (options.module_named && !options.no_music) {
    // Read for the verdict alone and then dropped; the show reads the module again through the
    // machine's own files.
    std::vector<uint8_t> module;
    if (const ModuleCheck check = ReadModule(options.module, module); check.verdict == ModuleVerdict::kDidNotOpen)
      return Fail(options.module + ": " + check.reason);
  }

  // Declared before the machine and `outputs`, so they are destroyed after them; `outputs` holds
  // bare pointers to these writers.
  std::unique_ptr<MovingPicture> video;
  std::unique_ptr<FrameDirectory> frames;
  std::unique_ptr<SoundOutput> wav;
  if (!options.video.empty() && !(video = MovingPicture::Open(options.video, options.settings, error)))
    return Fail(error);
  if (!options.frames.empty() && !(frames = FrameDirectory::Open(options.frames, error))) return Fail(error);
  if (options.wav == kStandardOutput) {
    wav = std::make_unique<SoundOutput>();
  } else if (!options.wav.empty()) {
    // The length is unknown before the show has run, so the upper bound of 172,800,000 frames is
    // given in its place.
    std::unique_ptr<SoundFile> file =
        SoundFile::Create(options.wav, AudioTrack::kRateHz, false, kMostSoundFrames, error);
    if (!file) return Fail(error);
    wav = std::make_unique<SoundOutput>(std::move(file));
  }

  // The machine must stay where it was built: its sink captures `this`, and several members refer
  // to one another.
  const auto machine = std::make_unique<Machine>(options.no_music, options.module);
  Outputs outputs(ExpectedFrames(options), options.from, options.to);
  // `outputs` is the one sink for both pictures and sound, so the cut to the part asked for and
  // the stop on a signal apply to every writer alike.
  machine->recorder.AddSink(outputs);
  machine->track.AddSink(outputs);
  // A MovingPicture is both kinds of sink, so the casts are needed to choose between the two Add
  // overloads.
  if (video) outputs.Add(static_cast<FrameSink&>(*video)), outputs.Add(static_cast<AudioSink&>(*video));
  if (frames) outputs.Add(*frames);
  if (wav) outputs.Add(*wav);

  // Typed before the intro runs, so the recording opens on the prompt with the command after it.
  machine->text.Type(kPrompt);
  machine->text.Type(kCommand);
  machine->text.NewLine();
  if (options.key_at) machine->text.KeyFromPoll(*options.key_at);

  IntroMachine intro{machine->pc.Bus(), machine->display, machine->text, machine->memory, machine->pc.player()};
  const int status = RunIntro(intro, machine->state);
  // Fixed once, before the clock moves again, so that the last picture and the sound end at the
  // same time. The wait runs the virtual clock through the hold before the track is finished.
  const Picoseconds end = machine->clock.Now() + kClosingHold;
  machine->recorder.Finish(machine->show.vga, end);
  machine->clock.WaitUntil(end);
  machine->track.Finish(end);
  outputs.Done();
  // The temporary files go with their writers.
  if (stopped_by) return 128 + stopped_by;
  if (!outputs.Taken()) {
    // Cut to tenths, not rounded: 12345 ms prints as 12.3.
    const uint64_t milliseconds = outputs.ShowEnd() / (kPicosecondsPerSecond / 1000);
    return Fail("nothing to record: the show is over at " + std::to_string(milliseconds / 1000) + "." +
                std::to_string(milliseconds % 1000 / 100) + " s, before --from");
  }

  // Each output is complete or absent; one that failed says why as it closes.
  std::string failure;
  // Skips outputs not asked for and still closes the rest after one fails, so a full disk under
  // one does not cost the others. The first error is the one reported.
  const auto close = [&](auto& output) {
    if (output && !output->Close(error) && failure.empty()) failure = error;
  };
  close(video);
  close(frames);
  close(wav);
  if (!failure.empty()) return Fail(failure);
  // A silent show is not a failure: the reason goes to stderr and the intro's status is still
  // returned.
  if (const std::string silence = SilenceReason(machine->disk, options.module); !silence.empty() && !options.no_music)
    std::fprintf(stderr, "mireldan-capture: no music: %s; the show ran silent\n", silence.c_str());
  return status;
}

}  // namespace
}  // namespace mireldan

int main(int argc, char** argv) {
  mireldan::Options options;
  // Zero also ends the program here, as --help and --version return it; only -1 goes on.
  if (const int status = mireldan::ParseCommandLine(argc, argv, options); status >= 0) return status;
  mireldan::CatchSignals();
  return mireldan::Capture(options);
}
