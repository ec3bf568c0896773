#pragma once
// The BIOS side of the display: mode sets and the 64 KiB window at segment
// 0xA000. The VGA registers, the DAC and the retrace status are ports.
#include <cstdint>

namespace mireldan {

enum class VideoMode : uint8_t {
  kText = 0x03,    // 80 x 25 colour text
  kEffect = 0x13,  // 320 x 200, 256 colours, one byte per pixel
};

class Display {
 public:
  // BIOS interrupt 0x10, function 0x00.
  virtual void SetVideoMode(VideoMode mode) = 0;
  // Display memory at 0xA0000, 65536 bytes.
  virtual uint8_t* VideoMemory() = 0;

 protected:
  ~Display() = default;
};

}  // namespace mireldan
