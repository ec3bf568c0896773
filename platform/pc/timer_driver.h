#pragma once
// Timer interrupts in virtual time: before the clock lands, every period of
// the interval timer that ends by then raises interrupt 0 at its exact time,
// with the sound card brought up to that time first so that its audio and
// the handler's port writes line up.
#include "platform/pc/card_audio.h"
#include "platform/pc/interrupt_system.h"
#include "platform/pc/interval_timer.h"
#include "platform/time/virtual_clock.h"

namespace mireldan {

class TimerDriver final : public TimedDevice {
 public:
  // card: renders its output up to a time; may be null.
  TimerDriver(IntervalTimer& timer, InterruptSystem& interrupts, TimedDevice* card = nullptr)
      : timer_(timer), interrupts_(interrupts), card_(card) {}

  void RunUntil(Picoseconds when) override;
  // Where the last period raised its interrupt.
  Picoseconds LastPeriodEnd() const { return last_period_end_; }

 private:
  IntervalTimer& timer_;
  InterruptSystem& interrupts_;
  TimedDevice* card_;
  Picoseconds last_period_end_ = 0;
};

// For an audio callback: runs the timer periods and the card on until
// `count` more frames have gone to the audio's sink (more only where the
// voice count changed meanwhile), and returns the time reached. Periods fall
// at their exact frames, so the music is sample-accurate however the
// callback's buffers are cut.
Picoseconds RunFrames(TimerDriver& driver, CardAudio& audio, uint64_t count);

// The PC's timer path, wired: interval timer and interrupt controller on the
// bus, the processor's vector and lock, and their delivery in virtual time.
struct PcTimer {
  // Real time, or any clock that other threads move.
  PcTimer(HostClock& clock, PortBus& bus, TimedDevice* card = nullptr)
      : PcTimer(clock, bus, card, InterruptSystem::Threads::kMany) {}
  // Virtual time is one thread: the interrupt lock takes no mutex.
  PcTimer(VirtualClock& clock, PortBus& bus, TimedDevice* card = nullptr)
      : PcTimer(clock, bus, card, InterruptSystem::Threads::kOne) {}
  PcTimer(HostClock& clock, PortBus& bus, TimedDevice* card, InterruptSystem::Threads threads)
      : timer(clock), interrupts(bus, controller, threads), driver(timer, interrupts, card) {
    timer.Attach(bus);
    controller.Attach(bus);
  }

  IntervalTimer timer;
  InterruptController controller;
  InterruptSystem interrupts;
  TimerDriver driver;
};

}  // namespace mireldan
