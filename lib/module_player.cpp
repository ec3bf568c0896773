#include <mireldan/player.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/input_file.h"
#include "engine/machine.h"
#include "engine/module_check.h"
#include "engine/song.h"
#include "engine/stereo_mix.h"
#include "platform/gf1/resampler.h"
#include "player/card_io.h"

namespace mireldan {
namespace {

constexpr uint8_t kFlipUnsigned = 0x80;
constexpr uint16_t kMixLineOutOn = 1;  // line input off, output on
constexpr uint16_t kMixLineOutOff = 3;

// The player's own LoadStatus values in words.
constexpr const char* kLoadStatusText[] = {
    "",
    "the file did not open",
    "too short: it ends within its header or the patterns its song plays",
    "not enough memory",
};

struct Verdict {
  LoadResult result;
  std::string message;
};

LoadResult FromHeader(ModuleVerdict verdict) {
  switch (verdict) {
    case ModuleVerdict::kModule:
      return LoadResult::kLoaded;
    case ModuleVerdict::kEmpty:
    case ModuleVerdict::kTooShort:
      return LoadResult::kFileTooShort;
    case ModuleVerdict::kUnknownLayout:
      return LoadResult::kUnknownLayout;
    case ModuleVerdict::kNotAModule:
      break;
  }
  return LoadResult::kNotAModule;
}

// Loads `module` on `pc` unless it is refused: a header the check names, a
// load the player refuses, or samples that card memory could not hold
// (the player would play whatever lies at a left-out sample's address). A
// refused module is not left loaded.
Verdict LoadChecked(Machine& pc, const std::vector<uint8_t>& module) {
  const ModuleCheck check = CheckModuleHeader(module);
  if (check.verdict != ModuleVerdict::kModule) {
    pc.player().StopMusic();
    return {FromHeader(check.verdict), check.reason};
  }
  if (const uint16_t status = pc.LoadModule(module); status != kLoaded)
    return {static_cast<LoadResult>(status), kLoadStatusText[status]};
  const std::vector<int> left_out = SamplesLeftOut(ReadModuleHeader(module), pc.State());
  if (left_out.empty()) return {LoadResult::kLoaded, {}};
  pc.player().StopMusic();
  std::string message = left_out.size() == 1 ? "sample" : "samples";
  for (size_t n = 0; n < left_out.size(); ++n) message += (n ? ", " : " ") + std::to_string(left_out[n]);
  return {LoadResult::kSamplesDidNotFit, message + " did not fit in card memory"};
}

// The whole file, read as every program reads a module, or why not.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, Verdict& failed) {
  std::string reason;
  std::optional<std::vector<uint8_t>> file = ReadModuleFile(path, reason);
  if (!file) {
    failed = {LoadResult::kFileDidNotOpen, std::string(kLoadStatusText[kFileDidNotOpen]) + ": " + reason};
    return false;
  }
  bytes = std::move(*file);
  return true;
}

ModuleInfo Refused(Verdict verdict) {
  ModuleInfo info;
  info.result = verdict.result;
  info.message = std::move(verdict.message);
  return info;
}

bool RateFits(int rate_hz) { return rate_hz >= kMinRateHz && rate_hz <= kMaxRateHz; }

// The card's output pulled by Render: the machine runs as far as the frames
// asked for reach.
class RenderedCard final : public gf1::FrameSource {
 public:
  RenderedCard(mireldan::Machine& pc, int rate_hz)
      : pc_(pc), resampler_(pc.Card().OutputRateHz(), rate_hz), mix_(pc.Replay().stereo_percent, pc.Replay().gain_db) {}

  void Take(const gf1::StereoFrame* frames, size_t count) {
    const size_t taken = std::min(count, room_.size());
    std::copy_n(frames, taken, room_.begin());
    if (!mix_.PassesThrough()) mix_.Apply(room_.data(), taken);
    room_ = room_.subspan(taken);
  }
  void Pull(std::span<gf1::StereoFrame> out) {
    resampler_.SetInputRate(pc_.Card().OutputRateHz());
    resampler_.Pull(out, *this);
    pulled_ += out.size();
  }
  int RateHz() const { return static_cast<int>(resampler_.OutputRateHz()); }
  // Frames given out so far.
  uint64_t Pulled() const { return pulled_; }
  // The output frame at the instant of the card's frame `card_frame`.
  uint64_t OutputFrameOf(uint64_t card_frame) const {
    return static_cast<uint64_t>(
        std::llround(static_cast<double>(card_frame) * resampler_.OutputRateHz() / resampler_.InputRateHz()));
  }

