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
  // Bytes into the memory of the card at card_port, from `address` on, left
  // as poking them one at a time through its address and data ports leaves
  // the card, where the ports can take them in one block (an emulated card
  // that nothing else reaches meanwhile). False: the caller pokes them.
  virtual bool WriteCardMemory(uint16_t card_port, uint32_t address, const uint8_t* bytes, uint32_t count) {
    (void)card_port, (void)address, (void)bytes, (void)count;
    return false;
  }

 protected:
  ~PortIo() = default;
};

}  // namespace mireldan
