#pragma once
// The music in real time, whatever plays it. Each pull of device frames runs
// the emulated card and, at the frames where the interval timer's periods
// end, raises the timer interrupt, so the handler runs sample-accurately
// however the pulls are cut. Without a device the same steps run paced on
// the wall clock, and the show goes on in silence.
//
// The card and the interval timer are then reached from two threads: the
// foreground through the port bus, the audio side directly. A device lock
// keeps each port access and each step of the audio side whole. It is taken
// inside the interrupt lock, never around it, and never held while the
// handler runs. The interval timer counts on the music's own time, the time
// the card's output has reached, so a divisor the foreground writes starts
// its periods where the audio stands.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "platform/bus/port_bus.h"
#include "platform/gf1/card.h"
#include "platform/gf1/resampler.h"
#include "platform/pc/card_audio.h"
#include "platform/pc/guarded_device.h"
#include "platform/pc/interrupt_system.h"
#include "platform/pc/interval_timer.h"
#include "platform/time/audio_clock.h"

namespace mireldan {

class LiveOutput final : private gf1::FrameSource {
 public:
  // Puts the card at card_base on the bus; both it and the timer go behind the
  // device lock. music_time: the timer's clock, moved on here.
  LiveOutput(AudioClock& music_time, PortBus& bus, uint16_t card_base, IntervalTimer& timer,
             InterruptSystem& interrupts);
  LiveOutput(const LiveOutput&) = delete;
  LiveOutput& operator=(const LiveOutput&) = delete;

  // Before the first Fill: the rate the frames are pulled at.
  void SetDeviceRate(int rate_hz);
  // Before the first Fill: what the frames go through on their way out, at
  // the device's rate (the listener's mix of them).
  using FrameFilter = std::function<void(gf1::StereoFrame* frames, size_t count)>;
  void SetFilter(FrameFilter filter) { filter_ = std::move(filter); }
  // The next frames for the device, the music's timer run as far as they
  // reach. wall: where real time stands, to count the pulls that took longer
  // than their frames play.
  void Fill(std::span<gf1::StereoFrame> out, HostClock& wall);
  uint64_t Underruns() const { return underruns_.load(); }
  // The card's level meters (gf1::Card::MeterVoices); safe from any thread.
  void MeterVoices(bool on) { card_.MeterVoices(on); }
  uint16_t TakeVoicePeak(uint8_t voice) { return card_.TakeVoicePeak(voice); }

  // Without a device: the card and timer kept up with `wall` until `stop`.
  void Pace(HostClock& wall, const std::atomic<bool>& stop);

 private:
  void Produce(std::span<gf1::StereoFrame> frames) override;
  // One step: the next timer period if it ends by the limit (the card brought
  // up to it first, then the interrupt raised), otherwise the card up to the
  // limit. True when a period ran. The limit is found under the lock.
  template <typename Limit>
  bool Step(Limit limit);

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
  int rate_hz_ = 0;
  FrameFilter filter_;
  std::atomic<uint64_t> underruns_ = 0;
};

}  // namespace mireldan
