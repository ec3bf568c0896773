#pragma once
// One picture as a camera in front of the screen saw it, and for how long:
// palette indices with the colours they had, from start until end.
#include <cstdint>

#include "platform/display.h"
#include "platform/time/clock.h"
#include "platform/vga/vga.h"

namespace mireldan {

struct ShownFrame {
  Picoseconds start, end;
  VideoMode mode;
  int width, height;
  const uint8_t* pixels;  // width x height indices, top row first
  const DacColours* colours;
  // The same picture as the frame before, shown again (at a constant rate).
  bool repeat = false;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // A sink that cannot keep a frame (a full disk, say) says so when closed.
  virtual void Take(const ShownFrame& frame) = 0;
};

}  // namespace mireldan
