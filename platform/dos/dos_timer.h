#pragma once
// Interrupt 8 in protected mode. The loader's stub runs the installed entry;
// with none it hands the tick to the system's real-mode handler, which is
// also what ReadTimerVector reports before anything is installed.
#include "platform/dos/real_mode.h"
#include "platform/interrupt_lock.h"
#include "platform/timer_vector.h"

namespace mireldan {

class DosTimer final : public TimerVector, public InterruptLock {
 public:
  explicit DosTimer(RealMode& real) : real_(real) {}

  InterruptVector ReadTimerVector() override {
    const LoaderServices& s = real_.Services();
    if (s.timer_entry) return {s.timer_entry, s.timer_context};
    return {&SystemTimer, this};
  }
  void SetTimerVector(InterruptVector vector) override {
    LoaderServices& s = real_.Services();
    if (vector.entry == &SystemTimer) {
      s.timer_entry = nullptr;
      return;
    }
    s.waiting_ticks = 0;
    s.timer_context = vector.context;
    s.timer_entry = vector.entry;
  }
  void PassOn(InterruptVector previous) override { previous.entry(previous.context); }

  void DisableInterrupts() override { asm volatile("cli" ::: "memory"); }
  void EnableInterrupts() override { asm volatile("sti" ::: "memory"); }

 private:
  // The system's handler acknowledges the interrupt and returns here.
  static void SystemTimer(void* self) {
    RealMode& real = static_cast<DosTimer*>(self)->real_;
    RealModeRegisters r{};
    real.Call(real.Services().system_timer_vector, r);
  }

  RealMode& real_;
};

}  // namespace mireldan
