#pragma once
// The processor's interrupt flag. A sequence between Disable and Enable is
// never split by an interrupt; one that arrives meanwhile waits.
namespace mireldan {

class InterruptLock {
 public:
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;

 protected:
  ~InterruptLock() = default;
};

}  // namespace mireldan
