#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "mireldan/player.h"
#include "platform/time/audio_clock.h"
#include "platform/bus/port_bus.h"
#include "platform/gf1/card.h"
#include "platform/gf1/resampler.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/in_memory_files.h"
#include "platform/host/sdl_audio.h"
#include "platform/host/steady_clock.h"
#include "platform/pc/card_audio.h"
#include "platform/pc/timer_driver.h"
#include "player/effect_samples.h"
#include "player/front_end.h"

namespace mireldan {
namespace {

// The one file the player's files hold; a name never added stands for a
// file that did not open.
constexpr char kModuleName[] = "module";
constexpr char kMissingName[] = "missing";

constexpr uint8_t kFlipUnsigned = 0x80;
// More than the largest module the player reads: 8 channels of 128 patterns
// and 31 samples of 128 KiB. A longer file (or a device) is cut here.
constexpr std::streamsize kMaxModuleBytes = 8 << 20;

// The card's output pulled by Render, in the music's own time.
class RenderedCard final : public gf1::FrameSource {
 public:
  RenderedCard(AudioClock& music_time, int rate_hz)
      : music_time_(music_time), resampler_(card.OutputRateHz(), rate_hz) {}

  void Attach(PortBus& bus, PcTimer& timer) {
    card.Attach(bus);
    timer_ = &timer;
  }
  void Pull(std::span<gf1::StereoFrame> out) {
    resampler_.SetInputRate(card.OutputRateHz());
    resampler_.Pull(out, *this);
  }
  int RateHz() const { return static_cast<int>(resampler_.OutputRateHz()); }

  gf1::Card card;
  CardAudio audio{card, [this](const gf1::StereoFrame* frames, size_t count) {
                    const size_t taken = std::min(count, room_.size());
                    std::copy_n(frames, taken, room_.begin());
                    room_ = room_.subspan(taken);
                  }};

 private:
  void Produce(std::span<gf1::StereoFrame> frames) override {
    room_ = frames;
    music_time_.Reached(RunFrames(timer_->driver, audio, frames.size()));
    std::fill(room_.begin(), room_.end(), gf1::StereoFrame{});
    room_ = {};
  }

  AudioClock& music_time_;
  PcTimer* timer_ = nullptr;
  gf1::Resampler resampler_;
  std::span<gf1::StereoFrame> room_;
};

}  // namespace

// A PC as the player sees it: the port bus with the card and the timer path,
// files and memory, the environment; the card's output either on the audio
// device or pulled by Render.
struct ModulePlayer::Machine {
  Machine(Output output, int rate_hz) {
    environment.Set("ULTRASND", std::nullopt);  // the card sits at the player's default port
    if (output == Output::kRender) rendered.emplace(music_time, rate_hz);
    timer.emplace(music_time, bus, rendered ? &rendered->audio : nullptr);
    if (rendered) {
      rendered->Attach(bus, *timer);
    } else {
      audio.emplace(clock, music_time, bus, UltrasndCardPort(environment), timer->timer, timer->interrupts);
      audio->Start();
    }
    player.emplace(PlayerMachine{bus, files, blocks, environment, timer->interrupts, timer->interrupts});
    player->InitPlayer();
    player->ResetCard();
    samples.emplace(*player, bus, timer->interrupts);
  }
  ~Machine() {
    player->StopMusic();
    if (audio) audio->Stop();
  }

  LoadResult Load(const char* name) {
    player->LoadModule(name, static_cast<uint8_t>(std::char_traits<char>::length(name)));
    return static_cast<LoadResult>(player->LoadStatus());
  }

  // The host's calls run one at a time, as the player's foreground.
  std::mutex foreground;
  SteadyClock clock;
  AudioClock music_time;  // the timer counts where the card's output stands
  PortBus bus;
  std::optional<RenderedCard> rendered;
  std::optional<PcTimer> timer;
  HostEnvironment environment;
  InMemoryFiles files;
  HostMemoryBlocks blocks;
  std::optional<Player> player;
  std::optional<EffectSamples> samples;
  std::optional<SdlAudio> audio;
};

ModulePlayer::ModulePlayer(Output output, int rate_hz) : machine_(std::make_unique<Machine>(output, rate_hz)) {}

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
  machine_->files.Add(kModuleName, std::vector<uint8_t>(bytes, bytes + size));
  return machine_->Load(kModuleName);
}

void ModulePlayer::StartMusic() {
  const std::lock_guard hold(machine_->foreground);
  machine_->player->StartMusic();
}

void ModulePlayer::StopMusic() {
  const std::lock_guard hold(machine_->foreground);
  machine_->player->StopMusic();
}

uint16_t ModulePlayer::RegisterEffectSample(const EffectSampleData& sample) {
  if (!sample.bytes && sample.length) return kEffectSampleFull;
  const std::lock_guard hold(machine_->foreground);
  return machine_->samples->RegisterEffectSample(sample.bytes, sample.length, sample.volume, sample.loop_start,
                                                 sample.loop_length, sample.unsigned_bytes ? kFlipUnsigned : 0);
}

void ModulePlayer::PlayEffectSample(uint16_t index, uint16_t rate_hz, uint8_t pan, bool loop) {
  const std::lock_guard hold(machine_->foreground);
  machine_->samples->PlayEffectSample(index, rate_hz, pan, loop ? kVoiceLoop : kVoicePlayOnce);
}

void ModulePlayer::UnregisterEffectSample() {
  const std::lock_guard hold(machine_->foreground);
  machine_->samples->UnregisterEffectSample();
}

PlayerStatus ModulePlayer::Status() const {
  const std::lock_guard hold(machine_->foreground);
  const Player& player = *machine_->player;
  PlayerStatus status{};
  status.module_loaded = player.ModuleLoaded();
  status.music_playing = player.MusicPlaying();
  // The handler writes these between its runs: read them with it held off.
  InterruptLock& interrupts = machine_->timer->interrupts;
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
