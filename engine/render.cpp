#include "engine/render.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

#include "engine/frame_pipe.h"
#include "engine/machine.h"
#include "engine/module_check.h"
#include "engine/song.h"
#include "engine/stereo_mix.h"
#include "platform/gf1/resampler.h"

namespace mireldan {
namespace {

// The output's rate: the card's own unless another is asked for.
int OutputRateHz(const RenderOptions& options, double card_rate_hz) {
  return options.rate_hz > 0 ? options.rate_hz : static_cast<int>(std::lround(card_rate_hz));
}

// The frames at `rate_hz` that `card_frames` of the card's hold, and the
// most a render of `seconds` writes.
uint64_t FramesAtRate(uint64_t card_frames, double card_rate_hz, int rate_hz) {
  if (rate_hz == std::lround(card_rate_hz)) return card_frames;
  return static_cast<uint64_t>(std::llround(card_frames * rate_hz / card_rate_hz));
}
uint64_t SecondsFrames(double seconds, int rate_hz) {
  return seconds > 0 ? static_cast<uint64_t>(std::llround(seconds * rate_hz)) : UINT64_MAX;
}

// The card's frames on their way out: resampled unless the card's own rate
// is asked for, and kept to exactly as many frames as the input's time holds.
class Output {
 public:
  Output(const FrameWriter& write, double card_rate_hz, int rate_hz, uint64_t max_frames)
      : write_(write), card_rate_hz_(card_rate_hz), rate_hz_(rate_hz), max_frames_(max_frames) {
    if (rate_hz_ != std::lround(card_rate_hz_)) resampler_.emplace(card_rate_hz_, rate_hz_);
  }

  void Take(const gf1::StereoFrame* frames, size_t count) {
    taken_ += count;
    if (!resampler_) return Emit(frames, count);
    while (count) {
      const gf1::Resampler::Result result = resampler_->Process({frames, count}, buffer_);
      Emit(buffer_.data(), result.produced);
      frames += result.consumed;
      count -= result.consumed;
      if (!result.consumed && !result.produced) break;
    }
  }

  // What the converter still holds, then silence up to the frames due.
  uint64_t Finish() {
    if (resampler_)
      while (const size_t drained = resampler_->Drain(buffer_)) Emit(buffer_.data(), drained);
    std::fill(buffer_.begin(), buffer_.end(), gf1::StereoFrame{});
    while (emitted_ < Due())
      Emit(buffer_.data(), static_cast<size_t>(std::min<uint64_t>(Due() - emitted_, buffer_.size())));
    return emitted_;
  }

 private:
  uint64_t Due() const { return std::min(FramesAtRate(taken_, card_rate_hz_, rate_hz_), max_frames_); }
  void Emit(const gf1::StereoFrame* frames, size_t count) {
    count = static_cast<size_t>(std::min<uint64_t>(count, Due() - emitted_));
    if (!count) return;
    write_(frames, count);
    emitted_ += count;
  }

