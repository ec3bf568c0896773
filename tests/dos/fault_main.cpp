// FAULTS.EXE: MIRELDAN.EXE with an invalid instruction where FAULT says:
// "effect" in the foreground at the effect's 120th palette upload, "before"
// and "after" the timer handler's end-of-interrupt 2000 periods into the
// music. Without FAULT it is the show itself.
#include "platform/dos/dos_environment.h"
#include "platform/dos/dos_ports.h"
#include "platform/dos/show.h"

namespace mireldan {
namespace {

enum class FaultAt { kNowhere, kEffect, kBeforeEndOfInterrupt, kAfterEndOfInterrupt };

class FaultingPorts final : public PortIo {
 public:
  explicit FaultingPorts(FaultAt at) : at_(at) {}

  uint8_t In8(uint16_t port) override { return ports_.In8(port); }
  uint16_t In16(uint16_t port) override { return ports_.In16(port); }
  void Out8(uint16_t port, uint8_t value) override {
    if (port == 0x3C8 && value == 0 && at_ == FaultAt::kEffect && ++uploads_ == 120) Fault();
    const bool end_of_interrupt = port == 0x20 && value == 0x20 && ++ends_of_interrupt_ == 2000;
    if (end_of_interrupt && at_ == FaultAt::kBeforeEndOfInterrupt) Fault();
    ports_.Out8(port, value);
    if (end_of_interrupt && at_ == FaultAt::kAfterEndOfInterrupt) Fault();
  }
  void Out16(uint16_t port, uint16_t value) override { ports_.Out16(port, value); }

 private:
  static void Fault() { asm volatile("ud2"); }

  DosPorts ports_;
  FaultAt at_;
  uint32_t uploads_ = 0, ends_of_interrupt_ = 0;
};

FaultAt FaultFromEnvironment(LoaderServices& services) {
  RealMode real(services);
  DosEnvironment environment(real);
  char value[kEnvironmentValueMax];
  const uint8_t length = environment.Lookup("FAULT", value);
  const auto is = [&](const char* name) {
    uint8_t n = 0;
    while (n < length && name[n] == value[n]) ++n;
    return n == length && name[n] == 0;
  };
  if (is("effect")) return FaultAt::kEffect;
  if (is("before")) return FaultAt::kBeforeEndOfInterrupt;
  if (is("after")) return FaultAt::kAfterEndOfInterrupt;
  return FaultAt::kNowhere;
}

}  // namespace

int DosMain(LoaderServices& services) {
  static FaultingPorts ports(FaultFromEnvironment(services));
  return RunShow(services, ports);
}

}  // namespace mireldan
