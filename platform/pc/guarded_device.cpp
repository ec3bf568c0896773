#include "platform/pc/guarded_device.h"

namespace mireldan {

void GuardedDevice::Replace(PortBus& bus) {
  for (uint32_t port = 0; port <= 0xFFFF; ++port)
    if (bus.DeviceAt(static_cast<uint16_t>(port)) == &inner_)
      bus.Attach(static_cast<uint16_t>(port), static_cast<uint16_t>(port), *this);
}

uint16_t GuardedDevice::Read(uint16_t port, IoWidth width) {
  std::lock_guard<std::mutex> hold(lock_);
  return inner_.Read(port, width);
}

void GuardedDevice::Write(uint16_t port, IoWidth width, uint16_t value) {
  std::lock_guard<std::mutex> hold(lock_);
  inner_.Write(port, width, value);
}

}  // namespace mireldan
