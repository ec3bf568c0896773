#pragma once
// BIOS mode sets and display memory at 0xA0000; the registers are ports.
#include "platform/display.h"
#include "platform/dos/real_mode.h"

namespace mireldan {

class DosDisplay final : public Display {
 public:
  explicit DosDisplay(RealMode& real) : real_(real) {}

  void SetVideoMode(VideoMode mode) override {
    RealModeRegisters r{};
    r.eax = static_cast<uint8_t>(mode);  // function 0x00
    real_.Interrupt(0x10, r);
  }
  uint8_t* VideoMemory() override { return real_.At(0xA0000); }

 private:
  RealMode& real_;
};

}  // namespace mireldan