 private:
  void Produce(std::span<gf1::StereoFrame> frames) override {
    room_ = frames;
    pc_.Virtual().WaitUntil(RunFrames(pc_.Timer().driver, pc_.Audio(), frames.size()));
    std::fill(room_.begin(), room_.end(), gf1::StereoFrame{});
    room_ = {};
  }

  mireldan::Machine& pc_;
  gf1::Resampler resampler_;
  StereoMix mix_;
  std::span<gf1::StereoFrame> room_;
  uint64_t pulled_ = 0;
};

MachineOptions OptionsFor(ModulePlayer::Output output, const std::function<void(const gf1::StereoFrame*, size_t)>& sink,
                          const ReplayOptions& replay) {
  const ReplaySettings settings{replay.mode == ReplayOptions::Mode::kTracker ? ReplayMode::kTracker : ReplayMode::kSeed,
                                replay.stereo_percent, replay.gain_db};
  if (output == ModulePlayer::Output::kAudioDevice) return {.timing = Timing::kRealTime, .replay = settings};
  return {.sink = sink, .replay = settings};
}

}  // namespace

// The player's PC; the card's output either on the audio device or pulled
// by Render. The song's end is watched tick by tick, in the interrupt's
// context, as the program's own handler would.
struct ModulePlayer::Machine {
  Machine(Output output, int rate_hz, const ReplayOptions& replay)
      : pc(OptionsFor(
            output, [this](const gf1::StereoFrame* frames, size_t count) { rendered->Take(frames, count); }, replay)) {
    if (output == Output::kRender)
      rendered = std::make_unique<RenderedCard>(pc, rate_hz);
    else
      pc.StartAudio();
    pc.player().ResetCard();
  }
  ~Machine() { Stop(); }

  LoadResult Load(const std::vector<uint8_t>& module) {
    Stop();
    Verdict verdict = LoadChecked(pc, module);
    load_message = std::move(verdict.message);
    if (verdict.result != LoadResult::kLoaded) return verdict.result;
    song = module;
    plan.reset();
    module_scale = pc.State().VolumeScale;
    ApplyVolume();
    return LoadResult::kLoaded;
  }

  void Start() {
    if (!pc.player().ModuleLoaded()) return;
    if (pc.player().MusicPlaying()) {
      if (ended) Seek(0);
      return;
    }
    WatchFrom(false);
    pc.player().StartMusic();
  }

  void Stop() {
    pc.player().StopMusic();
    InterruptLock& interrupts = pc.Interrupts();
    interrupts.DisableInterrupts();
    pc.Watch().Observe(pc.State(), {});
    pc.Watch().Hold(false);
    interrupts.EnableInterrupts();
    if (paused || ended) pc.player().SetMixControl(kMixLineOutOn);
    paused = false;
    ended = false;
    loops_played = 0;
  }

  void Seek(uint16_t position) {
    if (!pc.player().MusicPlaying() || position >= pc.State().SongLength) return;
    if (ended) {
      WatchFrom(paused);
      if (!paused) pc.player().SetMixControl(kMixLineOutOn);
    }
    // Planned at the first seek, before the watch may read it: a load
    // stays as quick as the player's own.
    if (!plan) plan = PlanSong(song, 1);
    sought = position;
    pc.player().SeekPosition(position);
  }

  void Hold(bool hold) {
    if (!pc.player().MusicPlaying() || hold == paused) return;
    paused = hold;
    if (ended) return;  // held already, and silent
    pc.Watch().Hold(hold);
    pc.player().SetMixControl(hold ? kMixLineOutOff : kMixLineOutOn);
  }

  void ApplyVolume() {
    if (!pc.player().ModuleLoaded()) return;
    const uint16_t scale =
        static_cast<uint16_t>((module_scale * music_volume + kFullMusicVolume / 2) / kFullMusicVolume);
    pc.Interrupts().DisableInterrupts();
    pc.State().VolumeScale = scale;
    pc.Interrupts().EnableInterrupts();
  }

