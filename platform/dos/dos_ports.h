/*
 * Turns each port access into a single x86 in or out instruction, 8 or 16 bits wide.
 */
#pragma once
// The ports themselves: in and out.
#include "platform/ports.h"

namespace mireldan {

class DosPorts final : public PortIo {
 public:
  uint8_t In8(uint16_t port) override {
    uint8_t value;
    // A constant port up to 255 may be encoded directly, others go through DX; volatile keeps
    // repeated reads.
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
  }
  uint16_t In16(uint16_t port) override {
    uint16_t value;
    asm volatile("inw %w1, %w0" : "=a"(value) : "Nd"(port));
    return value;
  }
  void Out8(uint16_t port, uint8_t value) override { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }
  void Out16(uint16_t port, uint16_t value) override { asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port)); }
};

}  // namespace mireldan
