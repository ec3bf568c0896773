#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "engine/machine.h"
#include "engine/stereo_mix.h"
#include "mireldan/player.h"
#include "platform/gf1/resampler.h"
#include "platform/time/audio_clock.h"

namespace mireldan {
namespace {

// A name the machine's files never hold: a file that did not open.
constexpr char kMissingName[] = "missing";

constexpr uint8_t kFlipUnsigned = 0x80;
// More than the largest module the player reads: 8 channels of 128 patterns
// and 31 samples of 128 KiB. A longer file (or a device) is cut here.
constexpr std::streamsize kMaxModuleBytes = 8 << 20;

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
  }
  int RateHz() const { return static_cast<int>(resampler_.OutputRateHz()); }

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
// by Render.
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
  ~Machine() { pc.player().StopMusic(); }

  LoadResult Load(const char* name) {
    pc.player().LoadModule(name, static_cast<uint8_t>(std::char_traits<char>::length(name)));
    return static_cast<LoadResult>(pc.player().LoadStatus());
  }

  // The host's calls run one at a time, as the player's foreground.
  std::mutex foreground;
  mireldan::Machine pc;
  std::unique_ptr<RenderedCard> rendered;
};

ModulePlayer::ModulePlayer(Output output, int rate_hz) : ModulePlayer(output, rate_hz, ReplayOptions{}) {}

ModulePlayer::ModulePlayer(Output output, int rate_hz, ReplayOptions replay)
    : machine_(std::make_unique<Machine>(output, rate_hz, replay)) {}

ModulePlayer::~ModulePlayer() = default;

LoadResult ModulePlayer::LoadModule(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    const std::lock_guard hold(machine_->foreground);
    return machine_->Load(kMissingName);
  }
  std::vector<uint8_t> bytes(kMaxModuleBytes);
  file.read(reinterpret_cast<char*>(bytes.data()), kMaxModuleBytes);
  return LoadModule(bytes.data(), static_cast<size_t>(file.gcount()));
}

LoadResult ModulePlayer::LoadModule(const uint8_t* bytes, size_t size) {
  const std::lock_guard hold(machine_->foreground);
  return static_cast<LoadResult>(machine_->pc.LoadModule(std::vector<uint8_t>(bytes, bytes + size)));
}

void ModulePlayer::StartMusic() {
  const std::lock_guard hold(machine_->foreground);
  machine_->pc.player().StartMusic();
}

void ModulePlayer::StopMusic() {
  const std::lock_guard hold(machine_->foreground);
  machine_->pc.player().StopMusic();
}

uint16_t ModulePlayer::RegisterEffectSample(const EffectSampleData& sample) {
  if (!sample.bytes && sample.length) return kEffectSampleFull;
  const std::lock_guard hold(machine_->foreground);
  return machine_->pc.Samples().RegisterEffectSample(sample.bytes, sample.length, sample.volume, sample.loop_start,
                                                     sample.loop_length, sample.unsigned_bytes ? kFlipUnsigned : 0);
}

void ModulePlayer::PlayEffectSample(uint16_t index, uint16_t rate_hz, uint8_t pan, bool loop) {
  const std::lock_guard hold(machine_->foreground);
  machine_->pc.Samples().PlayEffectSample(index, rate_hz, pan, loop ? kVoiceLoop : kVoicePlayOnce);
}

void ModulePlayer::UnregisterEffectSample() {
  const std::lock_guard hold(machine_->foreground);
  machine_->pc.Samples().UnregisterEffectSample();
}

PlayerStatus ModulePlayer::Status() const {
  const std::lock_guard hold(machine_->foreground);
  const Player& player = machine_->pc.player();
  PlayerStatus status{};
  status.module_loaded = player.ModuleLoaded();
  status.music_playing = player.MusicPlaying();
  // The handler writes these between its runs: read them with it held off.
  InterruptLock& interrupts = machine_->pc.Interrupts();
  interrupts.DisableInterrupts();
  const PlayerState& state = player.State();
  status.channel_count = state.ChannelCount;
  status.song_length = state.SongLength;
  status.position = state.OrderNumber ? state.OrderNumber - 1 : 0;
  status.pattern = state.OrderTable[status.position % kOrderEntries];
  status.row = state.CurrentRow;
  status.speed = state.Speed;
  // The increment is floor(ticks x 2^32 / 1000) a period.
  status.ticks_per_second = static_cast<uint16_t>((uint64_t{state.TempoIncrement} * 1000 + (1ull << 31)) >> 32);
  status.timer_periods = state.InterruptCount;
  for (int channel = 0; channel < kMaxChannels; ++channel)
    status.channel_levels[channel] = state.Channels[channel].VolumeLevel;
  status.effect_sample_count = state.EffectSampleCount;
  status.effect_card_top = state.EffectCardTop;
  status.module_card_top = state.ModuleCardTop;
  interrupts.EnableInterrupts();
  return status;
}

void ModulePlayer::Render(int16_t* stereo, size_t frames) {
  const std::lock_guard hold(machine_->foreground);
  if (!machine_->rendered) {
    std::fill_n(stereo, 2 * frames, int16_t{0});
    return;
  }
  machine_->rendered->Pull({reinterpret_cast<gf1::StereoFrame*>(stereo), frames});
}

int ModulePlayer::RateHz() const {
  const std::lock_guard hold(machine_->foreground);
  return machine_->rendered ? machine_->rendered->RateHz() : 0;
}

}  // namespace mireldan
