#pragma once
// The music in real time. The audio device's callback pulls frames from the
// emulated card and, at the frames where the interval timer's periods end,
// raises the timer interrupt, so the handler runs sample-accurately however
// the callback's buffers are cut. Without a device the same loop runs on a
// thread at real-time pace and the show goes on in silence.
//
// The card and the interval timer are then reached from two threads: the
// foreground through the port bus, the audio side directly. A device lock
// keeps each port access and each step of the audio side whole. It is taken
// inside the interrupt lock, never around it, and never held while the
// handler runs. The interval timer counts on the music's own time, the time
// the card's output has reached, so a divisor the foreground writes starts
// its periods where the audio stands.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/time/audio_clock.h"
#include "platform/bus/port_bus.h"
#include "platform/gf1/card.h"
#include "platform/gf1/resampler.h"
#include "platform/pc/card_audio.h"
#include "platform/pc/guarded_device.h"
#include "platform/pc/interrupt_system.h"
#include "platform/pc/interval_timer.h"
#include "platform/pc/timer_driver.h"

namespace mireldan {

struct SdlAudioCalls;

class SdlAudio final : private gf1::FrameSource {
 public:
  // Puts the card at card_base on the bus; both it and the timer go behind the
  // device lock. clock: real time; music_time: the timer's clock, moved on
  // here. Nothing plays before Start.
  SdlAudio(HostClock& clock, AudioClock& music_time, PortBus& bus, uint16_t card_base, IntervalTimer& timer,
           InterruptSystem& interrupts);
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // The card and the timer run from now on, on a thread of their own that
  // opens the device, so the show's clock does not wait for it.
  void Start();

  // After the show: where the sound went, and how often it was late.
  struct Report {
    std::string driver;  // empty: no device, silent
    int rate_hz;
    uint64_t underruns;  // device buffers that took longer to fill than they play
    std::string failure;  // without a device: why it did not open
  };
  Report Stop();

 private:
  static void Callback(void* self, uint8_t* stream, int length);
  void Run();
  bool OpenDevice();
  void Pace();
  void Fill(std::span<gf1::StereoFrame> out);
  void Produce(std::span<gf1::StereoFrame> frames) override;
  // One step: the next timer period if it ends by the limit (the card brought
  // up to it first, then the interrupt raised), otherwise the card up to the
  // limit. True when a period ran. The limit is found under the lock.
  template <typename Limit>
  bool Step(Limit limit);

  HostClock& clock_;
  AudioClock& music_time_;
  IntervalTimer& timer_;
  InterruptSystem& interrupts_;
  std::mutex devices_;
  gf1::Card card_;
  GuardedDevice guarded_card_, guarded_timer_;
  CardAudio output_;
  // Where the card's frames go during a pull; none while catching up.
  gf1::StereoFrame* out_ = nullptr;
  size_t out_room_ = 0;

  std::optional<gf1::Resampler> resampler_;
  const SdlAudioCalls* sdl_ = nullptr;  // once a device is wanted
  uint32_t device_ = 0;                 // SDL_AudioDeviceID
  std::string driver_;
  std::string failure_;
  int rate_hz_ = 0;
  std::atomic<uint64_t> underruns_ = 0;

  std::thread thread_;
  std::mutex stop_lock_;
  std::condition_variable stop_changed_;
  bool stop_ = false;
};

}  // namespace mireldan
