#pragma once
// A device worked by two threads: the foreground's port accesses and an
// audio thread that renders it. Every access through here holds `lock`, and
// the renderer holds the same lock (CardAudio's card_lock), so a register
// write never lands in the middle of a rendered piece.
#include <cstdint>
#include <mutex>

#include "platform/bus/port_bus.h"

namespace mireldan {

class GuardedDevice final : public PortDevice {
 public:
  GuardedDevice(PortDevice& inner, std::mutex& lock) : inner_(inner), lock_(lock) {}

  // Takes over every port of the bus that the inner device claims.
  void Replace(PortBus& bus);

  uint16_t Read(uint16_t port, IoWidth width) override;
  void Write(uint16_t port, IoWidth width, uint16_t value) override;
  // The whole block under one hold of the lock.
  bool PokeMemoryBlock(uint16_t base, uint32_t address, const uint8_t* bytes, uint32_t count) override;

 private:
  PortDevice& inner_;
  std::mutex& lock_;
};

}  // namespace mireldan