  // A new count of the song's passes, the song going on unless `held`.
  void WatchFrom(bool held) {
    InterruptLock& interrupts = pc.Interrupts();
    interrupts.DisableInterrupts();
    passes = PassCounter(loops ? loops : INT_MAX);
    sought = -1;
    ended = false;
    loops_played = 0;
    pc.Watch().Observe(pc.State(), [this](const PlayerState& ticked) { OnTick(ticked); });
    pc.Watch().Hold(held);
    interrupts.EnableInterrupts();
  }

  // In the interrupt's context, after each tick.
  void OnTick(const PlayerState& ticked) {
    const TraceLine line = TakeTraceLine(ticked);
    // A seek's pass starts at the tick that plays the position sought.
    if (line.order == sought && line.row == 0 && line.tick == 0) {
      passes.SeekTo(plan->passes_at[line.order]);
      sought = -1;
    }
    const bool goes_on = passes.Continues(line);
    loops_played = static_cast<uint16_t>(passes.PassesEnded());
    if (goes_on) return;
    if (rendered) end_card_frame = pc.Audio().FramesRendered();
    ended = true;
    pc.Watch().Hold(true);
    // The notes still sounding would ring on: the card's output goes off
    // here, directly, as the handler's own writes go.
    CardIo(pc.Bus(), ticked.CardPort).WriteMixControl(kMixLineOutOff);
  }

  size_t Render(int16_t* stereo, size_t frames) {
    if (!rendered) {
      std::fill_n(stereo, 2 * frames, int16_t{0});
      return 0;
    }
    const uint64_t from = rendered->Pulled();
    if (ended && rendered->OutputFrameOf(end_card_frame) <= from) {
      std::fill_n(stereo, 2 * frames, int16_t{0});
      return 0;
    }
    rendered->Pull({reinterpret_cast<gf1::StereoFrame*>(stereo), frames});
    if (!ended) return frames;
    const size_t produced =
        static_cast<size_t>(std::min<uint64_t>(rendered->OutputFrameOf(end_card_frame) - from, frames));
    std::fill(stereo + 2 * produced, stereo + 2 * frames, int16_t{0});
    return produced;
  }

  ModuleInfo Check(const std::vector<uint8_t>& module) {
    // A machine of its own, its card memory taken up to where this one's
    // effect samples end, so that the fit is the one a load would meet.
    const auto scratch = UnheardMachine();
    scratch->State().EffectCardTop = pc.State().EffectCardTop;
    ModuleInfo info = Refused(LoadChecked(*scratch, module));
    if (info.result != LoadResult::kLoaded) return info;
    const ModuleHeader header = ReadModuleHeader(module);
    info.title = header.title;
    info.sample_names.assign(header.sample_names.begin(),
                             header.sample_names.begin() + (header.signature.empty() ? 15 : kSampleCount));
    info.channel_count = scratch->State().ChannelCount;
    info.song_length = scratch->State().SongLength;
    info.song_seconds = PlanSong(module, 1).PassLength() * kPeriodSeconds;
    return info;
  }

  // The host's calls run one at a time, as the player's foreground.
  std::mutex foreground;
  mireldan::Machine pc;
  std::unique_ptr<RenderedCard> rendered;
  std::string load_message;
  std::vector<uint8_t> song;  // the module loaded
  std::optional<SongPlan> plan;
  uint16_t loops = 0;
  uint16_t module_scale = kFullMusicVolume;
  uint16_t music_volume = kFullMusicVolume;
  bool paused = false;
  // Shared with the tick's watch: set by the foreground with interrupts held
  // off, or read after the watch has set them.
  PassCounter passes{1};
  std::atomic<int> sought = -1;
  std::atomic<bool> ended = false;
  std::atomic<uint16_t> loops_played = 0;
  std::atomic<uint64_t> end_card_frame = 0;
};

