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
#include "engine/render.h"
#include "engine/song.h"
#include "engine/song_watch.h"
#include "engine/stereo_mix.h"
#include "platform/gf1/resampler.h"

namespace mireldan {
namespace {

constexpr uint8_t kFlipUnsigned = 0x80;

ModuleInfo Refused(LoadResult result, std::string message) {
  ModuleInfo info;
  info.result = result;
  info.message = std::move(message);
  return info;
}

LoadResult ResultOf(const ModuleCheck& check) { return static_cast<LoadResult>(check.verdict); }

// Both limits are themselves allowed.
bool RateFits(int rate_hz) { return rate_hz >= kMinRateHz && rate_hz <= kMaxRateHz; }

ReplayMode ModeOf(const ReplayOptions& replay) {
  return replay.mode == ReplayOptions::Mode::kTracker ? ReplayMode::kTracker : ReplayMode::kSeed;
}

// The card's output pulled by Render: the machine runs as far as the frames
// asked for reach.
class RenderedCard final : public gf1::FrameSource {
 public:
  RenderedCard(mireldan::Machine& pc, int rate_hz)
      : pc_(pc), resampler_(pc.Card().OutputRateHz(), rate_hz), mix_(pc.Replay().stereo_percent, pc.Replay().gain_db) {}

  // The tracker replay's render starts with its first row's sound, as
  // modplay's does (engine/render.h).
  void Take(const gf1::StereoFrame* frames, size_t count) {
    if (!edges_) edges_.emplace(pc_.Replay().mode, pc_.Card().OutputRateHz());
    const std::span<const gf1::StereoFrame> heard = edges_->Heard(frames, count);
    const size_t taken = std::min(heard.size(), room_.size());
    std::copy_n(heard.data(), taken, room_.begin());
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
    // The frames left out at the start take a second run.
    for (size_t before = SIZE_MAX; !room_.empty() && room_.size() != before;) {
      before = room_.size();
      pc_.Virtual().WaitUntil(RunFrames(pc_.Timer().driver, pc_.Audio(), room_.size()));
    }
    std::fill(room_.begin(), room_.end(), gf1::StereoFrame{});
    room_ = {};
  }

  mireldan::Machine& pc_;
  gf1::Resampler resampler_;
  StereoMix mix_;
  std::span<gf1::StereoFrame> room_;
  uint64_t pulled_ = 0;
  std::optional<SongEdges> edges_;  // made at the first frames, when the card's rate is set
};

MachineOptions OptionsFor(ModulePlayer::Output output, const std::function<void(const gf1::StereoFrame*, size_t)>& sink,
                          const ReplayOptions& replay) {
  const ReplaySettings settings{ModeOf(replay), replay.stereo_percent, replay.gain_db};
  if (output == ModulePlayer::Output::kAudioDevice) return {.timing = Timing::kRealTime, .replay = settings};
  return {.sink = sink, .replay = settings};
}

}  // namespace

// The player's PC; the card's output either on the audio device or pulled
// by Render. The song is followed by the engine's watch, tick by tick in
// the interrupt's context, as the program's own handler would.
struct ModulePlayer::Machine {
  // The sink looks up `rendered` when it is called, not when it is made, since RenderedCard needs
  // the finished pc and can only be built after it. No frames may reach the sink before that.
  Machine(Output output, int rate_hz, const ReplayOptions& replay)
      : pc(OptionsFor(
            output, [this](const gf1::StereoFrame* frames, size_t count) { rendered->Take(frames, count); }, replay)) {
    if (output == Output::kRender)
      rendered = std::make_unique<RenderedCard>(pc, rate_hz);
    else
      pc.StartAudio();
    pc.player().ResetCard();
  }
  // Stop detaches the tick callback first: it uses passes and plan, which are declared after pc
  // and so are destroyed before it.
  ~Machine() { Stop(); }

  LoadResult Load(const std::vector<uint8_t>& module) {
    Stop();
    const ModuleCheck check = LoadCheckedModule(pc, module);
    load_message = check.reason;
    if (!check.Plays()) return ResultOf(check);
    song = module;
    plan = PlanSong(module, std::max<int>(loops, 1), pc.Replay().mode);
    planned_passes = std::max<int>(loops, 1);
    module_scale = pc.State().VolumeScale;
    ApplyVolume();
    return LoadResult::kLoaded;
  }

