#pragma once
// A voice's volume: the 12-bit logarithmic value and the ramp that moves it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/gf1/registers.h"

namespace mireldan::gf1 {

inline constexpr uint16_t kVolumeMask = 0xFFF;
// The linear gain of a volume value V, (256 + M) * 2^E / 2^24, with the
// exponent E in bits 11..8 doubling it per step and the mantissa M in bits
// 7..0 raising it linearly within the octave: 0xFFF gives 0.998. It is kept as
// a factor and a shift so that a point scales in 32 bits, exactly:
// point * gain * 2^8 = (point * factor) >> shift, 8 bits below the output's
// least significant bit. V = 0 (2^-16, -96 dB) counts as silence.
struct Gain {
  int16_t factor;
  int16_t shift;
};

inline constexpr int kGainFractionBits = 8;

inline constexpr std::array<Gain, kVolumeMask + 1> kGain = [] {
  std::array<Gain, kVolumeMask + 1> gain{};
  for (uint32_t v = 0; v <= kVolumeMask; ++v)
    gain[v] = {static_cast<int16_t>(v == 0 ? 0 : 256 + (v & 0xFF)),
               static_cast<int16_t>(24 - kGainFractionBits - (v >> 8))};
  return gain;
}();

constexpr int32_t Scaled(int32_t point, Gain gain) { return (point * gain.factor) >> gain.shift; }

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
  // Ticks while the ramp runs, up to frames times, noting the volume heard in
  // each frame before its tick; returns the frames it ran.
  size_t Run(uint16_t* volumes, size_t frames);

 private:
  uint16_t volume_ = 0;
  uint8_t rate_ = 0;
  uint8_t start_ = 0;
  uint8_t end_ = 0;
  uint8_t control_ = Bits(ControlBit::kStopped) | Bits(ControlBit::kStop);
  uint16_t frames_since_step_ = 0;
};

}  // namespace mireldan::gf1
