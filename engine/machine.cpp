/*
 * Puts a player, its timer and a sound card together in one of two ways, chosen once in the
 * constructor. In virtual time the card is emulated here and its frames go to the caller's sink as
 * the clock is moved on; in real time a live output feeds an audio device. The player and the
 * effect samples share the same ports and interrupts in both, so they run unchanged. Calls that
 * differ between the two test which of the members exists.
 */
#include "engine/machine.h"

#include <cmath>

#include "engine/module_check.h"
#include "engine/stereo_mix.h"

namespace mireldan {
namespace {

constexpr char kModuleName[] = "song.mod";

}  // namespace

Machine::Machine(MachineOptions options)
    : timing_(options.timing),
      replay_(options.replay),
      files_(options.files ? *options.files : own_files_),
      live_mix_(StereoMix(replay_.stereo_percent, replay_.gain_db)) {
  // Must come before the port is looked up, and before the player is given the same environment.
  if (!options.card_from_environment) environment_.Set("ULTRASND", std::nullopt);
  const uint16_t card_base = UltrasndCardPort(environment_);
  if (timing_ == Timing::kVirtual) {
    card_ = std::make_unique<gf1::Card>(card_base);
    audio_ = std::make_unique<CardAudio>(*card_, std::move(options.sink));
    card_->Attach(bus_);
    if (options.deferred) {
      audio_->Defer(bus_);
      deferred_ports_ = std::make_unique<DeferredCardPorts>(bus_, *audio_);
    }
    // Unheard, the timer gets no audio to drive, though the card stays on the bus and still
    // answers the player.
    timer_ = std::make_unique<PcTimer>(virtual_clock_, bus_, options.heard ? audio_.get() : nullptr);
    virtual_clock_.Add(timer_->driver);
  } else {
    timer_ = std::make_unique<PcTimer>(music_time_, bus_);
    live_ = std::make_unique<LiveOutput>(music_time_, bus_, card_base, timer_->timer, timer_->interrupts);
    // Loads the mix once per block, so a change from SetListenerMix takes effect between blocks,
    // not inside one.
    live_->SetFilter([this](gf1::StereoFrame* frames, size_t count) {
      if (const StereoMix mix = live_mix_.load(std::memory_order_relaxed); !mix.PassesThrough())
        mix.Apply(frames, count);
    });
    device_ = OpenAudioDevice(wall_clock_, *live_);
  }
  watch_ = std::make_unique<TickWatch>(timer_->interrupts, bus_);
  PortIo& bus_ports = deferred_ports_ ? static_cast<PortIo&>(*deferred_ports_) : bus_;
  // A caller's ports wrap the bare bus and so take the place of the deferred ones.
  PortIo& player_ports = options.player_ports ? options.player_ports(bus_) : bus_ports;
  player_ =
      std::make_unique<Player>(PlayerMachine{player_ports, files_, blocks_, environment_, *watch_, timer_->interrupts});
  player_->InitPlayer();
  player_->SetReplayMode(replay_.mode);
  samples_ = std::make_unique<EffectSamples>(*player_, player_ports, timer_->interrupts);
}

Machine::~Machine() {
  // The device pulls from live_, whose filter uses this object, so it stops before any member
  // goes.
  if (device_) device_->Stop();
}

HostClock& Machine::Clock() {
  if (timing_ == Timing::kVirtual) return virtual_clock_;
  return wall_clock_;
}

uint16_t Machine::LoadModule(std::vector<uint8_t> module) {
  own_files_.Add(kModuleName, std::move(module));
  player_->LoadModule(kModuleName, sizeof kModuleName - 1);
  return player_->LoadStatus();
}

// For virtual time only, as audio_ is null otherwise. max_periods counts timer periods, not ticks;
// on_tick ends the run by returning false.
void Machine::Play(const TickObserver& on_tick, uint64_t max_periods) {
  player_->StartMusic();
  const PlayerState& state = player_->State();
  for (uint64_t n = 0; n < max_periods; ++n) {
    virtual_clock_.WaitUntil(timer_->timer.NextPeriodEnd());
    // A tick sets SubTickPhase to 0; the next period raises it again. The
    // observer may look at the card as well.
    if (state.SubTickPhase != 0) continue;
    // Brings the card's output up to this tick before the observer looks.
    audio_->Flush();
    if (!on_tick(state)) break;
  }
  audio_->Flush();
}

std::unique_ptr<Machine> ModuleMachine(CardAudio::Sink sink, ReplayMode mode) {
  auto machine =
      std::make_unique<Machine>(MachineOptions{.sink = std::move(sink), .deferred = true, .replay = {.mode = mode}});
  machine->player().ResetCard();
  return machine;
}

std::unique_ptr<Machine> UnheardMachine(ReplayMode mode) {
  auto machine = std::make_unique<Machine>(MachineOptions{.heard = false, .deferred = true, .replay = {.mode = mode}});
  machine->player().ResetCard();
  return machine;
}

void Machine::MeterVoices(bool on) {
  if (live_) {
    live_->MeterVoices(on);
  } else {
    card_->MeterVoices(on);
  }
}

double Machine::TakeVoicePeakDb(uint8_t voice) {
  const uint16_t peak = live_ ? live_->TakeVoicePeak(voice) : card_->TakeVoicePeak(voice);
  // Silence has no logarithm, so it gets a floor below the smallest peak: 1 gives about -90.3 dB,
  // 16384 about -6.
  return peak == 0 ? -96.0 : 20 * std::log10(peak / 32768.0);
}

void Machine::SetListenerMix(int stereo_percent, double gain_db) {
  replay_.stereo_percent = stereo_percent;
  replay_.gain_db = gain_db;
  live_mix_.store(StereoMix(stereo_percent, gain_db), std::memory_order_relaxed);
}

void Machine::StartAudio() {
  if (device_) device_->Start();
}

AudioDevice::Report Machine::StopAudio() { return device_ ? device_->Stop() : AudioDevice::Report{}; }

ModuleCheck LoadCheckedModule(Machine& machine, const std::vector<uint8_t>& module) {
  const ReplayMode mode = machine.Replay().mode;
  ModuleCheck check = CheckModuleHeader(module, mode);
  if (check.Plays()) {
    machine.LoadModule(module);
    check = CheckLoad(ReadModuleHeader(module, mode), machine.player());
  }
  // Also reached when the header is refused and nothing was loaded, so earlier music stops too.
  if (!check.Plays()) machine.player().StopMusic();
  return check;
}

}  // namespace mireldan
