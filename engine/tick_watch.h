#pragma once
// Between the timer's interrupt vector and the player: every run of the
// player's handler goes through here, so that the program sees each tick as
// it runs (in the interrupt's context) and can hold the music still.
#include <atomic>
#include <functional>

#include "platform/pc/interrupt_system.h"
#include "platform/ports.h"
#include "player/player_state.h"

namespace mireldan {

class TickWatch final : public TimerVector {
 public:
  // Puts itself in the system's vector for good; the player is given this
  // as its timer vector.
  TickWatch(InterruptSystem& system, PortIo& ports);
  TickWatch(const TickWatch&) = delete;
  TickWatch& operator=(const TickWatch&) = delete;

  InterruptVector ReadTimerVector() override { return handler_; }
  void SetTimerVector(InterruptVector vector) override { handler_ = vector; }
  void PassOn(InterruptVector previous) override { system_.PassOn(previous); }

  // Right after each run of the player's handler that ran a tick. Set with
  // interrupts held off.
  using TickObserver = std::function<void(const PlayerState& state)>;
  void Observe(const PlayerState& state, TickObserver on_tick);
  // Held: the runs only acknowledge the interrupt; the song stands still.
  void Hold(bool held) { held_ = held; }
  bool Held() const { return held_; }

 private:
  static void Entry(void* self);

  InterruptSystem& system_;
  PortIo& ports_;
  const InterruptVector system_clock_;
  InterruptVector handler_;
  const PlayerState* state_ = nullptr;
  TickObserver on_tick_;
  std::atomic<bool> held_ = false;
};

}  // namespace mireldan
