#pragma once
// The processor's side of the timer interrupt: the interrupt 8 vector, the
// interrupt flag as a lock, and the system's own timer handler that the
// vector holds at start (it counts the system clock and acknowledges).
//
// A run of the vector holds the lock, so a foreground sequence between
// DisableInterrupts and EnableInterrupts is never split by one. The handler
// itself may enable interrupts; with nothing else to nest, that changes
// nothing until it returns. An interrupt raised on the thread that holds the
// lock waits, as a request held by the controller, until it enables.
//
// In virtual time everything runs on one thread (or, in the library, one
// call at a time): the lock is then a flag, and no mutex is taken.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/interrupt_lock.h"
#include "platform/pc/interrupt_controller.h"
#include "platform/ports.h"
#include "platform/timer_vector.h"

namespace mireldan {

// The lock first: the handler enables interrupts every period, the vector
// changes hands rarely.
class InterruptSystem final : public InterruptLock, public TimerVector {
 public:
  enum class Threads { kOne, kMany };
  InterruptSystem(PortIo& ports, InterruptController& controller, Threads threads = Threads::kMany);

  InterruptVector ReadTimerVector() override { return vector_; }
  void SetTimerVector(InterruptVector vector) override { vector_ = vector; }
  void PassOn(InterruptVector previous) override;

  void DisableInterrupts() override;
  void EnableInterrupts() override;

  // Interrupt 0 from the interval timer.
  void RaiseTimerInterrupt();

  // The system clock: runs of the system's own handler.
  uint64_t SystemClockTicks() const { return system_clock_ticks_; }
  InterruptVector SystemClockVector() { return {&SystemClock, this}; }

 private:
  static void SystemClock(void* self);
  bool HeldHere() const { return one_thread_ ? held_ : holder_.load() == std::this_thread::get_id(); }
  void Take();
  void Release();
  void Serve();

  PortIo& ports_;
  InterruptController& controller_;
  InterruptVector vector_;
  const bool one_thread_;
  std::mutex lock_;
  std::atomic<std::thread::id> holder_{};
  bool held_ = false;        // one thread: the lock itself
  bool in_handler_ = false;  // touched only by the holder
  bool waiting_ = false;
  uint64_t system_clock_ticks_ = 0;
};

}  // namespace mireldan
