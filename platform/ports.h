#pragma once
// The logic's only way to I/O ports. On the PC these are in/out instructions;
// on the host a port bus with emulated devices answers them.
#include <cstdint>

namespace mireldan {

class PortIo {
 public:
  virtual uint8_t In8(uint16_t port) = 0;
  // A word is the byte at port (low) and the byte at port + 1 (high).
  virtual uint16_t In16(uint16_t port) = 0;
  virtual void Out8(uint16_t port, uint8_t value) = 0;
  virtual void Out16(uint16_t port, uint16_t value) = 0;

 protected:
  ~PortIo() = default;
};

}  // namespace mireldan
