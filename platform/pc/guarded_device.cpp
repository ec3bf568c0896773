/*
 * Passes port accesses on to the inner device, each under the shared mutex.
 */
#include "platform/pc/guarded_device.h"

namespace mireldan {

void GuardedDevice::Replace(PortBus& bus) { bus.Replace(inner_, *this); }

uint16_t GuardedDevice::Read(uint16_t port, IoWidth width) {
  // std::mutex is not recursive: a thread already holding it must not come through here.
  std::lock_guard<std::mutex> hold(lock_);
  return inner_.Read(port, width);
}

void GuardedDevice::Write(uint16_t port, IoWidth width, uint16_t value) {
  std::lock_guard<std::mutex> hold(lock_);
  inner_.Write(port, width, value);
}

// A false from the inner device goes back unchanged.
bool GuardedDevice::PokeMemoryBlock(uint16_t base, uint32_t address, const uint8_t* bytes, uint32_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  return inner_.PokeMemoryBlock(base, address, bytes, count);
}

}  // namespace mireldan
