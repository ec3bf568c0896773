/*
 * Runs the handler in the timer vector under a lock that stands for the interrupt flag. A raise
 * takes the lock, serves and releases; one made by the holder only sets waiting_, which
 * EnableInterrupts later delivers. A second DisableInterrupts by the holder changes nothing.
 */
#include "platform/pc/interrupt_system.h"

namespace mireldan {

InterruptSystem::InterruptSystem(PortIo& ports, InterruptController& controller, Threads threads)
    : ports_(ports), controller_(controller), vector_{&SystemClock, this}, one_thread_(threads == Threads::kOne) {}

void InterruptSystem::PassOn(InterruptVector previous) {
  if (previous.entry) previous.entry(previous.context);
}

void InterruptSystem::Take() {
  if (one_thread_) {
    held_ = true;
    return;
  }
  lock_.lock();
  holder_ = std::this_thread::get_id();
}

void InterruptSystem::Release() {
  if (one_thread_) {
    held_ = false;
    return;
  }
  // Cleared before the unlock: afterwards it could wipe the id the next holder has just stored.
  holder_ = std::thread::id{};
  lock_.unlock();
}

void InterruptSystem::DisableInterrupts() {
  if (!HeldHere()) Take();
}

void InterruptSystem::EnableInterrupts() {
  if (!HeldHere() || in_handler_) return;
  const bool waiting = waiting_;
  waiting_ = false;
  Release();
  // Raised only after Release, since a raise by the holder would just wait again; several raises
  // meanwhile count as one.
  if (waiting) RaiseTimerInterrupt();
}

void InterruptSystem::RaiseTimerInterrupt() {
  if (HeldHere()) {
    waiting_ = true;
    return;
  }
  Take();
  Serve();
  Release();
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
