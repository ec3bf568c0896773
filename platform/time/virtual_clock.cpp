/*
 * Runs the devices in the order they were added, then moves the time on.
 */
#include "platform/time/virtual_clock.h"

namespace mireldan {

void VirtualClock::WaitUntil(Picoseconds when) {
  if (when <= now_) return;
  for (TimedDevice* device : devices_) device->RunUntil(when);
  now_ = when;
}

}  // namespace mireldan
