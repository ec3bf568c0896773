#pragma once
// The host's I/O space: devices claim port ranges; unclaimed ports read 0xFF
// and swallow writes, as on an ISA bus with nothing behind the address.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ports.h"

namespace mireldan {

enum class IoWidth : uint8_t { kByte = 1, kWord = 2 };

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // A word access reaches the device that claims its first port; the device
  // decides what the high byte means there (a 16-bit data port, or port + 1).
  virtual uint16_t Read(uint16_t port, IoWidth width) = 0;
  virtual void Write(uint16_t port, IoWidth width, uint16_t value) = 0;
  // A block for the memory of the card at `base` (PortIo::WriteCardMemory),
  // taken whole; false from a device that takes bytes only through its ports.
  virtual bool PokeMemoryBlock(uint16_t base, uint32_t address, const uint8_t* bytes, uint32_t count) {
    (void)base, (void)address, (void)bytes, (void)count;
    return false;
  }
};

class PortBus final : public PortIo {
 public:
  PortBus();
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;
  // Claims first..last inclusive for the device; a later claim wins.
  void Attach(uint16_t first, uint16_t last, PortDevice& device);
  // Hands every port `from` claims to `to`, which stands in front of it.
  void Replace(const PortDevice& from, PortDevice& to);
  PortDevice* DeviceAt(uint16_t port) const { return (*pages_[port >> 8])[port & 0xFF]; }

  // In line, so that ports put in front of the bus reuse their own look-up.
  uint8_t In8(uint16_t port) override {
    PortDevice* device = DeviceAt(port);
    return device ? static_cast<uint8_t>(device->Read(port, IoWidth::kByte)) : 0xFF;
  }
  uint16_t In16(uint16_t port) override {
    PortDevice* device = DeviceAt(port);
    return device ? device->Read(port, IoWidth::kWord) : 0xFFFF;
  }
  void Out8(uint16_t port, uint8_t value) override {
    if (PortDevice* device = DeviceAt(port)) device->Write(port, IoWidth::kByte, value);
  }
  void Out16(uint16_t port, uint16_t value) override {
    if (PortDevice* device = DeviceAt(port)) device->Write(port, IoWidth::kWord, value);
  }
  // To the device behind the card's register select and memory data ports,
  // when one device answers both.
  bool WriteCardMemory(uint16_t card_port, uint32_t address, const uint8_t* bytes, uint32_t count) override;

 private:
  // Ports in pages of 256: the few pages devices claim are made when they
  // do, the others share one that claims nothing. Two loads find a device,
  // and the whole map stays in a few cache lines instead of 512 KiB.
  using Page = std::array<PortDevice*, 256>;
  template <class Change>
  void ForEachClaimed(Change change);

  Page unclaimed_{};
  std::array<Page*, 256> pages_;
  std::vector<std::unique_ptr<Page>> claimed_;
};

// Splits words into two byte accesses at port and port + 1, for devices whose
// ports are all 8-bit.
uint16_t ReadWordAsBytes(PortDevice& device, uint16_t port);
void WriteWordAsBytes(PortDevice& device, uint16_t port, uint16_t value);

}  // namespace mireldan
