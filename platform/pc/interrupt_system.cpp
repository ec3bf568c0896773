#include "platform/pc/interrupt_system.h"

namespace mireldan {

InterruptSystem::InterruptSystem(PortIo& ports, InterruptController& controller)
    : ports_(ports), controller_(controller), vector_{&SystemClock, this} {}

void InterruptSystem::PassOn(InterruptVector previous) {
  if (previous.entry) previous.entry(previous.context);
}

void InterruptSystem::DisableInterrupts() {
  if (HeldHere()) return;
  lock_.lock();
  holder_ = std::this_thread::get_id();
}

void InterruptSystem::EnableInterrupts() {
  if (!HeldHere() || in_handler_) return;
  holder_ = std::thread::id{};
  const bool waiting = waiting_;
  waiting_ = false;
  lock_.unlock();
  if (waiting) RaiseTimerInterrupt();
}

void InterruptSystem::RaiseTimerInterrupt() {
  if (HeldHere()) {
    waiting_ = true;
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  holder_ = std::this_thread::get_id();
  Serve();
  holder_ = std::thread::id{};
}

void InterruptSystem::Serve() {
  if (!controller_.RequestTimer()) return;
  in_handler_ = true;
  if (vector_.entry) vector_.entry(vector_.context);
  in_handler_ = false;
}

void InterruptSystem::SystemClock(void* self) {
  InterruptSystem& system = *static_cast<InterruptSystem*>(self);
  ++system.system_clock_ticks_;
  system.ports_.Out8(InterruptController::kCommandPort, InterruptController::kNonSpecificEndOfInterrupt);
}

}  // namespace mireldan
