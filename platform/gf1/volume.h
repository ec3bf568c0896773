#pragma once
// A voice's volume: the 12-bit logarithmic value and the ramp that moves it.
#include <array>
#include <cstdint>

#include "platform/gf1/registers.h"

namespace mireldan::gf1 {

inline constexpr uint16_t kVolumeMask = 0xFFF;
inline constexpr int kGainFractionBits = 24;

// Linear gain of a volume value V, scaled by 2^24: the exponent (bits 11..8)
// doubles the gain per step, the mantissa (bits 7..0) rises linearly within
// the octave. 0xFFF gives 0.998, 0 gives 2^-16.
inline constexpr std::array<int32_t, kVolumeMask + 1> kGain = [] {
  std::array<int32_t, kVolumeMask + 1> gain{};
  for (uint32_t v = 0; v <= kVolumeMask; ++v) gain[v] = static_cast<int32_t>((256 + (v & 0xFF)) << (v >> 8));
  return gain;
}();

class VolumeRamp {
 public:
  uint16_t Volume() const { return volume_; }
  uint8_t Rate() const { return rate_; }
  uint8_t Start() const { return start_; }
  uint8_t End() const { return end_; }
  uint8_t Control() const { return control_; }
  bool Running() const { return !Halted(control_); }

  void SetVolume(uint16_t volume) { volume_ = volume & kVolumeMask; }
  void SetRate(uint8_t rate) { rate_ = rate; }
  // The bounds are volume bits 11..4; the low mantissa nibble is lost.
  void SetStart(uint8_t start) { start_ = start; }
  void SetEnd(uint8_t end) { end_ = end; }
  void SetControl(uint8_t control);

  // One frame of the chip. A ramp moves on from the current volume, not from a
  // bound, and checks its bound after each step.
  void Tick();

 private:
  uint16_t volume_ = 0;
  uint8_t rate_ = 0;
  uint8_t start_ = 0;
  uint8_t end_ = 0;
  uint8_t control_ = Bits(ControlBit::kStopped) | Bits(ControlBit::kStop);
  uint16_t frames_since_step_ = 0;
};

}  // namespace mireldan::gf1