  void Start() {
    if (!pc.player().ModuleLoaded()) return;
    if (pc.player().MusicPlaying()) {
      if (watch && watch->Ended()) watch->Seek(0);
      return;
    }
    end_card_frame = 0;
    watch = std::make_unique<SongWatch>(pc, plan, loops, [this] {
      if (!rendered) return;
      // Of the frames given out, which begin after the tracker replay's lead.
      end_card_frame =
          SongEdges(pc.Replay().mode, pc.Card().OutputRateHz()).HeardFrames(pc.Audio().FramesRendered(), true);
    });
    pc.player().StartMusic();
    if (start_at) {
      start_at->seconds ? watch->SeekSeconds(start_at->at_seconds) : watch->Seek(start_at->position, start_at->row);
      start_at.reset();
    }
  }

  void Stop() {
    // The music's voices fall silent where they stand; the effects' play on.
    if (pc.player().MusicPlaying()) pc.player().HoldMusicVoices();
    watch.reset();
    pc.player().StopMusic();
    start_at.reset();
  }

  // Before the start: where it will start.
  struct StartPoint {
    bool seconds = false;
    int position = 0, row = 0;
    double at_seconds = 0;
  };

  void Seek(StartPoint point) {
    // A position past the song's last does nothing.
    if (!pc.player().ModuleLoaded() || (!point.seconds && point.position >= pc.State().SongLength)) return;
    if (!watch) {
      start_at = point;
      return;
    }
    point.seconds ? watch->SeekSeconds(point.at_seconds) : watch->Seek(point.position, point.row);
  }

  void SetLoops(uint16_t count) {
    loops = count;
    if (!pc.player().ModuleLoaded()) return;
    // The plan counts as many passes as may play.
    if (count > planned_passes) {
      SongPlan longer = PlanSong(song_bytes(), count, pc.Replay().mode);
      pc.Interrupts().DisableInterrupts();
      plan = std::move(longer);
      pc.Interrupts().EnableInterrupts();
      planned_passes = count;
    }
    if (watch) watch->SetPasses(count);
  }

  void Hold(bool hold) {
    if (!watch) return;
    hold ? watch->Pause() : watch->Resume();
  }

  void ApplyVolume() {
    if (!pc.player().ModuleLoaded()) return;
    pc.player().SetVolumeScale(
        static_cast<uint16_t>((module_scale * music_volume + kFullMusicVolume / 2) / kFullMusicVolume));
    // No music at all is silence, the idle voices' hum included.
    if (music_volume == 0) pc.player().SilenceIdleVoices();
  }

  bool Ended() const { return watch && watch->Ended(); }

  // No effect sample's voice moves.
  bool EffectsQuiet() {
    for (uint8_t voice = pc.State().MusicVoices; voice < gf1::kVoiceCount; ++voice)
      if (!pc.Card().VoiceAt(voice).Idle()) return false;
    return true;
  }

  // The music's frames up to the song's end (or its stop), then those of
  // effect samples still sounding; 0 once nothing sounds. What sounds while
  // the music is held and no effect moves is the idle voices' hum at the
  // card's quietest volume: it is given as silence.
  size_t Render(int16_t* stereo, size_t frames) {
    if (!rendered) {
      std::fill_n(stereo, 2 * frames, int16_t{0});
      return 0;
    }
    const uint64_t from = rendered->Pulled();
    const bool past_end = Ended() && rendered->OutputFrameOf(end_card_frame) <= from;
    const bool music = pc.player().MusicPlaying() && !past_end;
    if (!music && EffectsQuiet()) {
      std::fill_n(stereo, 2 * frames, int16_t{0});
      return 0;
    }
    rendered->Pull({reinterpret_cast<gf1::StereoFrame*>(stereo), frames});
    const bool held = !music || Ended() || (watch && watch->Paused());
    if (!held || !EffectsQuiet()) return frames;
    // The song's last frames, then silence.
    const uint64_t end = Ended() ? rendered->OutputFrameOf(end_card_frame) : from;
    const size_t heard = static_cast<size_t>(std::min<uint64_t>(std::max(end, from) - from, frames));
    std::fill(stereo + 2 * heard, stereo + 2 * frames, int16_t{0});
    return Ended() ? heard : frames;
  }

  ModuleInfo Check(const std::vector<uint8_t>& module) {
    // A machine of its own, its card memory taken up to where this one's
    // effect samples end, so that the fit is the one a load would meet.
    const auto scratch = UnheardMachine(pc.Replay().mode);
    scratch->player().SetEffectCardTop(pc.State().EffectCardTop);
    const ModuleCheck check = LoadCheckedModule(*scratch, module);
    if (!check.Plays()) return Refused(ResultOf(check), check.reason);
    ModuleInfo info;
    info.result = LoadResult::kLoaded;
    const ModuleHeader header = ReadModuleHeader(module, pc.Replay().mode);
    info.title = header.title;
    info.sample_names.assign(header.sample_names.begin(), header.sample_names.begin() + header.samples);
    const PlayerSnapshot loaded = scratch->player().Snapshot();
    info.channel_count = loaded.channel_count;
    info.song_length = loaded.song_length;
    info.song_seconds = PlanSong(module, 1, pc.Replay().mode).PassSeconds();
    info.samples_cut = SamplesCutLine(header, scratch->State());
    return info;
  }

