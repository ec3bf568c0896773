#pragma once
// The text screen through DOS (standard output, so text lands at the cursor
// and a line end scrolls on the bottom line) and the keyboard through the
// BIOS, whose status call leaves the key in the buffer.
#include "platform/console.h"
#include "platform/dos/real_mode.h"

namespace mireldan {

class DosConsole final : public Console {
 public:
  explicit DosConsole(RealMode& real) : real_(real) {}

  void NewLine() override { Write("\r\n", 2); }
  void Write(const char* text, std::size_t length) override {
    RealModeRegisters r{};
    r.eax = 0x4000;  // write to a handle
    r.ebx = 1;       // standard output
    r.ecx = static_cast<uint32_t>(length);
    real_.Address(text, r.ds, r.edx);
    real_.Interrupt(0x21, r);
  }
  bool KeyWaiting() override {
    RealModeRegisters r{};
    r.eax = 0x0100;  // keystroke status
    real_.Interrupt(0x16, r);
    return !(r.flags & kZeroFlag);
  }

 private:
  RealMode& real_;
};

}  // namespace mireldan
