/*
 * Stands in the timer vector and forwards interrupts to handler_, which starts out as the saved
 * system clock; Entry takes any difference between the two to mean that the player is installed.
 */
#include "engine/tick_watch.h"

namespace mireldan {

TickWatch::TickWatch(InterruptSystem& system, PortIo& ports)
    : system_(system), ports_(ports), system_clock_(system.ReadTimerVector()), handler_(system_clock_) {
  system.SetTimerVector({&TickWatch::Entry, this});
}

void TickWatch::Observe(const PlayerState& state, TickObserver on_tick) {
  state_ = &state;
  on_tick_ = std::move(on_tick);
}

void TickWatch::Entry(void* self) {
  TickWatch& watch = *static_cast<TickWatch*>(self);
  const bool player = watch.handler_ != watch.system_clock_;
  if (player && watch.held_) {
    // With the handler skipped, the interrupt must be ended here, or the controller would hold
    // back the timer's later ones.
    watch.ports_.Out8(InterruptController::kCommandPort, InterruptController::kNonSpecificEndOfInterrupt);
    return;
  }
  if (watch.handler_.entry) watch.handler_.entry(watch.handler_.context);
  // A tick sets SubTickPhase to 0; the next run raises it again.
  if (player && watch.state_ && watch.state_->SubTickPhase == 0 && watch.on_tick_) watch.on_tick_(*watch.state_);
}

}  // namespace mireldan
