#pragma once
// One of the 32 voices: where it reads in sample memory and how fast, what
// happens at its boundaries, its volume and its pan.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/gf1/mixer.h"
#include "platform/gf1/registers.h"
#include "platform/gf1/sample_memory.h"
#include "platform/gf1/volume.h"

namespace mireldan::gf1 {

// A position as the chip holds it: the 20-bit byte address in bits 28..9 and
// a 9-bit fraction below it. The register pairs carry it as high = bits
// 28..16, low = bits 15..0.
inline constexpr int kFractionBits = 9;
inline constexpr uint32_t kPositionMask = (SampleMemory::kSizeBytes << kFractionBits) - 1;

class Voice {
 public:
  // reg is a voice register's write number; 8-bit registers get their byte.
  void Write(CardRegister reg, uint16_t value);
  // reg is the write number of the register read back.
  uint16_t Read(CardRegister reg) const;

  // Adds frames of output to the block, moving the voice and its ramp on by
  // as many frames. A stopped voice still sounds: it holds the point where
  // it stands, at its current volume.
  void Render(const SampleMemory& memory, MixBlock& mix, size_t frames, MixKernel kernel);
  // Neither moves nor ramps: it adds the same to every frame until a port
  // write changes it.
  bool Idle() const { return !Moving() && !ramp_.Running(); }
  // What an idle voice adds to every frame. Volume 0 scales every point to
  // 0: most idle voices sit there.
  MixConstant Held(const SampleMemory& memory) {
    if (ramp_.Volume() == 0) return {};
    const int32_t point = HeldPoint(memory);
    const PanGains gains = Gains();
    return {Scaled(point, gains.left), Scaled(point, gains.right)};
  }

  uint32_t Position() const { return position_; }
  uint32_t LoopStart() const { return start_; }
  uint32_t End() const { return end_; }
  uint16_t Frequency() const { return frequency_; }
  uint8_t Control() const { return control_; }
  uint8_t Pan() const { return pan_; }
  // What the voice adds to the louder side at its position now, in output
  // units: its point scaled by its volume and pan. For meters.
  int32_t Level(const SampleMemory& memory) {
    const PanGains gains = Gains();
    const int32_t point = Point(memory);
    const int32_t magnitude = point < 0 ? -point : point;
    return std::max(Scaled(magnitude, gains.left), Scaled(magnitude, gains.right)) >> kGainFractionBits;
  }
  const VolumeRamp& Ramp() const { return ramp_; }

 private:
  bool Moving() const { return !Halted(control_); }
  // The point at the position, interpolated linearly towards the next byte, in
  // the 16-bit range (a byte is widened to byte * 256): -32768..32512.
  static int32_t PointAt(const int8_t* bytes, uint32_t position);
  int32_t Point(const SampleMemory& memory) const { return PointAt(memory.Points(), position_); }
  // The position one frame's step on from position, after the boundary of the
  // direction it moves in.
  uint32_t Stepped(uint32_t position);
  // Render for any voice that moves or ramps, apart from the hot paths so
  // that they stay light.
  [[gnu::noinline]] void RenderPoints(const SampleMemory& memory, MixBlock& mix, size_t frames, MixKernel kernel);
#if defined(__x86_64__)
  // Frames `frame` up to `frames` of a block for a voice at one volume
  // that may meet a boundary: the runs between boundaries go through the
  // vector kernels.
  [[gnu::noinline]] void MixAcross(const SampleMemory& memory, MixBlock& mix, size_t frame, size_t frames,
                                   MixKernel kernel);
#endif
  // How many of the next `frames` steps from position stay within the
  // bounds of the direction the voice moves in, the memory wrap included.
  size_t StepsInside(uint32_t position, size_t frames) const;
  // The points heard over the next frames, moving the position on.
  void FillPoints(const SampleMemory& memory, int16_t* points, size_t frames, MixKernel kernel);
  // The point a voice that does not move holds, remembered until the
  // position or the memory changes: reading it every block costs a cache miss.
  int32_t HeldPoint(const SampleMemory& memory) {
    if (memory.Writes() != held_writes_ || position_ != held_position_) {
      held_writes_ = memory.Writes();
      held_position_ = position_;
      held_point_ = Point(memory);
    }
    return held_point_;
  }
  // GainsFor the volume and pan, remembered: they change far less often
  // than they are asked for.
  PanGains Gains() {
    if (ramp_.Volume() != gains_volume_ || pan_ != gains_pan_) {
      gains_volume_ = ramp_.Volume();
      gains_pan_ = pan_;
      gains_ = GainsFor(gains_volume_, gains_pan_);
    }
    return gains_;
  }
  uint32_t PassEnd(uint32_t overshoot);
  uint32_t PassStart(uint32_t overshoot);

  uint32_t start_ = 0;
  uint32_t end_ = 0;
  uint32_t position_ = 0;
  uint16_t frequency_ = 0;
  uint8_t control_ = Bits(ControlBit::kStopped) | Bits(ControlBit::kStop);
  uint8_t pan_ = 7;
  VolumeRamp ramp_;
  uint64_t held_writes_ = UINT64_MAX;
  uint32_t held_position_ = 0;
  int32_t held_point_ = 0;
  uint16_t gains_volume_ = 0;
  uint8_t gains_pan_ = 7;
  PanGains gains_ = GainsFor(0, 7);
};

}  // namespace mireldan::gf1