  const FrameWriter& write_;
  double card_rate_hz_;
  int rate_hz_;
  uint64_t max_frames_;
  std::optional<gf1::Resampler> resampler_;
  std::vector<gf1::StereoFrame> buffer_ = std::vector<gf1::StereoFrame>(8192);
  uint64_t taken_ = 0, emitted_ = 0;
};

// Timer periods: those asked for, and those of the passes.
// The tracker replay's lead is left out of the render: it runs as much longer.
uint64_t PeriodLimit(const RenderOptions& options) {
  const uint64_t lead = options.replay.mode == ReplayMode::kTracker ? kTrackerLeadPeriods : 0;
  return lead + (options.seconds > 0 ? static_cast<uint64_t>(std::ceil(options.seconds / kPeriodSeconds))
                                     : uint64_t{kMaxSongPeriods} * options.passes);
}

}  // namespace

int UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

uint64_t MaxRenderFrames(const std::vector<uint8_t>& module, const RenderOptions& options, int rate_hz,
                         uint64_t plan_above) {
  // The card's frames to the periods' end, a second more for the converter
  // and the rounding of every piece.
  const auto frames = [&](uint64_t periods) {
    return static_cast<uint64_t>(std::ceil(static_cast<double>(periods + 1) * kPeriodSeconds * rate_hz)) + rate_hz;
  };
  uint64_t bound = frames(PeriodLimit(options));
  if (options.seconds > 0) bound = std::min(bound, static_cast<uint64_t>(std::llround(options.seconds * rate_hz)));
  if (bound <= plan_above) return bound;
  const SongPlan plan = PlanSong(module, options.passes, options.replay.mode);
  // A song cut before its passes end may run on to the limit.
  if (plan.EndPeriod() >= kMaxSongPeriods) return bound;
  return std::min(bound, frames(plan.EndPeriod()));
}

uint64_t PlannedRenderFrames(const std::vector<uint8_t>& module, const RenderOptions& options) {
  const auto machine = UnheardMachine(options.replay.mode);
  const double card_rate_hz = ModuleCardRateHz(ReadModuleHeader(module, options.replay.mode));
  if (machine->LoadModule(module) != kLoaded) return 0;
  PassCounter counter(options.passes);
  bool ended = false;
  machine->Play(
      [&](const PlayerState& state) {
        ended = !counter.Continues(TakeTraceLine(state));
        return !ended;
      },
      PeriodLimit(options));
  // The card's frames begun by the time the render stops: the most whose
  // time has come.
  const Picoseconds end = machine->Virtual().Now();
  const CardAudio& audio = machine->Audio();
  uint64_t low = 0, high = static_cast<uint64_t>(std::ceil(end * (card_rate_hz / kPicosecondsPerSecond))) + 2;
  while (low + 1 < high) {
    const uint64_t middle = low + (high - low) / 2;
    (audio.TimeOfFrame(middle) <= end ? low : high) = middle;
  }
  low = SongEdges(options.replay.mode, card_rate_hz).HeardFrames(low, ended);
  const int rate_hz = OutputRateHz(options, card_rate_hz);
  return std::min(FramesAtRate(low, card_rate_hz, rate_hz), SecondsFrames(options.seconds, rate_hz));
}

RenderedSong RenderSong(std::vector<uint8_t> module, const RenderOptions& options, const FrameWriter& write,
                        const RenderProgress& progress) {
  const uint64_t limit = PeriodLimit(options);
  const uint64_t expected =
      options.measure_progress
          ? std::min<uint64_t>(limit, PlanSong(module, options.passes, options.replay.mode).EndPeriod())
          : 0;

  // The card's frames go through the listener's mix and the converter to
  // the file. With a second processor the converter and the file have a
  // thread of their own, which then does about half the work; on one
  // processor, handing frames between threads would only add work.
  std::unique_ptr<Output> output;
  std::optional<FramePipe> pipe;
  if (UsableProcessors() >= 2)
    pipe.emplace([&](const gf1::StereoFrame* frames, size_t count) { output->Take(frames, count); });
  const auto onward = [&](const gf1::StereoFrame* frames, size_t count) {
    pipe ? pipe->Push(frames, count) : output->Take(frames, count);
  };
  const StereoMix mix(options.replay.stereo_percent, options.replay.gain_db);
  // The card hands on a few hundred frames at a time, as the player's port
  // accesses make it catch up. They are gathered into pieces of a few
  // thousand, on which the mix, the converter and the pipe spend less of
  // their per-call work; the mix works on that copy.
  std::array<gf1::StereoFrame, 4096> gathered;
  size_t held = 0;
  uint64_t clipped = 0;
  // The card's rate is the module's from its first frame.
  const ModuleHeader header = ReadModuleHeader(module, options.replay.mode);
  const double card_rate_hz = ModuleCardRateHz(header);
  SongEdges edges(options.replay.mode, card_rate_hz);
  const auto hand_on = [&] {
    if (!mix.PassesThrough()) mix.Apply(gathered.data(), held);
    clipped += CountClipped(gathered.data(), held);
    onward(gathered.data(), held);
    held = 0;
  };
  const auto take = [&](const gf1::StereoFrame* card_frames, size_t card_count) {
    const std::span<const gf1::StereoFrame> heard = edges.Heard(card_frames, card_count);
    const gf1::StereoFrame* frames = heard.data();
    size_t count = heard.size();
    while (count) {
      const size_t n = std::min(count, gathered.size() - held);
      std::copy_n(frames, n, gathered.begin() + held);
      frames += n;
      count -= n;
      if ((held += n) == gathered.size()) hand_on();
    }
  };
  const auto machine = ModuleMachine(take, options.replay.mode);
  RenderedSong song;
  song.rate_hz = OutputRateHz(options, card_rate_hz);
  output = std::make_unique<Output>(write, card_rate_hz, song.rate_hz, SecondsFrames(options.seconds, song.rate_hz));
  machine->LoadModule(std::move(module));
  if (song.refusal = CheckLoad(header, machine->player()); !song.refusal.Plays()) return song;

  PassCounter counter(options.passes);
  bool ended = false, stopped = false;
  uint32_t ticks = 0;
  machine->Play(
      [&](const PlayerState& state) {
        ended = !counter.Continues(TakeTraceLine(state));
        if (progress && ++ticks % 256 == 0)
          stopped = !progress(expected ? static_cast<double>(state.InterruptCount) / expected : 0);
        return !ended && !stopped;
      },
      limit);
  // The song's end holds the card's voices, as the library's render does:
  // its last periods are silence.
  if (ended) {
    const std::vector<gf1::StereoFrame> silence(edges.TailFrames());
    take(silence.data(), silence.size());
  }
  song.complete = ended || (options.seconds > 0 && !stopped);
  if (held) hand_on();
  if (pipe) pipe->Close();
  song.frames = output->Finish();
  song.clipped_samples = clipped;
  if (progress && !stopped) progress(1.0);
  return song;
}

}  // namespace mireldan
