#pragma once
// The interrupt controller's command and mask ports (0x20, 0x21), as far as
// interrupt 0 needs them: a request is served only while it is unmasked and
// the last one has been acknowledged.
#include <cstdint>

#include "platform/bus/port_bus.h"

namespace mireldan {

class InterruptController final : public PortDevice {
 public:
  static constexpr uint16_t kCommandPort = 0x20, kMaskPort = 0x21;
  static constexpr uint8_t kNonSpecificEndOfInterrupt = 0x20;

  void Attach(PortBus& bus) { bus.Attach(kCommandPort, kMaskPort, *this); }

  uint16_t Read(uint16_t port, IoWidth width) override;
  void Write(uint16_t port, IoWidth width, uint16_t value) override;

  // Interrupt 0 arrives; true when it is to be served now (it is then in service).
  bool RequestTimer() {
    if ((mask_ | in_service_) & 1) {
      ++lost_requests_;
      return false;
    }
    in_service_ |= 1;
    return true;
  }
  uint64_t EndsOfInterrupt() const { return ends_of_interrupt_; }
  // Requests that found the last one still in service, or the line masked.
  uint64_t LostRequests() const { return lost_requests_; }

 private:
  uint8_t in_service_ = 0;
  uint8_t mask_ = 0;
  uint64_t ends_of_interrupt_ = 0;
  uint64_t lost_requests_ = 0;
};

}  // namespace mireldan
