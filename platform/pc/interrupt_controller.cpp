/*
 * Keeps the mask and in-service bits that decide whether a timer request is served, as port bytes.
 */
#include "platform/pc/interrupt_controller.h"

namespace mireldan {

uint16_t InterruptController::Read(uint16_t port, IoWidth width) {
  if (width == IoWidth::kWord) return ReadWordAsBytes(*this, port);
  return port == kMaskPort ? mask_ : in_service_;
}

void InterruptController::Write(uint16_t port, IoWidth width, uint16_t value) {
  if (width == IoWidth::kWord) {
    WriteWordAsBytes(*this, port, value);
    return;
  }
  if (port == kMaskPort) {
    mask_ = static_cast<uint8_t>(value);
    return;
  }
  if (value != kNonSpecificEndOfInterrupt) return;
  ++ends_of_interrupt_;
  // Subtracting 1 flips the lowest set bit and the zeros below it, so 0b0110 becomes 0b0100; 0
  // stays 0.
  in_service_ &= static_cast<uint8_t>(in_service_ - 1);  // the highest priority is the lowest bit
}

}  // namespace mireldan
