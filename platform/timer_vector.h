#pragma once
// The timer's interrupt vector (interrupt 8), and the way a handler hands a
// run on to the one it replaced.
namespace mireldan {

// What an interrupt runs: an entry point and the data it works on.
struct InterruptVector {
  void (*entry)(void* context) = nullptr;
  void* context = nullptr;
  bool operator==(const InterruptVector&) const = default;
};

class TimerVector {
 public:
  virtual InterruptVector ReadTimerVector() = 0;
  virtual void SetTimerVector(InterruptVector vector) = 0;
  // Ends the current run in `previous`, as if the interrupt had entered it:
  // it acknowledges the interrupt and returns to the interrupted program.
  virtual void PassOn(InterruptVector previous) = 0;

 protected:
  ~TimerVector() = default;
};

}  // namespace mireldan
