#pragma once
// The one place where a player meets its PC: the port bus, the sound card
// and its output, the timer path, files, memory blocks and the environment,
// wired for virtual time (one thread; time moves when the foreground waits)
// or real time (the audio device's pulls run the card and the timer).
// Programs, the library, the tests and the benches all take their player
// from here; the intro programs add the VGA on the same bus and clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/stereo_mix.h"
#include "engine/tick_watch.h"
#include "platform/bus/port_bus.h"
#include "platform/files.h"
#include "platform/gf1/card.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/in_memory_files.h"
#include "platform/pc/audio_device.h"
#include "platform/pc/card_audio.h"
#include "platform/pc/live_output.h"
#include "platform/pc/timer_driver.h"
#include "platform/time/audio_clock.h"
#include "platform/time/steady_clock.h"
#include "platform/time/virtual_clock.h"
#include "player/effect_samples.h"
#include "player/front_end.h"
#include "player/loader.h"

namespace mireldan {

enum class Timing { kVirtual, kRealTime };

// How the player plays a module, and how its output is mixed for the
// listener. The seed replay with the card's own mix is what the intro plays.
struct ReplaySettings {
  ReplayMode mode = ReplayMode::kSeed;
  // 0: both sides the same (mono) .. 100: the card's pans as they are.
  int stereo_percent = 100;
  double gain_db = 0;
};

struct MachineOptions {
  Timing timing = Timing::kVirtual;
  // Virtual time: where the card's frames go as it makes them, at its own rate.
  CardAudio::Sink sink = {};
  // Virtual time: false leaves the card unrendered. The player never reads
  // back what rendering changes, so its ticks are the same at a fraction of
  // the cost; the card's own state (a voice that has reached its end) stands
  // still.
  bool heard = true;
  // Virtual time: the frames made in large pieces (CardAudio::Defer).
  bool deferred = false;
  // The files the player opens by name; null for the machine's own, which
  // hold the module handed to LoadModule.
  Files* files = nullptr;
  // The card where ULTRASND puts it, as its jumper would; otherwise at the
  // player's usual port whatever the environment says.
  bool card_from_environment = false;
  // What the player and its effect samples reach the ports through, given
  // the machine's bus: a test puts a recorder in front of it. Unset: the bus
  // (deferred: through DeferredCardPorts).
  std::function<PortIo&(PortBus& bus)> player_ports = {};
  // How the player reads modules, and the mix of the card's output.
  ReplaySettings replay = {};
};

class Machine {
 public:
  explicit Machine(MachineOptions options = {});
  // Real time: the audio side stopped first.
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Player& player() { return *player_; }
  const ReplaySettings& Replay() const { return replay_; }
  PlayerState& State() { return player_->State(); }
  const PlayerState& State() const { return player_->State(); }
  EffectSamples& Samples() { return *samples_; }
  TickWatch& Watch() { return *watch_; }
  PortBus& Bus() { return bus_; }
  HostEnvironment& Environment() { return environment_; }
  HostMemoryBlocks& Memory() { return blocks_; }
  // The foreground's clock: virtual time, or the wall clock.
  HostClock& Clock();
  VirtualClock& Virtual() { return virtual_clock_; }
  PcTimer& Timer() { return *timer_; }
  InterruptSystem& Interrupts() { return timer_->interrupts; }
  // Virtual time only: the card and what takes its frames.
  gf1::Card& Card() { return *card_; }
  CardAudio& Audio() { return *audio_; }
  // Real time only: the output the device pulls, and the time it has reached.
  LiveOutput& Live() { return *live_; }
  AudioClock& MusicTime() { return music_time_; }

  // Level meters: once on, the peak each card voice has reached since it was
  // last taken, in dB of full scale (-96 for silence), from any thread.
  void MeterVoices(bool on);
  double TakeVoicePeakDb(uint8_t voice);

  // The machine's own files hold `module`, and the player loads it: the
  // player's LoadStatus.
  uint16_t LoadModule(std::vector<uint8_t> module);

  // Virtual time: the music started, then timer periods run one after
  // another; after each tick (the card's frames up to it made) `on_tick` says
  // whether to go on. At most `max_periods` periods.
  using TickObserver = std::function<bool(const PlayerState& state)>;
  void Play(const TickObserver& on_tick, uint64_t max_periods);

  // Real time: the listener's stereo separation and gain from the next
  // frames the device pulls on.
  void SetListenerMix(int stereo_percent, double gain_db);

  // Real time: the audio device (or, without one, the paced loop) runs from
  // here until StopAudio.
  void StartAudio();
  AudioDevice::Report StopAudio();

 private:
  Timing timing_;
  ReplaySettings replay_;
  VirtualClock virtual_clock_;
  SteadyClock wall_clock_;
  AudioClock music_time_;  // real time: the timer counts where the audio stands
  PortBus bus_;
  HostEnvironment environment_;
  InMemoryFiles own_files_;
  Files& files_;
  HostMemoryBlocks blocks_;
  std::unique_ptr<gf1::Card> card_;
  std::unique_ptr<CardAudio> audio_;
  std::unique_ptr<DeferredCardPorts> deferred_ports_;  // the player's ports when deferred
  std::unique_ptr<PcTimer> timer_;
  std::unique_ptr<LiveOutput> live_;
  std::atomic<StereoMix> live_mix_;      // read by the device's pulls
  std::unique_ptr<AudioDevice> device_;  // null where the program plays the output itself
  std::unique_ptr<TickWatch> watch_;
  std::unique_ptr<Player> player_;
  std::unique_ptr<EffectSamples> samples_;
};

// A machine for a module played on its own, in virtual time, the card reset:
// its frames, made in large pieces, go to `sink`.
std::unique_ptr<Machine> ModuleMachine(CardAudio::Sink sink = {}, ReplayMode mode = ReplayMode::kSeed);
// The same with the card not rendered: the player's ticks alone.
std::unique_ptr<Machine> UnheardMachine(ReplayMode mode = ReplayMode::kSeed);

}  // namespace mireldan