namespace {

// What Render and its other formats do at most at once, and hold on the
// stack for a conversion.
constexpr size_t kRenderPieceFrames = 4096;

bool RenderFits(const void* into, size_t frames) { return (into || frames == 0) && frames <= kMaxRenderFrames; }

// Renders `frames` in pieces through render_piece(first frame, count), which
// returns how many are the song's; stops at the first piece short of its
// count. The song's frames.
template <typename RenderPiece>
size_t InPieces(size_t frames, RenderPiece render_piece) {
  size_t done = 0;
  while (done < frames) {
    const size_t piece = std::min(frames - done, kRenderPieceFrames);
    const size_t got = render_piece(done, piece);
    done += got;
    if (got < piece) break;
  }
  return done;
}

// Render's frames in another format, under the player's lock: each piece
// rendered as 16-bit stereo, then convert(stereo, frames, out) writes
// `channels` values a frame. The frames after the song's are silent; none
// without a player.
template <typename Pc, typename Sample, typename Convert>
size_t RenderConverted(Pc* pc, Sample* out, size_t frames, size_t channels, Convert convert) {
  if (!RenderFits(out, frames)) return 0;
  size_t done = 0;
  if (pc) {
    const std::lock_guard hold(pc->foreground);
    std::array<int16_t, 2 * kRenderPieceFrames> stereo;
    done = InPieces(frames, [&](size_t first, size_t count) {
      const size_t got = pc->Render(stereo.data(), count);
      convert(stereo.data(), got, out + first * channels);
      return got;
    });
  }
  std::fill(out + done * channels, out + frames * channels, Sample{0});
  return done;
}

constexpr float kFloatScale = 1.0F / 32768;

void ToFloat(const int16_t* stereo, size_t frames, float* out) {
  for (size_t i = 0; i < 2 * frames; ++i) out[i] = static_cast<float>(stereo[i]) * kFloatScale;
}
void ToMono(const int16_t* stereo, size_t frames, int16_t* out) {
  // Halves summed toward zero, as modplay's mono file: no offset of its own.
  for (size_t i = 0; i < frames; ++i) out[i] = static_cast<int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
}
void ToFloatMono(const int16_t* stereo, size_t frames, float* out) {
  for (size_t i = 0; i < frames; ++i)
    out[i] = static_cast<float>(stereo[2 * i] + stereo[2 * i + 1]) * (kFloatScale / 2);
}

// The settings as the mix can take them: in their ranges, a number.
ReplayOptions InRange(ReplayOptions replay) {
  replay.stereo_percent = std::clamp(replay.stereo_percent, 0, 100);
  replay.gain_db = std::isnan(replay.gain_db) ? 0 : std::clamp(replay.gain_db, -kMaxGainDb, kMaxGainDb);
  return replay;
}

}  // namespace

ModulePlayer::ModulePlayer(Output output, int rate_hz) : ModulePlayer(output, rate_hz, ReplayOptions{}) {}

ModulePlayer::ModulePlayer(Output output, int rate_hz, ReplayOptions replay) {
  if (RateFits(rate_hz)) machine_ = std::make_unique<Machine>(output, rate_hz, InRange(replay));
}

ModulePlayer::~ModulePlayer() = default;

bool ModulePlayer::ok() const { return machine_ != nullptr; }

std::string ModulePlayer::Error() const {
  if (machine_) return {};
  return "the output rate must be " + std::to_string(kMinRateHz) + " to " + std::to_string(kMaxRateHz) + " Hz";
}

LoadResult ModulePlayer::LoadModule(const std::string& path) {
  if (!machine_) return LoadResult::kNoPlayer;
  std::vector<uint8_t> bytes;
  Verdict failed;
  if (!ReadFile(path, bytes, failed)) {
    const std::lock_guard hold(machine_->foreground);
    machine_->Stop();
    machine_->load_message = std::move(failed.message);
    return failed.result;
  }
  return LoadModule(bytes.data(), bytes.size());
}

LoadResult ModulePlayer::LoadModule(const uint8_t* bytes, size_t size) {
  if (!machine_) return LoadResult::kNoPlayer;
  if (!bytes && size) return LoadResult::kInvalidArgument;
  const std::lock_guard hold(machine_->foreground);
  return machine_->Load(std::vector<uint8_t>(bytes, bytes + size));
}

std::string ModulePlayer::LoadMessage() const {
  if (!machine_) return Error();
  const std::lock_guard hold(machine_->foreground);
  return machine_->load_message;
}

ModuleInfo ModulePlayer::CheckModule(const std::string& path) const {
  std::vector<uint8_t> bytes;
  Verdict failed;
  if (!ReadFile(path, bytes, failed)) return Refused(std::move(failed));
  return CheckModule(bytes.data(), bytes.size());
}

ModuleInfo ModulePlayer::CheckModule(const uint8_t* bytes, size_t size) const {
  if (!machine_) return Refused({LoadResult::kNoPlayer, Error()});
  if (!bytes && size) return Refused({LoadResult::kInvalidArgument, "no bytes"});
  const std::lock_guard hold(machine_->foreground);
  return machine_->Check(std::vector<uint8_t>(bytes, bytes + size));
}

