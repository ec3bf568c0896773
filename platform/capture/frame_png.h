#pragma once
// A frame as an 8-bit indexed PNG with that frame's colours, so both the
// indices and what they looked like are in the file.
#include <string>

#include "platform/vga/vga.h"

namespace mireldan {

// width x height indices; false when the file cannot be written.
bool WriteFramePng(const std::string& path, const uint8_t* pixels, int width, int height, const DacColours& dac);
// 320 x 200 effect-mode pixels.
inline bool WriteFramePng(const std::string& path, const uint8_t* pixels, const DacColours& dac) {
  return WriteFramePng(path, pixels, 320, 200, dac);
}

// A 6-bit DAC level on an 8-bit scale: 63 becomes 255.
constexpr uint8_t DacTo8Bit(uint8_t level) { return static_cast<uint8_t>(level << 2 | level >> 4); }

}  // namespace mireldan
