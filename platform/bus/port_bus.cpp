/*
 * Routes each I/O port to the device that claims it, the port's high byte choosing a page and its
 * low byte a slot. All pages start as one shared empty page, and attaching a device gives each
 * page it touches its own copy. Devices are held by plain pointer, so they must outlive their use
 * through the bus.
 */
#include "platform/bus/port_bus.h"

namespace mireldan {

PortBus::PortBus() { pages_.fill(&unclaimed_); }

bool PortBus::WriteCardMemory(uint16_t card_port, uint32_t address, const uint8_t* bytes, uint32_t count) {
  // The register select and the memory data port, as the card's base places them.
  constexpr uint16_t kRegisterSelect = 0x103, kMemoryData = 0x107;
  PortDevice* device = DeviceAt(static_cast<uint16_t>(card_port + kMemoryData));
  // Both ports must lead to the same device, or the block is refused and nothing is written.
  return device && device == DeviceAt(static_cast<uint16_t>(card_port + kRegisterSelect)) &&
         device->PokeMemoryBlock(card_port, address, bytes, count);
}

void PortBus::Attach(uint16_t first, uint16_t last, PortDevice& device) {
  // The counter is wider than a port: at last = 0xFFFF a 16-bit one would wrap to 0 and never end
  // the loop.
  for (uint32_t port = first; port <= last; ++port) {
    Page*& page = pages_[port >> 8];
    if (page == &unclaimed_) page = claimed_.emplace_back(std::make_unique<Page>()).get();
    (*page)[port & 0xFF] = &device;
  }
}

template <class Change>
void PortBus::ForEachClaimed(Change change) {
  // The shared empty page is not visited; a device written there would appear in every unclaimed
  // page.
  for (const auto& page : claimed_)
    for (PortDevice*& slot : *page) change(slot);
}

void PortBus::Replace(const PortDevice& from, PortDevice& to) {
  ForEachClaimed([&](PortDevice*& slot) {
    if (slot == &from) slot = &to;
  });
}

uint16_t ReadWordAsBytes(PortDevice& device, uint16_t port) {
  // The low byte is read first, which matters where a read changes the device. 0x34 and then 0x12
  // give 0x1234.
  const uint16_t low = device.Read(port, IoWidth::kByte) & 0xFF;
  const uint16_t high = device.Read(static_cast<uint16_t>(port + 1), IoWidth::kByte) & 0xFF;
  return static_cast<uint16_t>(low | high << 8);
}

void WriteWordAsBytes(PortDevice& device, uint16_t port, uint16_t value) {
  device.Write(port, IoWidth::kByte, value & 0xFF);
  device.Write(static_cast<uint16_t>(port + 1), IoWidth::kByte, value >> 8);
}

}  // namespace mireldan