  const std::vector<uint8_t>& song_bytes() const { return song; }

  // The host's calls run one at a time, as the player's foreground.
  std::mutex foreground;
  mireldan::Machine pc;
  std::unique_ptr<RenderedCard> rendered;
  std::string load_message;
  std::vector<uint8_t> song;  // the module loaded
  SongPlan plan;
  int planned_passes = 1;
  std::unique_ptr<SongWatch> watch;  // while the music plays
  std::optional<StartPoint> start_at;
  uint16_t loops = 0;
  uint16_t module_scale = kFullMusicVolume;
  uint16_t music_volume = kFullMusicVolume;
  std::atomic<uint64_t> end_card_frame = 0;  // set by the watch at the song's end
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
  if (const ModuleCheck read = ReadModule(path, bytes); !read.Plays()) {
    const std::lock_guard hold(machine_->foreground);
    machine_->Stop();
    machine_->load_message =
        read.verdict == ModuleVerdict::kDidNotOpen ? "the file did not open: " + read.reason : read.reason;
    return ResultOf(read);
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
  if (const ModuleCheck read = ReadModule(path, bytes); !read.Plays())
    return Refused(ResultOf(read),
                   read.verdict == ModuleVerdict::kDidNotOpen ? "the file did not open: " + read.reason : read.reason);
  return CheckModule(bytes.data(), bytes.size());
}

ModuleInfo ModulePlayer::CheckModule(const uint8_t* bytes, size_t size) const {
  if (!machine_) return Refused(LoadResult::kNoPlayer, Error());
  if (!bytes && size) return Refused(LoadResult::kInvalidArgument, "no bytes");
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
  machine_->SetLoops(loops);
}

void ModulePlayer::SeekPosition(uint16_t position, uint16_t row) {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->Seek({.position = position, .row = row});
}

void ModulePlayer::SeekSeconds(double seconds) {
  if (!machine_) return;
  const std::lock_guard hold(machine_->foreground);
  machine_->Seek({.seconds = true, .at_seconds = seconds});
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
  // A volume above the maximum counts as full. Without a module the value is kept and applied by
  // the next load.
  machine_->music_volume = std::min(volume, kFullMusicVolume);
  machine_->ApplyVolume();
}

uint16_t ModulePlayer::RegisterEffectSample(const EffectSampleData& sample) {
  // Null bytes are accepted only with a length of 0. A refusal here looks the same to the caller
  // as a full sample table.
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

uint16_t ModulePlayer::EffectVoices() const {
  if (!machine_) return 0;
  const std::lock_guard hold(machine_->foreground);
  return machine_->pc.Samples().EffectVoices();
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
  const SongWatch* watch = machine_->watch.get();
  status.module_loaded = player.ModuleLoaded();
  status.music_playing = player.MusicPlaying();
  status.paused = watch && watch->Paused();
  status.song_ended = watch && watch->Ended();
  status.loops_played = watch ? static_cast<uint16_t>(watch->PassesPlayed()) : 0;
  const PlayerSnapshot snapshot = player.Snapshot();
  if (status.module_loaded) {
    status.channel_count = snapshot.channel_count;
    status.song_length = snapshot.song_length;
    status.position = watch ? static_cast<uint16_t>(watch->Position()) : snapshot.position;
    status.pattern = snapshot.pattern;
    status.row = watch ? static_cast<uint16_t>(watch->Row()) : snapshot.row;
    status.speed = snapshot.speed;
    status.ticks_per_second_tenths = snapshot.tick_rate_tenths;
    status.ticks_per_second = static_cast<uint16_t>((snapshot.tick_rate_tenths + 5) / 10);
    status.module_card_top = snapshot.module_card_top;
    status.song_seconds = machine_->plan.PassSeconds();
    status.position_seconds = watch ? watch->ElapsedPeriods() * kPeriodSeconds : 0;
  }
  status.timer_periods = snapshot.interrupt_count;
  std::copy(snapshot.levels.begin(), snapshot.levels.end(), status.channel_levels.begin());
  status.effect_sample_count = snapshot.effect_sample_count;
  status.effect_card_top = snapshot.effect_card_top;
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
  // 0 stands for a player on the audio device, as it does for no player at all.
  return machine_->rendered ? machine_->rendered->RateHz() : 0;
}

}  // namespace mireldan