void ModulePlayer::StartMusic() {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->Start();
}

void ModulePlayer::StopMusic() {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->Stop();
}

void ModulePlayer::SetLoopCount(uint16_t loops) {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->loops = loops;
}

void ModulePlayer::SeekPosition(uint16_t position) {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->Seek(position);
}

void ModulePlayer::Pause() {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->Hold(true);
}

void ModulePlayer::Resume() {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->Hold(false);
}

void ModulePlayer::SetMusicVolume(uint16_t volume) {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->music_volume = std::min(volume, kFullMusicVolume);
  machine_->ApplyVolume();
}

uint16_t ModulePlayer::RegisterEffectSample(const EffectSampleData& sample) {
  if (!machine_ || (!sample.bytes && sample.length)) return kEffectSampleFull;
  const std::lock_guard hold(machine_->foreground);
  return machine_->pc.Samples().RegisterEffectSample(sample.bytes, sample.length, sample.volume, sample.loop_start,
                                                     sample.loop_length, sample.unsigned_bytes ? kFlipUnsigned : 0);
}

void ModulePlayer::PlayEffectSample(uint16_t index, uint16_t rate_hz, uint8_t pan, bool loop) {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->pc.Samples().PlayEffectSample(index, rate_hz, pan, loop ? kVoiceLoop : kVoicePlayOnce);
}

void ModulePlayer::UnregisterEffectSample() {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->pc.Samples().UnregisterEffectSample();
}

PlayerStatus ModulePlayer::Status() const {
  PlayerStatus status{};
  if (!machine_) return status;
  const std::lock_guard hold(machine_->foreground);
  const Player& player = machine_->pc.player();
  status.module_loaded = player.ModuleLoaded();
  status.music_playing = player.MusicPlaying();
  status.paused = machine_->paused;
  status.song_ended = machine_->ended;
  status.loops_played = machine_->loops_played;
  // The handler writes these between its runs: read them with it held off.
  InterruptLock& interrupts = machine_->pc.Interrupts();
  interrupts.DisableInterrupts();
  const PlayerState& state = player.State();
  if (status.module_loaded) {
    status.channel_count = state.ChannelCount;
    status.song_length = state.SongLength;
    status.position = state.OrderNumber ? state.OrderNumber - 1 : 0;
    status.pattern = state.OrderTable[status.position % kOrderEntries];
    status.row = state.CurrentRow;
    status.speed = state.Speed;
    // The increment is floor(ticks x 2^32 / 1000) a period.
    status.ticks_per_second = static_cast<uint16_t>((uint64_t{state.TempoIncrement} * 1000 + (1ull << 31)) >> 32);
    status.module_card_top = state.ModuleCardTop;
  }
  status.timer_periods = state.InterruptCount;
  for (int channel = 0; channel < kMaxChannels; ++channel)
    status.channel_levels[channel] = state.Channels[channel].VolumeLevel;
  status.effect_sample_count = state.EffectSampleCount;
  status.effect_card_top = state.EffectCardTop;
  interrupts.EnableInterrupts();
  return status;
}

size_t ModulePlayer::Render(int16_t* stereo, size_t frames) {
  if (!RenderFits(stereo, frames)) return 0;
  if (!machine_) {
    std::fill_n(stereo, 2 * frames, int16_t{0});
    return 0;
  }
  const std::lock_guard hold(machine_->foreground);
  const size_t done = InPieces(
      frames, [this, stereo](size_t first, size_t count) { return machine_->Render(stereo + 2 * first, count); });
  std::fill(stereo + 2 * done, stereo + 2 * frames, int16_t{0});
  return done;
}

size_t ModulePlayer::RenderFloat(float* stereo, size_t frames) {
  return RenderConverted(machine_.get(), stereo, frames, 2, ToFloat);
}

size_t ModulePlayer::RenderMono(int16_t* mono, size_t frames) {
  return RenderConverted(machine_.get(), mono, frames, 1, ToMono);
}

size_t ModulePlayer::RenderFloatMono(float* mono, size_t frames) {
  return RenderConverted(machine_.get(), mono, frames, 1, ToFloatMono);
}

int ModulePlayer::RateHz() const {
  if (!machine_) return 0;
  const std::lock_guard hold(machine_->foreground);
  return machine_->rendered ? machine_->rendered->RateHz() : 0;
}

}  // namespace mireldan
